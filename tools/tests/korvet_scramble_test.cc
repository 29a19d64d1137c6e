#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/scramble.h"
#include "dos/tests/temp_dir.h"

namespace {

using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// Runs the built tool in the current directory; the exit code.
int Scramble(const std::string& args) {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  std::string cmd =
      std::string(build ? build : "build") + "/tools/korvet-scramble " + args + " >out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Xor(std::string s, const control::ScrambleKey& key) {
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(s[i] ^ key[i % 4]);
  return s;
}

TEST(KorvetScramble, RoundTrip) {
  TempDir tmp;
  unsetenv("KORVET_CFG_KEY");
  std::string text = "CFG\r\nFILEEXE(\"PROG.EXE\")\r\n" + std::string(70000, 'x') + "\r\nEND\r\n";
  WriteHostFile("plain.cfg", "_" + text);
  ASSERT_EQ(Scramble("plain.cfg SEGLOC.CFG"), 0) << ReadHostFile("out.txt");
  EXPECT_EQ(ReadHostFile("SEGLOC.CFG"), Xor(text, control::kDefaultScrambleKey));
  ASSERT_EQ(Scramble("-u SEGLOC.CFG back.cfg"), 0);
  EXPECT_EQ(ReadHostFile("back.cfg"), "_" + text);

  setenv("KORVET_CFG_KEY", "01020304", 1);
  ASSERT_EQ(Scramble("back.cfg other.cfg"), 0);
  EXPECT_EQ(ReadHostFile("other.cfg"), Xor(text, {1, 2, 3, 4}));
  unsetenv("KORVET_CFG_KEY");
}

TEST(KorvetScramble, Refusals) {
  TempDir tmp;
  WriteHostFile("a.cfg", "CFG\r\n");
  EXPECT_EQ(Scramble("a.cfg"), 1);
  EXPECT_EQ(Scramble("missing.cfg b.cfg"), 1);
  EXPECT_EQ(ReadHostFile("out.txt"), "korvet-scramble: cannot read missing.cfg\n");
  EXPECT_EQ(Scramble("a.cfg A.CFG"), 1);
  EXPECT_EQ(ReadHostFile("a.cfg"), "CFG\r\n");
  setenv("KORVET_CFG_KEY", "xyz", 1);
  EXPECT_EQ(Scramble("a.cfg b.cfg"), 1);
  unsetenv("KORVET_CFG_KEY");
  // '_' ^ 5A is 05: such a file would read as plain once scrambled.
  WriteHostFile("c.cfg", "\x05rest");
  EXPECT_EQ(Scramble("c.cfg d.cfg"), 1);
  EXPECT_FALSE(std::filesystem::exists("d.cfg"));
}

}  // namespace
