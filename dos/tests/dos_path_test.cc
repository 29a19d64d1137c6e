#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dos/tests/temp_dir.h"

namespace dos {
namespace {

using testing::TempDir;
using testing::WriteHostFile;

TEST(HostPathSyntax, SeparatorsAndDrive) {
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"PROG.PIS", "PROG.PIS"},
      {".\\PROG.ASM", "./PROG.ASM"},
      {"..\\UP\\X.TMP", "../UP/X.TMP"},
      {"C:\\PLC\\TEMP\\", "/PLC/TEMP/"},
      {"c:PROG.PIS", "PROG.PIS"},
      {"C:", ""},
      {"", ""},
      {"1:X", "1:X"},  // not a drive letter
      {"$$$$$$6.TMP", "$$$$$$6.TMP"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPathSyntax(c.dos), c.host) << c.dos;
}

TEST(HostPath, ResolvesExistingComponentsCaseInsensitively) {
  TempDir tmp;
  WriteHostFile("Prog.pis", "x");
  WriteHostFile("Sub/Inner.TXT", "x");
  WriteHostFile("twin/abc", "x");
  WriteHostFile("twin/ABC", "x");
  WriteHostFile("twin/xyz", "x");
  WriteHostFile("twin/XyZ", "x");
  WriteHostFile("Rav_evo", "x");

  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"PROG.PIS", "Prog.pis"},
      {"prog.pis", "Prog.pis"},
      {".\\PROG.PIS", "./Prog.pis"},
      {"C:SUB\\INNER.TXT", "Sub/Inner.TXT"},
      {"sub\\inner.txt", "Sub/Inner.TXT"},
      {"SUB\\", "Sub/"},
      {"SUB\\NEW.ASM", "Sub/NEW.ASM"},  // a new file keeps the name as built
      {"NOPE\\X.TXT", "NOPE/X.TXT"},    // nothing below a missing directory
      {"SUB\\.\\INNER.TXT", "Sub/./Inner.TXT"},
      {"TWIN\\abc", "twin/abc"},  // an exact name wins
      {"TWIN\\ABC", "twin/ABC"},
      {"TWIN\\Abc", "twin/ABC"},  // else the first in byte order
      {"TWIN\\XYZ", "twin/XyZ"},
      {"RAV_EVO.", "Rav_evo"},  // the dots that end a name are no part of it
      {"NEW..", "NEW"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.dos), c.host) << c.dos;
}

TEST(HostPath, ParentAndAbsolutePaths) {
  TempDir tmp;
  WriteHostFile("Prog.pis", "x");
  std::filesystem::create_directory("sub");
  ASSERT_EQ(chdir("sub"), 0);
  EXPECT_EQ(HostPath("..\\PROG.PIS"), "../Prog.pis");

  // The whole temporary path written as DOS would: upper case, backslashes, a drive.
  std::string dos = "C:" + tmp.path() + "/PROG.PIS";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  std::transform(dos.begin(), dos.end(), dos.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  EXPECT_EQ(HostPath(dos), tmp.path() + "/Prog.pis");
}

TEST(NamesEqual, OnlyAsciiLettersFold) {
  EXPECT_TRUE(NamesEqual("Prog.PIS", "PROG.pis"));
  EXPECT_FALSE(NamesEqual("PROG", "PROG1"));
  EXPECT_FALSE(NamesEqual("\xC4", "\xE4"));  // 8-bit characters are compared as they are
}

}  // namespace
}  // namespace dos
