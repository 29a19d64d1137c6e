// Control files that used to pass as success: numbers beyond 32 bits, images
// beyond the limit, lines cut at 255 characters, a string that never ends,
// a fragment that starts past its file's end. Each is reported, and the files
// the run did not mean to write are as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/tests/shared_dir.h"
#include "dos/tests/temp_dir.h"
#include "eprom/sumka.h"

namespace sumka {
namespace {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

const std::string kBanner = "Make Sum for PIS Version 1.0\n\n";

class SumkaFaults : public ::testing::Test {
 protected:
  SumkaFaults() {
    unsetenv("VELO");
    unsetenv("KORVET_IMAGE_LIMIT");
  }
  ~SumkaFaults() override {
    unsetenv("KORVET_IMAGE_LIMIT");
    ResetSumka();
  }

  int Run(const std::string& control) {
    WriteHostFile("C.CFG", control);
    console_.clear();
    std::vector<std::string> args = {"@C"};
    return SumkaRun(args);
  }

  std::string console_;
  TempDir tmp_;
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedConsoleSink sink_{&console_};
  dos::ScopedProgramPath path_{tmp_.path() + "/bin/sumka"};
};

const std::string kImage(8192, '\x11');  // an image made by an earlier run

// What each case leaves: its console between the banner and the totals, its
// exit code, and the files IMG.BIN (made by the run, or the earlier image
// when the run opens it for sums) and F.BIN (a fragment, never written).
TEST_F(SumkaFaults, ReportedNotPassed) {
  const std::string kLongValues = "BYTE(" + std::string(240, ' ') + "1, 2, 3, 4, 5, 6, 7, 8)";
  const std::string kLongString = "STRING(\"" + std::string(300, 'A') + "\")";
  struct Case {
    const char* what;
    std::string control;
    const char* limit;  // KORVET_IMAGE_LIMIT, or null
    int exit;
    std::string messages;  // the console between the banner and the totals
    std::string image;     // IMG.BIN afterwards
    int errors, warnings;
  } cases[] = {
      {"address beyond 32 bits", "FILEEPROM(\"IMG.BIN\") ORG(100000010) BYTE(1)", nullptr, 1,
       "**Error* C.CFG(1) Cislo se nevejde do 32 bitu \"100000010\"\n", "\x01", 1, 0},
      {"value beyond 32 bits", "FILEEPROM(\"IMG.BIN\")\r\nDWORD(4294967296D)", nullptr, 1,
       "**Error* C.CFG(2) Cislo se nevejde do 32 bitu \"4294967296D\"\n", "", 1, 0},
      {"fragment start beyond 32 bits",
       "FILEEPROM(\"IMG.BIN\") FILEFRAGMENT(\"F.BIN\",100000004,4)", nullptr, 1,
       "**Error* C.CFG(1) Cislo se nevejde do 32 bitu \"100000004\"\n", "", 1, 0},
      {"sum offsets beyond 32 bits",
       "OPENFILESUM(\"IMG.BIN\") MAKESUMV1(0,1FFC,100000000,100000002)", nullptr, 1,
       "**Error* C.CFG(1) Cislo se nevejde do 32 bitu \"100000000\"\n"
       "**Error* C.CFG(1) Cislo se nevejde do 32 bitu \"100000002\"\n",
       // a statement with a number in error writes nothing (read as 0, the
       // count and the sum would land on the first bytes)
       kImage, 2, 0},
      {"ORG beyond the limit", "FILEEPROM(\"IMG.BIN\") BYTE(1) ORG(7FFFFFFF) BYTE(2)", nullptr, 1,
       "**Error* C.CFG(1) Soubor IMG.BIN: pozice 7FFFFFFFH je za limitem obrazu 4000000H "
       "(KORVET_IMAGE_LIMIT)\n",
       "\x01", 1, 0},
      {"sum offset beyond the limit", "OPENFILESUM(\"IMG.BIN\") MAKESUMV1(0,0,0,7FFFFFF0)", nullptr,
       1,
       // the count goes over the first summed bytes: said too
       "*** WARNING: Pocet se zapisuje na 00000000H do secteneho rozsahu\n"
       "Soubor : C.CFG(1) \"OPENFILESUM(\"IMG.BIN\") MAKESUMV1(0,0,0,7FFFFFF0)\"\n"
       "**Error* C.CFG(1) Soubor IMG.BIN: pozice 7FFFFFF0H je za limitem obrazu 4000000H "
       "(KORVET_IMAGE_LIMIT)\n",
       std::string("\x00\x20", 2) + kImage.substr(2), 1, 1},
      {"the limit from the setting", "FILEEPROM(\"IMG.BIN\") ORG(10) BYTE(1, 2)", "17", 1,
       "**Error* C.CFG(1) Soubor IMG.BIN: pozice 12H je za limitem obrazu 11H "
       "(KORVET_IMAGE_LIMIT)\n",
       std::string(16, '\xFF') + "\x01", 1, 0},
      {"a raised limit", "FILEEPROM(\"IMG.BIN\") ORG(4000000) BYTE(1)", "65M", 0, "",
       std::string(64 << 20, '\xFF') + "\x01", 0, 0},
      {"a malformed setting", "FILEEPROM(\"IMG.BIN\") BYTE(1)", "lots", 1,
       "**Error* C.CFG(1) Nastaveni KORVET_IMAGE_LIMIT neni pocet bajtu: \"lots\"\n", "", 1, 0},
      {"values cut with the line", "FILEEPROM(\"IMG.BIN\")\r\n" + kLongValues, nullptr, 1,
       "**Error* C.CFG(2) Radek je delsi nez 254 znaku, konec se ztrati\n", "", 1, 0},
      {"a string cut with the line", "FILEEPROM(\"IMG.BIN\") " + kLongString, nullptr, 1,
       "**Error* C.CFG(1) Radek je delsi nez 254 znaku, konec se ztrati\n"
       "**Error* C.CFG(1) Retezec nema koncovou uvozovku\n",
       std::string(254 - 29, 'A'), 2, 0},
      {"a statement behind blanks", "FILEEPROM(\"IMG.BIN\")" + std::string(250, ' ') + "BYTE(1)",
       nullptr, 1, "**Error* C.CFG(1) Radek je delsi nez 254 znaku, konec se ztrati\n", "", 1, 0},
      {"blanks and a comment may go",
       "FILEEPROM(\"IMG.BIN\") BYTE(7)" + std::string(250, ' ') + "; comment" +
           std::string(300, ';') + "\r\n; \"" + std::string(400, 'x'),
       nullptr, 0, "", "\x07", 0, 0},
      {"a string open at the end", "FILEEPROM(\"IMG.BIN\") BYTE(1)\r\nFILEEPROM(\"IMG.ROM\r\nEND",
       nullptr, 1, "**Error* C.CFG(2) Retezec nema koncovou uvozovku\n", "\x01", 1, 0},
      {"a fragment past its end", "FILEEPROM(\"IMG.BIN\") FILEFRAGMENT(\"F.BIN\", 4) BYTE(9)",
       nullptr, 0,
       "*** WARNING: Zacatek 00000004H je za koncem souboru F.BIN, nic se nekopiruje.\n", "\x09", 0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("IMG.BIN");
    fs::remove("IMG.ROM");
    WriteHostFile("F.BIN", "FRAG");
    if (c.control.rfind("OPENFILESUM", 0) == 0) WriteHostFile("IMG.BIN", kImage);
    if (c.limit != nullptr) setenv("KORVET_IMAGE_LIMIT", c.limit, 1);
    EXPECT_EQ(Run(c.control), c.exit);
    unsetenv("KORVET_IMAGE_LIMIT");
    auto total = [](int n) { return n == 0 ? std::string("None") : std::to_string(n); };
    EXPECT_EQ(console_, kBanner + c.messages + "Error messages:    " + total(c.errors) +
                            "\nWarning messages:  " + total(c.warnings) + "\n");
    EXPECT_TRUE(ReadHostFile("IMG.BIN") == c.image) << ReadHostFile("IMG.BIN").size();
    EXPECT_EQ(ReadHostFile("F.BIN"), "FRAG");
    EXPECT_FALSE(fs::exists("IMG.ROM"));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()),
              fs::exists("IMG.BIN") ? 3 : 2)
        << "a temporary was left";
  }
}

// Files the run must not write: its control file, the image it is writing
// read as a fragment. Refused before anything is written to them.
TEST_F(SumkaFaults, OutputsThatAreInputsAreRefused) {
  struct Case {
    const char* what;
    std::string control;
    std::string messages;
  } const cases[] = {
      {"the image over the control file", "FILEEPROM(\"c.cfg\") BYTE(1)",
       "*** ERROR Vystupni soubor c.cfg je vstupni soubor C.CFG, nic se nezapise.\n"
       "Soubor : C.CFG(1) \"FILEEPROM(\"c.cfg\") BYTE(1)\"\n"},
      {"sums into the control file", "OPENFILESUM(\"./C.CFG\") MAKESUMV1(0,0,0,2)",
       "*** ERROR Vystupni soubor ./C.CFG je vstupni soubor C.CFG, nic se nezapise.\n"
       "Soubor : C.CFG(1) \"OPENFILESUM(\"./C.CFG\") MAKESUMV1(0,0,0,2)\"\n"},
      {"the image as its own fragment",
       "FILEEPROM(\"IMG.BIN\") BYTE(1)\r\nFILEFRAGMENT(\"img.bin\")",
       "*** ERROR Vystupni soubor IMG.BIN je vstupni soubor img.bin, nic se nezapise.\n"
       "Soubor : C.CFG(2) \"FILEFRAGMENT(\"img.bin\")\"\n"},
      {"an image name past 64 characters", "FILEEPROM(\"" + std::string(65, 'I') + "\") BYTE(1)",
       "**Error* C.CFG(1) Jmeno je delsi nez 64 znaku \"" + std::string(65, 'I') +
           "\"\n"
           "*** ERROR Obraz EPROM neni otevren: chybi FILEEPROM\n"
           "Soubor : C.CFG(1) \"FILEEPROM(\"" +
           std::string(65, 'I') + "\") BYTE(1)\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile("IMG.BIN", kImage);
    EXPECT_EQ(Run(c.control), 1);
    EXPECT_EQ(ReadHostFile("C.CFG"), c.control);
    EXPECT_TRUE(ReadHostFile("IMG.BIN") == kImage);
    int errors = 0;
    for (std::size_t at = 0; (at = c.messages.find("ERROR", at)) != std::string::npos; ++at)
      ++errors;
    for (std::size_t at = 0; (at = c.messages.find("Error*", at)) != std::string::npos; ++at)
      ++errors;
    EXPECT_EQ(console_, kBanner + c.messages + "Error messages:    " + std::to_string(errors) +
                            "\nWarning messages:  None\n");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2)
        << "a temporary was left";
  }
}

// A misspelled keyword: SUMKA's error, and on standard error the warning
// with the keyword it is near (KORVET_WARNINGS=0 silences it).
TEST_F(SumkaFaults, MisspelledKeywordIsWarnedOf) {
  for (const char* setting : {"1", "0"}) {
    setenv("KORVET_WARNINGS", setting, 1);
    std::string warnings;
    {
      dos::ScopedErrorSink errors(&warnings);
      EXPECT_EQ(Run("FILEEPROM(\"IMG.BIN\")\r\n  BYTES(1)\r\n"), 1);
    }
    unsetenv("KORVET_WARNINGS");
    EXPECT_EQ(warnings, std::string(setting) == "0"
                            ? ""
                            : "C.CFG:2:3: warning: 'BYTES' is not a statement; did you mean "
                              "BYTE? [W-unknown]\n");
    // The number behind it is no keyword either (SUMKA's rule).
    EXPECT_EQ(console_, kBanner + "**Error* C.CFG(2) Nezname slovo \"BYTES\"\n" +
                            "**Error* C.CFG(2) Nezname slovo \"1\"\n" +
                            "Error messages:    2\nWarning messages:  None\n");
  }
}

// Another user's link in a shared directory at the image's name, or at the
// file to sum: not followed, the file it names stays.
TEST_F(SumkaFaults, AnotherUsersLinkIsNotFollowed) {
  if (!dos::testing::RunningAsRoot()) GTEST_SKIP() << "a second user needs root";
  ASSERT_TRUE(dos::testing::MakeSharedDir(tmp_.path(), tmp_.path() + "/shared"));
  WriteHostFile("victim", "precious");
  ASSERT_TRUE(dos::testing::PlantLinkAs(dos::testing::kOtherUid, tmp_.path() + "/victim",
                                        "shared/IMG.BIN"));
  for (const char* control : {"FILEEPROM(\"shared/IMG.BIN\") BYTE(1)",
                              "OPENFILESUM(\"shared/IMG.BIN\") MAKESUMV1(0,0,0,2)"}) {
    SCOPED_TRACE(control);
    EXPECT_EQ(Run(control), 1);
    EXPECT_NE(console_.find("***Fatal*** IO Error File: shared/IMG.BIN Open"), std::string::npos)
        << console_;
    EXPECT_EQ(ReadHostFile("victim"), "precious");
  }
}

}  // namespace
}  // namespace sumka
