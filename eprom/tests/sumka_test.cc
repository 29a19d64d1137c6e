// SUMKA beyond the golden cases: its keyword table, the fatal path of every
// kind of file failure, the echo box of a run, the start on a small heap,
// and the built binary.
#include "eprom/sumka.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/tests/temp_dir.h"

namespace sumka {
namespace {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

const std::string kBanner = "Make Sum for PIS Version 1.0\n\n";

std::string Totals(int errors) {
  return "Error messages:    " + (errors == 0 ? std::string("None") : std::to_string(errors)) +
         "\nWarning messages:  None\n";
}

class Sumka : public ::testing::Test {
 protected:
  Sumka() {
    unsetenv("VELO");
    unsetenv("KORVET_CFG_KEY");
  }
  ~Sumka() override { ResetSumka(); }

  // One run on a user control file of the given text; the exit code.
  int Run(const std::string& control) {
    WriteHostFile("CTRL.CFG", control);
    console_.clear();
    std::vector<std::string> args = {"@CTRL"};
    return SumkaRun(args);
  }

  std::string console_;
  TempDir tmp_;
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedConsoleSink sink_{&console_};
  dos::ScopedProgramPath path_{tmp_.path() + "/bin/sumka"};
};

// ---- the keyword table ----------------------------------------------------------------

TEST(KeyWordTable, FortySlotsWithTheirStateCodes) {
  struct Row {
    std::size_t slot;
    std::string_view name;
    std::uint16_t state;
  };
  const Row kRows[] = {
      // clang-format off
      {1, "FILEMAP", 10},    {3, "FILEOUT", 30},        {5, "CFG", 50},         {10, "END", 100},
      {14, "DEBUG", 140},    {16, "FILEMP2", 160},      {20, "SET", 190},       {22, "FILELIST", 220},
      {27, "FILEEPROM", 300}, {28, "ORG", 330},         {29, "FILEFRAGMENT", 310}, {30, "SUM", 320},
      {31, "STRING", 380},   {32, "BYTE", 350},         {33, "WORD", 360},      {34, "DWORD", 370},
      {35, "CLOSEEPROM", 400}, {36, "OPENFILESUM", 410}, {37, "MAKESUMV1", 420}, {38, "CLOSEFILESUM", 430},
      // clang-format on
  };
  ASSERT_EQ(kSumkaGrammar.asKeyWord.size(), 40u);
  EXPECT_EQ(kSumkaGrammar.wMaxStav, 0xFFFF);
  EXPECT_TRUE(kSumkaGrammar.lReportUnknown);
  std::size_t named = 0;
  for (std::size_t slot = 1; slot <= 40; ++slot) {
    const control::KeyWord& k = kSumkaGrammar.asKeyWord[slot - 1];
    const Row* row = nullptr;
    for (const Row& r : kRows) row = r.slot == slot ? &r : row;
    if (row == nullptr) {
      EXPECT_TRUE(k.sName.empty() && k.wStav == 0) << "slot " << slot << " must be empty";
      continue;
    }
    ++named;
    EXPECT_EQ(k.sName, row->name) << "slot " << slot;
    EXPECT_EQ(k.wStav, row->state) << "slot " << slot;
    // FILEOUT and FILELIST ignore the rest of the file: they have no
    // handler. Every other keyword acts.
    std::size_t handlers = 0;
    for (const control::Statement& s : kSumkaGrammar.aStatement) handlers += s.wStav == row->state;
    EXPECT_EQ(handlers, row->state == 30 || row->state == 220 ? 0u : 1u) << row->name;
  }
  EXPECT_EQ(named, std::size(kRows));
  EXPECT_EQ(kSumkaGrammar.aStatement.size(), std::size(kRows) - 2);
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(Sumka, EveryFileFailureIsFatalWithNameAndOperation) {
  fs::create_directory("DIR");
  WriteHostFile("F.BIN", "0123456789");
  WriteHostFile("S.BIN", "0123");
  struct Case {
    const char* control;
    const char* fatal;  // what follows "***Fatal*** IO Error File: "
  } const kCases[] = {
      {"FILEEPROM(\"NODIR\\\\IMG.BIN\")", "NODIR\\IMG.BIN Open"},
      {"FILEEPROM(\"IMG.BIN\") ORG(FFFFFFFF)", "IMG.BIN Seek"},
      {"FILEEPROM(\"IMG.BIN\") FILEFRAGMENT(\"NONE.BIN\")", "NONE.BIN Open"},
      {"FILEEPROM(\"IMG.BIN\") FILEFRAGMENT(\"DIR\")", "DIR Open"},
      {"FILEEPROM(\"IMG.BIN\") FILEFRAGMENT(\"F.BIN\", 80000000)", "F.BIN Seek"},
      {"OPENFILESUM(\"NONE.BIN\")", "NONE.BIN Open"},
      {"OPENFILESUM(\"S.BIN\") MAKESUMV1(FFFFFFFF, 0, 0, 2)", "S.BIN Seek"},
      {"OPENFILESUM(\"S.BIN\") MAKESUMV1(0, 0, 80000000, 6)", "S.BIN Seek"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Run(c.control), 1) << c.control;
    EXPECT_EQ(console_, kBanner + "***Fatal*** IO Error File: " + c.fatal + "\n" + Totals(1))
        << c.control;
  }
  // Nothing of S.BIN was touched before its failure.
  EXPECT_EQ(ReadHostFile("S.BIN"), "0123");
}

// A statement that works on the image with none open says so, with the
// place, instead of an I/O error on a file without a name.
TEST_F(Sumka, WritingWithoutAnImageSaysSo) {
  for (const char* control : {"BYTE(1)", "ORG(10)", "FILEEPROM(\"IMG.BIN\") CLOSEEPROM WORD(1)",
                              "STRING(\"A\") ; a comment"}) {
    EXPECT_EQ(Run(control), 1) << control;
    std::string statement = control;
    statement = statement.substr(0, statement.find(" ;"));
    EXPECT_EQ(console_, kBanner + "*** ERROR Obraz EPROM neni otevren: chybi FILEEPROM\n" +
                            "Soubor : CTRL.CFG(1) \"" + statement + "\"\n" + Totals(1))
        << control;
  }
}

TEST_F(Sumka, WriteFaultOfAFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(Run("FILEEPROM(\"/dev/full\") ORG(2000)"), 1);
  EXPECT_EQ(console_, kBanner + "***Fatal*** IO Error File: /dev/full Write\n" + Totals(1));
  EXPECT_EQ(Run("FILEEPROM(\"/dev/full\") STRING(\"x\")"), 1);
  EXPECT_EQ(console_, kBanner + "***Fatal*** IO Error File: /dev/full Write\n" + Totals(1));
}

TEST_F(Sumka, SumOfAReadOnlyFileCannotOpen) {
  WriteHostFile("RO.BIN", "12");
  fs::permissions("RO.BIN", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(tmp_.path(), fs::perms::all);
  int failures = dos::testing::RunUnprivileged([this] {
    int rc = Run("OPENFILESUM(\"RO.BIN\") MAKESUMV1(0,0,0,2)");
    return rc == 1 && console_ == kBanner + "***Fatal*** IO Error File: RO.BIN Open\n" + Totals(1)
               ? 0
               : 1;
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ReadHostFile("RO.BIN"), "12");
}

// An image left open by the control file is complete when SUMKA ends, and
// the sum file too.
TEST_F(Sumka, FilesLeftOpenAreClosedAtTheEnd) {
  WriteHostFile("S.BIN", std::string("\x01\x02", 2));
  EXPECT_EQ(Run("FILEEPROM(\"IMG.BIN\") BYTE(1,2,3) OPENFILESUM(\"S.BIN\") MAKESUMV1(0,0,2,4)"), 0);
  EXPECT_EQ(console_, kBanner + Totals(0));
  EXPECT_EQ(ReadHostFile("IMG.BIN"), "\x01\x02\x03");
  EXPECT_EQ(ReadHostFile("S.BIN"), std::string("\x01\x02\x02\x00\x03\x00", 6));
  EXPECT_FALSE(zaklad::IsOpen(gSumka.CanelFileEprom));
  EXPECT_FALSE(zaklad::IsOpen(gSumka.CanelFileSum));
}

// The image still open is summed as written so far: writes are not held back.
TEST_F(Sumka, SumOfTheImageBeforeItIsClosed) {
  EXPECT_EQ(Run("FILEEPROM(\"IMG.BIN\") BYTE(10, 20) ORG(4)\r\n"
                "OPENFILESUM(\"IMG.BIN\") MAKESUMV1(0, 2, 2, 4) CLOSEFILESUM\r\n"
                "BYTE(99)"),
            0);
  EXPECT_EQ(ReadHostFile("IMG.BIN"), std::string("\x10\x20\x02\x00\x99\x00", 6));
}

TEST_F(Sumka, SumRangesAreKeptUpToSixteen) {
  std::string control = "SUM(1, 2, 3) SUM(4, 5)\r\n";
  for (int i = 0; i < 16; ++i) control += "SUM(10, 20, " + std::to_string(i) + ")\r\n";
  EXPECT_EQ(Run(control), 0);
  // Run resets the state only at its start: what it collected is still there.
  ASSERT_EQ(gSumka.wAdrSumEnd, 16u);
  EXPECT_EQ(gSumka.aAdrSum[0].liStart, 1);
  EXPECT_EQ(gSumka.aAdrSum[0].liStop, 2);
  EXPECT_EQ(gSumka.aAdrSum[0].liAddress, 3);
  EXPECT_TRUE(gSumka.aAdrSum[0].lFlag);
  // SUM(4, 5) lacks its address: not stored.
  EXPECT_EQ(gSumka.aAdrSum[1].liStart, 0x10);
  EXPECT_EQ(gSumka.aAdrSum[15].liAddress, 0x14);  // "14", hexadecimal
}

// ---- the echo box --------------------------------------------------------------------------

// The text of row bRow of the box between its side borders.
std::string BoxRow(int bRow) {
  std::string row = dos::ActiveScreen().Text(11, 5 + bRow, 66, 5 + bRow, true);
  while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
  return row;
}

TEST_F(Sumka, EchoBoxShowsTheFilesAndBlocks) {
  WriteHostFile("FRAG.BIN", std::string(70000, 'x'));
  EXPECT_EQ(
      Run("SET(ECHOBOX, ON)\r\nFILEEPROM(\"IMG.BIN\")\r\nFILEFRAGMENT(\"FRAG.BIN\")\r\nFOO\r\n"),
      1);
  EXPECT_EQ(BoxRow(1), " Rezim    Start");
  // The last block of 70000 bytes: 70000 - 65536.
  EXPECT_EQ(BoxRow(3), " ExeFile" + std::string(35, ' ') + "4464");
  // The image is closed at the end.
  EXPECT_EQ(BoxRow(5), " ReloFile IMG.BIN        Close");
  EXPECT_EQ(BoxRow(11), " ERROR  : 1");
  // Nobody sees the headless screen: the error line and totals reach the console.
  EXPECT_EQ(console_, kBanner + "**Error* CTRL.CFG(4) Nezname slovo \"FOO\"\n" + Totals(1));
  EXPECT_EQ(ReadHostFile("IMG.BIN").size(), 70000u);
}

// ---- start ----------------------------------------------------------------------------------

void* SmallHeap(std::size_t n) {
  return n <= 40000 ? std::malloc(n) : nullptr;
}

TEST_F(Sumka, TooSmallAHeapEndsBeforeTheBanner) {
  void* (*heap)(std::size_t) = upAllocate;
  upAllocate = SmallHeap;
  std::vector<std::string> args = {"@CTRL"};
  int rc = SumkaRun(args);
  upAllocate = heap;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(console_, "*** ERROR Prilis mala hromada. \n          00009C40H\n     40000\n");
}

// ---- the binary ------------------------------------------------------------------------------

int RunBinary(const std::string& args) {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  std::string cmd =
      std::string(build ? build : "build") + "/eprom/sumka " + args + " >out.txt 2>&1 </dev/null";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Binary, BuildsAnImageAndShowsItsHelpText) {
  if (std::getenv("KORVET_BUILD_DIR") == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir tmp;
  WriteHostFile("frag.bin", "ABC");
  WriteHostFile("image.cfg",
                "FILEEPROM(\"IMG.BIN\")\r\nFILEFRAGMENT(\"FRAG.BIN\")\r\nORG(4)\r\n"
                "OPENFILESUM(\"IMG.BIN\")\r\nMAKESUMV1(0,0,4,6)\r\n");
  EXPECT_EQ(RunBinary("@image"), 0);
  EXPECT_EQ(ReadHostFile("out.txt"), kBanner + Totals(0));
  EXPECT_EQ(ReadHostFile("IMG.BIN"), std::string("ABC\xFF\x04\x00\xC5\x01", 8));
  EXPECT_EQ(RunBinary("@missing"), 1);
  // The help text file beside the binary.
  EXPECT_EQ(RunBinary("/?"), 0);
  EXPECT_NE(ReadHostFile("out.txt").find("\n  FILEEPROM(\"jmeno\")"), std::string::npos)
      << ReadHostFile("out.txt");
}

}  // namespace
}  // namespace sumka
