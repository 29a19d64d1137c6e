#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
  // A tool killed by a signal gives -1, which no test can mistake for an expected 0 or 1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Computes the expected bytes without the tool's own scrambling routine: byte i is XORed with key
// byte i % 4, so a second pass restores the text.
std::string Xor(std::string s, const control::ScrambleKey& key) {
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(s[i] ^ key[i % 4]);
  return s;
}

TEST(KorvetScramble, RoundTrip) {
  TempDir tmp;
  // A key inherited from the caller's environment would break the comparison with the default key.
  unsetenv("KORVET_CFG_KEY");
  // Longer than the tool's 65536-byte buffer, so the key position must carry over between reads.
  // When the first read is full, dropping the marker leaves 65535 bytes, and the next block starts
  // at key byte 65535 % 4 = 3.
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
  EXPECT_EQ(ReadHostFile("out.txt"), "korvet-scramble: missing.cfg: cannot read\n");
  // On standard error, like the other programs' own messages: none on standard output.
  const char* build = std::getenv("KORVET_BUILD_DIR");
  const std::string tool = std::string(build ? build : "build") + "/tools/korvet-scramble";
  for (const std::string args : {"missing.cfg b.cfg", "a.cfg"}) {
    EXPECT_NE(std::system((tool + " " + args + " >stdout.txt 2>/dev/null").c_str()), 0);
    EXPECT_EQ(ReadHostFile("stdout.txt"), "") << args;
  }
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

// Files the run left besides the ones named: no temporary may stay.
std::vector<std::string> Strays(const std::vector<std::string>& known) {
  std::vector<std::string> strays;
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
    std::string name = e.path().lexically_relative(".").string();
    // The shell's redirection makes out.txt, not the tool.
    if (e.is_directory() || name == "out.txt") continue;
    if (std::find(known.begin(), known.end(), name) == known.end()) strays.push_back(name);
  }
  return strays;
}

// The input reached through another name is the same file: refused, and the
// input keeps every byte.
TEST(KorvetScramble, OutputThatIsTheInputIsRefused) {
  TempDir tmp;
  const std::string text = "CFG\r\nEND\r\n";
  WriteHostFile("a.cfg", text);
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("a.cfg", "link.cfg");
  std::filesystem::create_hard_link("a.cfg", "hard.cfg");
  const std::string absolute = tmp.path() + "/a.cfg";
  for (const std::string& out : {std::string("./a.cfg"), absolute, std::string("sub/../a.cfg"),
                                 std::string("link.cfg"), std::string("hard.cfg")}) {
    for (const std::string& mode : {std::string(""), std::string("-u ")}) {
      SCOPED_TRACE(mode + out);
      EXPECT_EQ(Scramble(mode + "a.cfg " + out), 1);
      EXPECT_EQ(
          ReadHostFile("out.txt"),
          "korvet-scramble: " + out + ": is the input a.cfg: IN and OUT must be different files\n");
      EXPECT_EQ(ReadHostFile("a.cfg"), text);
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink("link.cfg"));
  EXPECT_EQ(Strays({"a.cfg", "link.cfg", "hard.cfg"}), std::vector<std::string>{});
}

// A failed write leaves the output as it was and removes only what the run
// made: an existing file keeps its bytes, a device stays.
TEST(KorvetScramble, FailedWriteKeepsTheOutput) {
  TempDir tmp;
  WriteHostFile("big.cfg", "CFG\r\n" + std::string(200000, 'x'));
  WriteHostFile("old.cfg", "previous contents");
  const char* build = std::getenv("KORVET_BUILD_DIR");
  std::string tool = std::string(build ? build : "build") + "/tools/korvet-scramble";
  // A file size limit makes the write fail part-way.
  std::string cmd =
      "sh -c \"trap '' XFSZ; ulimit -f 64; exec " + tool + " big.cfg old.cfg\" >out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << ReadHostFile("out.txt");
  EXPECT_EQ(ReadHostFile("out.txt"), "korvet-scramble: old.cfg: cannot write\n");
  EXPECT_EQ(ReadHostFile("old.cfg"), "previous contents");
  EXPECT_EQ(Strays({"big.cfg", "old.cfg"}), std::vector<std::string>{});

  EXPECT_EQ(Scramble("big.cfg /dev/full"), 1);
  EXPECT_EQ(ReadHostFile("out.txt"), "korvet-scramble: /dev/full: cannot write\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0) << "the device was removed";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
