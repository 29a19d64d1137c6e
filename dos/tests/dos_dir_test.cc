/*
 * Checks DOS-style directory work against real host files: mask matching, directory searches, the
 * current directory, and where a program finds itself and its side files. Tests that need files
 * build a small tree under a TempDir and then ask for it with DOS names, often in another case
 * than on disk. The search tests go mostly through Find, which turns a First and Next run into a
 * list of names. Program paths are replaced by scoped overrides that must nest.
 */
#include "dos/dos_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"

namespace dos {
namespace {

using testing::TempDir;
using testing::WriteHostFile;

// Name and extension are matched as separate parts. A mask without a dot asks for an empty
// extension, so "*" refuses PROG.PIS, and "?" may also stand for no character at the end of a
// part, so "W?.PLK" takes W.PLK.
TEST(MaskMatches, DosRules) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "PROG.PIS", true},   {"*.*", "README", true},      {"*.*", ".", true},
      {"*", "README", true},       {"*", "PROG.PIS", false},     {"*.PLK", "w1.plk", true},
      {"*.PLK", "W1.PLKX", false}, {"*.PLK", "W1.PL", false},    {"W?.PLK", "W1.PLK", true},
      {"W?.PLK", "W.PLK", true},   {"W?.PLK", "W12.PLK", false}, {"PROG", "prog", true},
      {"PROG", "PROG.PIS", false}, {"PROG.*", "PROG", true},     {"P*.P?S", "PROG.PIS", true},
      {"*.", "README", true},      {"*.", "A.B", false},         {"*.TMP", "$$$$$$6.TMP", true},
      {"A*B.X", "AQQ.X", true},  // DOS ignores what follows "*" in a part
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
  }
}

// Collects the matches in the order the Finder gives them, with "/" after a directory's name. *rc
// is the result of First alone; the code that ends the Next loop is not reported.
std::vector<std::string> Find(const std::string& mask, std::uint8_t attr, int* rc) {
  Finder f;
  FindEntry e;
  std::vector<std::string> names;
  *rc = f.First(mask, attr, &e);
  if (*rc != 0) return names;
  // First has already filled e, so the entry is taken before Next overwrites it.
  do names.push_back(e.name + ((e.attr & kAttrDirectory) ? "/" : ""));
  while (f.Next(&e) == 0);
  return names;
}

TEST(Finder, MasksAndAttributes) {
  TempDir tmp;
  WriteHostFile("w/B.plk", "12345");
  WriteHostFile("w/a.PLK", "1");
  WriteHostFile("w/.hidden.plk", "1");
  WriteHostFile("w/note.txt", "1");
  std::filesystem::create_directory("w/SubDir");
  using V = std::vector<std::string>;
  int rc = 0;
  // Attribute 0 leaves out the dot file, which counts as hidden. The expected order is by byte
  // value, so "B" comes before "a".
  EXPECT_EQ(Find("W\\*.PLK", 0, &rc), (V{"B.plk", "a.PLK"}));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Find("w\\*.*", kAttrDirectory, &rc),
            (V{"./", "../", "B.plk", "SubDir/", "a.PLK", "note.txt"}));
  EXPECT_EQ(Find("w\\*.PLK", kAttrAny, &rc), (V{".hidden.plk", "B.plk", "a.PLK"}));
  EXPECT_EQ(Find("W\\*.XYZ", kAttrAny, &rc), V{});
  // A directory without a match and a missing directory differ: the first gives kNoMoreFiles, the
  // second 3, path not found.
  EXPECT_EQ(rc, kNoMoreFiles);
  Find("MISSING\\*.*", kAttrAny, &rc);
  EXPECT_EQ(rc, 3);

  Finder f;
  FindEntry e;
  ASSERT_EQ(f.First("C:W\\B.PLK", 0, &e), 0);
  EXPECT_EQ(e.size, 5);
  EXPECT_EQ(e.attr & kAttrArchive, kAttrArchive);
  // The high word of a packed DOS time is the date, which is not 0 for a real day.
  EXPECT_GT(e.time >> 16, 0u);
  EXPECT_EQ(f.Next(&e), kNoMoreFiles);
}

TEST(CurrentDir, GetAndSet) {
  TempDir tmp;
  std::filesystem::create_directory("Work");
  EXPECT_EQ(SetCurrentDir("WORK"), 0);
  std::string dir;
  ASSERT_EQ(GetCurrentDir(&dir), 0);
  // The directory is reported as spelled on disk, not as "WORK" was passed.
  EXPECT_EQ(std::filesystem::path(dir).filename(), "Work");
  EXPECT_EQ(SetCurrentDir("..\\NOPE"), 3);
  // DirectoryExists: DOS names, any case; a file is no directory.
  std::filesystem::create_directory("Sub");
  WriteHostFile("FILE.PLK", "x");
  EXPECT_TRUE(DirectoryExists("SUB"));
  EXPECT_TRUE(DirectoryExists(".."));
  // The current directory is Work by now, so this path goes up and comes back in.
  EXPECT_TRUE(DirectoryExists("..\\WORK\\sub"));
  EXPECT_FALSE(DirectoryExists("FILE.PLK"));
  EXPECT_FALSE(DirectoryExists("NOPE"));
  EXPECT_FALSE(DirectoryExists(""));
}

TEST(Process, ProgramPathAndEnvironment) {
  EXPECT_FALSE(ProgramPath().empty());
  EXPECT_EQ(ProgramDir().back(), '/');
  const std::string real = ProgramPath();
  {
    ScopedProgramPath path("/opt/korvet/bin/kalora");
    EXPECT_EQ(ProgramDir(), "/opt/korvet/bin/");
    {
      ScopedProgramPath inner("/usr/local/segloc");
      EXPECT_EQ(ProgramDir(), "/usr/local/");
    }
    // The end of the inner override brings back the outer path, not the real one.
    EXPECT_EQ(ProgramPath(), "/opt/korvet/bin/kalora");
  }
  EXPECT_EQ(ProgramPath(), real);
  setenv("KORVET_TEST_VAR", "C:\\PLC", 1);
  EXPECT_EQ(GetEnv("KORVET_TEST_VAR").value_or(""), "C:\\PLC");
  EXPECT_FALSE(GetEnv("KORVET_SURELY_UNSET_VAR").has_value());
}

// The files a program reads beside itself: the build tree keeps them beside
// the binary, an installed toolchain in its prefix's share/korvet-pis/.
TEST(Process, ProgramFilesDirBesideOrInstalled) {
  TempDir tmp;
  std::filesystem::create_directories("usr/bin");
  std::filesystem::create_directories("usr/share/korvet-pis");
  const std::string usr = tmp.path() + "/usr/";
  ScopedProgramPath path(usr + "bin/segloc");
  WriteHostFile("usr/share/korvet-pis/SEGLOC.USE", "x");
  // Only the shared copy exists so far; the copy beside the binary must be written after these two
  // checks, or it would win.
  EXPECT_EQ(ProgramFilesDir("SEGLOC.USE"), usr + "share/korvet-pis/");
  EXPECT_EQ(ProgramFilesDir("segloc.use"), usr + "share/korvet-pis/");  // DOS names
  WriteHostFile("usr/bin/SEGLOC.USE", "x");
  EXPECT_EQ(ProgramFilesDir("SEGLOC.USE"), usr + "bin/");  // beside the binary wins
  EXPECT_EQ(ProgramFilesDir("SEGLOC.CFG"), usr + "bin/");  // neither: beside the binary
  // A program path without any slash gives the current directory.
  ScopedProgramPath bare("segloc");
  EXPECT_EQ(ProgramFilesDir("SEGLOC.USE"), "./");
}

}  // namespace
}  // namespace dos
