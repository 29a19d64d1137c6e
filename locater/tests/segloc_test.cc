// SEGLOC beyond the golden cases: its keyword table, the segment scan of the
// relocation, a damaged relocation file, the fatal path of file failures,
// the interruption by Esc, the start on a small heap, and the built binary.
#include "locater/segloc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "control/messages.h"
#include "control/statements.h"
#include "dos/dos_console.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/tests/child_process.h"
#include "dos/tests/shared_dir.h"
#include "dos/tests/temp_dir.h"

namespace segloc {
namespace {

namespace fs = std::filesystem;
using dos::testing::InterruptWhenWriting;
using dos::testing::ReadHostFile;
using dos::testing::StartChild;
using dos::testing::TempDir;
using dos::testing::WaitChild;
using dos::testing::WriteHostFile;

const std::string kBanner = "Locater    Version 1.0\n\n";

std::string Totals(int errors, int warnings = 0) {
  auto count = [](int n) { return n == 0 ? std::string("None") : std::to_string(n); };
  return "Error messages:    " + count(errors) + "\nWarning messages:  " + count(warnings) + "\n";
}

// A DOS executable built byte by byte: a 32-byte header (HdrSize 2) with the
// relocation table at 1Ch, then the image.
std::string MakeExe(const std::string& image, const std::vector<std::pair<int, int>>& relocs) {
  std::string head(32, '\0');
  auto word = [&](std::size_t at, int v) {
    head[at] = static_cast<char>(v & 0xFF);
    head[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  std::size_t table = 0x1C;
  std::size_t hdr = (table + 4 * relocs.size() + 15) / 16 * 16;
  head.resize(hdr, '\0');
  std::size_t total = hdr + image.size();
  head[0] = 'M';
  head[1] = 'Z';
  word(2, static_cast<int>(total % 512));
  word(4, static_cast<int>((total + 511) / 512));
  word(6, static_cast<int>(relocs.size()));
  word(8, static_cast<int>(hdr / 16));
  word(0x18, static_cast<int>(table));
  for (std::size_t i = 0; i < relocs.size(); ++i) {
    word(table + 4 * i, relocs[i].second);     // offset
    word(table + 4 * i + 2, relocs[i].first);  // segment
  }
  return head + image;
}

const std::string kConfig = "_CFG\r\nMAPSTART(\"START\")\r\n";

class Segloc : public ::testing::Test {
 protected:
  Segloc() {
    unsetenv("VELO");
    unsetenv("KORVET_CFG_KEY");
    WriteHostFile("bin/SEGLOC.CFG", kConfig);
    // Two segments: A (16 bytes, its own segment value at 2) and B (4 bytes).
    std::string image = "AA" + std::string("\x00\x00", 2) + std::string(12, 'a') + "BBBB";
    WriteHostFile("PROG.EXE", MakeExe(image, {{0, 2}}));
    WriteHostFile("PROG.MAP", "START 00000H 0000FH 00010H A CODE 00010H 00013H 00004H B CODE\r\n");
  }
  ~Segloc() override { ResetSegloc(); }

  // One run on a user control file of the given text; the exit code.
  int Run(const std::string& control, std::vector<std::string> args = {"@CTRL", "PROG"}) {
    WriteHostFile("CTRL.CFG", "USE\r\nFILEMAP(\"PROG\")\r\n" + control);
    console_.clear();
    return SeglocRun(args);
  }

  std::string console_;
  TempDir tmp_;
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedKeyScript keys_;
  dos::ScopedConsoleSink sink_{&console_};
  dos::ScopedProgramPath path_{tmp_.path() + "/bin/segloc"};
};

// ---- the keyword table ----------------------------------------------------------------

TEST(KeyWordTable, TwentyFiveSlotsWithTheirStateCodes) {
  struct Row {
    std::size_t slot;
    std::string_view name;
    std::uint16_t state;
  };
  const Row kRows[] = {
      // clang-format off
      {1, "FILEMAP", 10},   {2, "FILEEXE", 20},      {3, "FILEOUT", 30},     {4, "NOINIT", 35},
      {5, "PATHTEMP", 40},  {6, "GROUP", 50},        {7, "SEGMENT", 60},     {8, "START", 80},
      {10, "END", 100},     {11, "MAPSTART", 120},   {12, "MAPSTOP", 130},   {13, "NOTEST", 36},
      {14, "DEBUG", 140},   {15, "FILEDEBUG", 145},  {16, "FILEMP2", 160},   {17, "FILELS2", 170},
      {18, "TYPESCANSEG", 180}, {19, "CFG", 37},     {20, "SET", 190},       {21, "USE", 38},
      {22, "FILELIST", 220}, {23, "MODELIST", 240},  {24, "LENGTHRELOTAB", 150}, {25, "SIZEBUFERSEG", 155},
      // clang-format on
  };
  ASSERT_EQ(kSeglocGrammar.asKeyWord.size(), 25u);
  EXPECT_EQ(kSeglocGrammar.wMaxStav, 0xFF);
  EXPECT_FALSE(kSeglocGrammar.lReportUnknown);
  std::size_t named = 0;
  for (std::size_t slot = 1; slot <= 25; ++slot) {
    const control::KeyWord& k = kSeglocGrammar.asKeyWord[slot - 1];
    const Row* row = nullptr;
    for (const Row& r : kRows) row = r.slot == slot ? &r : row;
    if (row == nullptr) {
      EXPECT_TRUE(k.sName.empty() && k.wStav == 0) << "slot " << slot << " must be empty";
      continue;
    }
    ++named;
    EXPECT_EQ(k.sName, row->name) << "slot " << slot;
    EXPECT_EQ(k.wStav, row->state) << "slot " << slot;
    // Every keyword acts: each has exactly one statement.
    std::size_t handlers = 0;
    for (const control::Statement& s : kSeglocGrammar.aStatement) handlers += s.wStav == row->state;
    EXPECT_EQ(handlers, 1u) << row->name;
  }
  EXPECT_EQ(named, std::size(kRows));
  EXPECT_EQ(kSeglocGrammar.aStatement.size(), std::size(kRows));
}

// ---- the segment scan -----------------------------------------------------------------

TEST(FindSegment, DirectionAndMethod) {
  ResetSegloc();
  SeglocState& g = gSegloc;
  // Records 1..3 with paragraph ranges 0..1, 1..3, 5..5.
  const std::uint16_t kRange[][2] = {{0, 1}, {1, 3}, {5, 5}};
  for (std::size_t q = 1; q <= 3; ++q) {
    g.CtrlTab[q].StartSegExePara = kRange[q - 1][0];
    g.CtrlTab[q].StopSegExePara = kRange[q - 1][1];
  }
  g.wCtrlTabEnd = 3;
  struct Case {
    std::uint8_t bTypeScanSeg;
    std::uint16_t wOld;
    std::size_t found;
  } const kCases[] = {
      {0, 1, 2},   // equals a start: forwards
      {0, 2, 0},   // inside, but no start
      {1, 5, 3},   // backwards
      {10, 1, 1},  // equals a stop
      {11, 1, 1},  // the only stop 1
      {20, 1, 1},  // in two ranges: the first
      {21, 1, 2},  // backwards: the later record
      {20, 4, 0},  // between ranges
      {30, 1, 0},  // methods 3 and 4 match nothing
      {41, 5, 0},
  };
  for (const Case& c : kCases) {
    g.bTypeScanSeg = c.bTypeScanSeg;
    EXPECT_EQ(fFindSegment(c.wOld), c.found) << int(c.bTypeScanSeg) << " " << c.wOld;
  }
  ResetSegloc();
}

TEST_F(Segloc, TypeScanSegReadsDirectionAndMethod) {
  const std::pair<const char*, int> kCases[] = {
      {"TYPESCANSEG(R, 2)", 21}, {"TYPESCANSEG(f,1)", 10}, {"TYPESCANSEG(r)", 1},
      {"TYPESCANSEG(x 3)", 30},  {"TYPESCANSEG()", 0},
  };
  for (const auto& [text, value] : kCases) {
    Run(std::string("TYPESCANSEG(R,4)\r\n") + text + "\r\n", {"@CTRL", "PROG", "/C"});
    EXPECT_EQ(gSegloc.bTypeScanSeg, value) << text;
  }
}

// A malformed number reads as 0 after its error line; in a base or a map
// address that 0 would place a segment wrongly, so the run ends with 1
// before anything is located: the image of the run before stays.
TEST_F(Segloc, MalformedNumberCountsAsAnError) {
  WriteHostFile("OUT.BIN", "before");
  EXPECT_EQ(Run("FILEOUT(\"OUT.BIN\")\r\nGROUP(1G00, A)\r\nGROUP(NEXT, B)\r\n"), 1);
  EXPECT_EQ(console_, kBanner + "*** ERROR Retezec obsahuje nespravne znaky\n" +
                          "Soubor : CTRL.CFG(4) \"1G00\"\n" + Totals(1));
  EXPECT_EQ(ReadHostFile("OUT.BIN"), "before");
  // Beyond 32 bits the same: 100000010 is no base 10h.
  EXPECT_EQ(Run("FILEOUT(\"OUT.BIN\")\r\nGROUP(100000010, A)\r\nGROUP(NEXT, B)\r\n"), 1);
  EXPECT_NE(console_.find("Cislo se nevejde do 32 bitu \"100000010\""), std::string::npos)
      << console_;
}

// A base far behind the image's first one would write the distance as fill:
// the image limit refuses that record.
TEST_F(Segloc, ImageLimitRefusesFarRecords) {
  setenv("KORVET_IMAGE_LIMIT", "1K", 1);
  const std::string control = "FILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)\r\nGROUP(10000, B)\r\n";
  int rc = Run(control);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(console_, kBanner + "Locate file:       PROG.EXE\n" +
                          "*** ERROR Segment by v souboru OUT.BIN lezel za limitem obrazu 1024 "
                          "bajtu (KORVET_IMAGE_LIMIT)\n"
                          "          Segment : \"B\"\n"
                          "          Poradi  :  2\n\n" +
                          Totals(1));
  EXPECT_EQ(ReadHostFile("OUT.BIN"), "AA" + std::string("\x10\x00", 2) + std::string(12, 'a'));
  setenv("KORVET_IMAGE_LIMIT", "lots", 1);
  EXPECT_EQ(Run(control), 1);
  EXPECT_NE(console_.find("Nastaveni KORVET_IMAGE_LIMIT neni pocet bajtu: \"lots\""),
            std::string::npos)
      << console_;
  unsetenv("KORVET_IMAGE_LIMIT");
}

// ---- relocation files -------------------------------------------------------------------

TEST_F(Segloc, RelocationFileNotAMultipleOfFour) {
  control::ResetMessages();
  SeglocState& g = gSegloc;
  g.aReloTab.assign(DIFOLT_RELOTAB, ReloEntry{});
  g.wCtrlTabEnd = 1;
  g.CtrlTab[1].NameSegExe = "A";
  g.CtrlTab[1].ReloFileName = fReloFileName(1);
  g.CtrlTab[1].ReloCount = 1;
  EXPECT_EQ(g.CtrlTab[1].ReloFileName, "FRT0001.$$$");
  dos::File file;
  ASSERT_EQ(g.aReloTemp[1].CreateScratch(g.CtrlTab[1].ReloFileName, &file), dos::kOk);
  ASSERT_EQ(file.Write(std::string("\x02\x00\x01\x00\x04\x00\x01\x00\xFF\xFF", 10)), dos::kOk);
  ASSERT_EQ(file.Close(), dos::kOk);
  console_.clear();
  EXPECT_TRUE(pLoadReloTab(1));
  EXPECT_EQ(console_,
            "*** ERROR Soubor pro relokaci neni delitelna 4 bezezbitku\n"
            "          Soubor  : \"FRT0001.$$$\"\n"
            "          Segment : \"A\"\n"
            "          Poradi  :  1\n\n");
  EXPECT_EQ(control::gMsg.wCountError, 1);
  // The whole entries are loaded, the two bytes behind them are not.
  ASSERT_EQ(g.wReloTabEnd, 2u);
  EXPECT_EQ(g.CtrlTab[1].ReloCount, 2);
  EXPECT_EQ(g.aReloTab[1].wSeg, 1);
  EXPECT_EQ(g.aReloTab[1].wOfs, 4);
  EXPECT_EQ(g.aReloTab[1].liAddr, 0x14);
}

TEST_F(Segloc, MissingRelocationFileEndsTheRun) {
  control::ResetMessages();
  SeglocState& g = gSegloc;
  g.CtrlTab[1].NameSegExe = "A";
  g.CtrlTab[1].ReloFileName = fReloFileName(1);
  g.CtrlTab[1].ReloCount = 1;
  int rc = control::RunProgram({}, [] { pLoadReloTab(1); });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(console_,
            "*** ERROR Nenalezen docasny soubor relokacni tabulky \n"
            "          Soubor  : \"FRT0001.$$$\"\n"
            "          Segment : \"A\"\n"
            "          Poradi  :  1\n\n" +
                Totals(1));
}

// The temporary files are gone at the end, also when the run is interrupted.
TEST_F(Segloc, TemporaryFilesAreDeleted) {
  fs::create_directory("TMP");
  const std::string control =
      "PATHTEMP(\"tmp\")\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)\r\nGROUP(NEXT, B)\r\n";
  EXPECT_EQ(Run(control), 0) << console_;
  EXPECT_TRUE(fs::is_empty("TMP"));
  EXPECT_EQ(ReadHostFile("OUT.BIN"),
            "AA" + std::string("\x10\x00", 2) + std::string(12, 'a') + "BBBB");
  keys_.Add("\x1b");
  EXPECT_EQ(Run(control), 1);
  EXPECT_NE(console_.find("*** Program Prerusen..."), std::string::npos);
  EXPECT_TRUE(fs::is_empty("TMP"));
}

// ---- failures -------------------------------------------------------------------------------

TEST_F(Segloc, EveryFileFailureIsFatalWithNameAndOperation) {
  fs::create_directory("DIR");
  struct Case {
    const char* control;
    const char* fatal;  // what follows "***Fatal*** IO Error File: "
  } const kCases[] = {
      {"FILEOUT(\"NODIR\\\\OUT.BIN\")\r\nGROUP(100, A)", "NODIR\\OUT.BIN Open"},
      {"FILEOUT(\"DIR\")\r\nGROUP(100, A)", "DIR Open"},
      {"FILELS2(\"NODIR\\\\L\")", "NODIR\\L.LS2 Open"},
  };
  for (const Case& c : kCases) {
    std::string control = std::string(c.control) + "\r\n";
    EXPECT_EQ(Run(control), 1) << c.control;
    EXPECT_NE(console_.find(std::string("***Fatal*** IO Error File: ") + c.fatal + "\n"),
              std::string::npos)
        << c.control << "\n"
        << console_;
  }
}

TEST_F(Segloc, WriteFaultOfAFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(Run("FILEOUT(\"/dev/full\")\r\nGROUP(100, A)\r\nGROUP(NEXT, B)\r\n"), 1);
  EXPECT_EQ(console_,
            kBanner + "Locate file:       PROG.EXE\n***Fatal*** IO Error File: /dev/full Write\n" +
                Totals(1));
}

// The regular files of the current directory with their bytes.
std::map<std::string, std::string> Files() {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadHostFile(e.path());
  }
  return files;
}

// A run that ends fatally, wherever it is, replaces no output and leaves no
// temporary: neither an image (of this run or written before the failure),
// nor the listing, nor the map, nor a relocation file.
TEST_F(Segloc, FatalEndLeavesThePreviousOutputs) {
  fs::create_directory("TMP");
  const std::string kStart =
      "PATHTEMP(\"tmp\")\r\nFILEMP2(\"PROG.MP2\")\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)\r\n";
  struct Case {
    const char* rest;
    const char* fatal;  // what follows "***Fatal*** IO Error File: "
  } const kCases[] = {
      {"FILEOUT(\"NODIR\\\\TWO.BIN\")\r\nGROUP(NEXT, B)", "NODIR\\TWO.BIN Open"},
      {"FILEOUT(\"/dev/full\")\r\nGROUP(NEXT, B)", "/dev/full Write"},
      {"GROUP(NEXT, B)\r\nFILELIST(\"MISSING.LST\")", "MISSING.LST Open"},
  };
  for (const Case& c : kCases) {
    if (std::string_view(c.fatal).starts_with("/dev/full") && !fs::exists("/dev/full")) continue;
    WriteHostFile("OUT.BIN", "image of the run before");
    WriteHostFile("PROG.LS2", "listing of the run before\r\n");
    WriteHostFile("PROG.MP2", "map of the run before\r\n");
    std::map<std::string, std::string> before = Files();
    before.erase("CTRL.CFG");
    EXPECT_EQ(Run(kStart + c.rest + "\r\n"), 1) << c.rest;
    EXPECT_NE(console_.find(std::string("***Fatal*** IO Error File: ") + c.fatal + "\n"),
              std::string::npos)
        << console_;
    std::map<std::string, std::string> after = Files();
    after.erase("CTRL.CFG");
    EXPECT_EQ(after, before) << c.rest;
    EXPECT_TRUE(fs::is_empty("TMP")) << c.rest;
  }
}

// Esc leaves an image with only some of its records: the image of the run
// before stays; the listing of the run is complete.
TEST_F(Segloc, EscInterruptsTheRelocation) {
  WriteHostFile("OUT.BIN", "image of the run before");
  keys_.Add(std::string("x") + dos::ExtendedKey(dos::kScanF1) + "\x1b");
  EXPECT_EQ(Run("FILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)\r\nGROUP(NEXT, B)\r\n"), 1);
  EXPECT_EQ(console_,
            kBanner + "Locate file:       PROG.EXE\n*** Program Prerusen...\n" + Totals(0));
  EXPECT_EQ(keys_.Left(), 0u);
  EXPECT_EQ(ReadHostFile("OUT.BIN"), "image of the run before");
  EXPECT_EQ(ReadHostFile("PROG.LS2"),
            "File PROG.LS2\r\n\r\nLocate file:       PROG.EXE\r\n\r\n"
            "Error messages:    None\r\nWarning messages:  None\r\n\r\nEnd\r\n");
  EXPECT_EQ(Files().size(), 5u);  // CTRL.CFG, PROG.EXE, PROG.MAP, OUT.BIN, PROG.LS2
}

// The text of row bRow of the echo box between its side borders.
std::string BoxRow(int bRow) {
  std::string row = dos::ActiveScreen().Text(11, 5 + bRow, 66, 5 + bRow, true);
  while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
  return row;
}

TEST_F(Segloc, EchoBoxShowsTheWork) {
  EXPECT_EQ(Run("SET(ECHOBOX, ON)\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)\r\nGROUP(2000, B)\r\n"),
            0);
  EXPECT_EQ(BoxRow(1), " Rezim    Relok End");
  // The offset of the last relocation entry (the first, 0) and the count of
  // the last record's entries; the entries were last loaded.
  EXPECT_EQ(BoxRow(3), " ExeFile  PROG.EXE       Open O.K          0");
  EXPECT_EQ(BoxRow(5), " ReloFile FRT0001.$$$    Load              1");
  EXPECT_EQ(BoxRow(6), " OutFile  OUT.BIN        Close O.K");
  EXPECT_EQ(BoxRow(7), " Ls2File  PROG.LS2       Open O.K");
  EXPECT_EQ(BoxRow(8), " Segment");
  EXPECT_EQ(BoxRow(10), " WARING : 0");
  // Nobody sees the headless screen: the totals reach the console.
  EXPECT_EQ(console_, kBanner + Totals(0));
}

void* SmallHeap(std::size_t n) {
  return n <= 40000 ? std::malloc(n) : nullptr;
}

TEST_F(Segloc, TooSmallAHeapEndsBeforeTheBanner) {
  void* (*heap)(std::size_t) = upAllocate;
  upAllocate = SmallHeap;
  std::vector<std::string> args = {"@CTRL"};
  console_.clear();
  int rc = SeglocRun(args);
  upAllocate = heap;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(console_, "*** ERROR Prilis mala hromada. \n          00009C40H\n     40000\n");
}

// ---- what the run must not write, and mistakes named where they are -------------------------

// Each case either refuses before anything is written, or ends with its
// error: the images, the symbol map (and, where the run never began, the
// listing) of the run before stay as they were.
TEST_F(Segloc, RefusedOrFaultyRunsReplaceNoOutput) {
  std::string kNames129;
  for (int i = 1; i <= 128; ++i) kNames129 += ",\r\n N" + std::to_string(i);
  const std::string kLongName(65, 'L');
  struct Case {
    const char* what;
    std::string control;
    std::vector<std::string> messages;  // each somewhere in the console, in this order
    bool listingWritten;                // the listing of this run replaced the one before
  } const kCases[] = {
      {"an image over the executable",
       "FILEOUT(\"prog.exe\")\r\nGROUP(100, A)",
       {"*** ERROR Vystupni soubor prog.exe je vstupni soubor PROG.EXE, nic se nezapise.\n"},
       false},
      {"the symbol map over the linker map",
       "FILEMP2(\"prog.map\")\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)",
       {"*** ERROR Vystupni soubor PROG.MAP je vstupni soubor PROG.MAP, nic se nezapise.\n"},
       false},
      {"the listing over the control file",
       "FILELS2(\"ctrl.cfg\")",
       {"*** ERROR Vystupni soubor CTRL.CFG je vstupni soubor CTRL.CFG, nic se nezapise.\n"},
       false},
      {"an image through a link to the map",
       "FILEOUT(\"MAPLINK.BIN\")\r\nGROUP(100, A)",
       {"*** ERROR Vystupni soubor MAPLINK.BIN je vstupni soubor PROG.MAP, nic se nezapise.\n"},
       false},
      {"one image under two spellings",
       "FILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)\r\nFILEOUT(\"./out.bin.\")\r\nGROUP(NEXT, B)",
       {"*** ERROR Vystupni soubory OUT.BIN a ./out.bin. jsou jeden soubor, nic se nezapise.\n"},
       false},
      {"the symbol map over an image",
       "FILEMP2(\"out.bin\")\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)",
       {"*** ERROR Vystupni soubory OUT.BIN a OUT.BIN jsou jeden soubor, nic se nezapise.\n"},
       false},
      {"a map without its segment list",
       "FILEMAP(\"NOLIST\")\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)",
       {"*** ERROR V mape NOLIST.MAP se nenasel seznam segmentu (MAPSTART), zadny segment se "
        "neumisti.\n"},
       true},
      {"a map with one header word more",
       "FILEMAP(\"HEADER\")\r\nFILEOUT(\"OUT.BIN\")\r\nGROUP(100, A)",
       {"*** ERROR Segment A neni v mape HEADER.MAP.\nSoubor : CTRL.CFG(6) \"A\"\n",
        "*** ERROR Z mapy HEADER.MAP se neumistil zadny segment.\n"},
       true},
      {"a name the map lacks, as written",
       "FILEOUT(\"OUT.BIN\")\r\nGROUP(100, A,\r\n  DaTaRoX)",
       {"*** ERROR Segment DaTaRoX neni v mape PROG.MAP.\nSoubor : CTRL.CFG(6) \"DaTaRoX\"\n"},
       true},
      {"records past the table's 128",
       "FILEOUT(\"OUT.BIN\")\r\nGROUP(100, A" + kNames129 + ")",
       {"*** ERROR Ridici tabulka ma nejvyse 128 zaznamu, segment N128 se nevejde.\n"
        "Soubor : CTRL.CFG(133) \"N128\"\n"},
       true},
      {"an image name past 64 characters",
       "FILEOUT(\"" + kLongName + "\")\r\nGROUP(100, A)\r\nGROUP(NEXT, B)",
       {"**Error* CTRL.CFG(4) Jmeno je delsi nez 64 znaku \"" + kLongName + "\"\n"},
       true},
  };
  WriteHostFile("NOLIST.MAP", "Address Publics by Name\r\nnothing of a segment list\r\n");
  WriteHostFile("HEADER.MAP", "START 00000H 0000FH 00010H A CODE\r\n");
  WriteHostFile("bin/SEGLOC.CFG", "_CFG\r\nMAPSTART(\"START\")\r\n");
  ASSERT_EQ(::symlink("PROG.MAP", "MAPLINK.BIN"), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The header case: the list begins behind START, its first word is no address.
    WriteHostFile("HEADER.MAP", "START CLASS 00000H 0000FH 00010H A CODE\r\n");
    WriteHostFile("OUT.BIN", "image of the run before");
    WriteHostFile("PROG.MP2", "map of the run before\r\n");
    WriteHostFile("PROG.LS2", "listing of the run before\r\n");
    std::map<std::string, std::string> before = Files();
    EXPECT_EQ(Run("FILEMP2(\"PROG.MP2\")\r\n" + c.control + "\r\n"), 1);
    std::size_t at = kBanner.size();
    for (const std::string& m : c.messages) {
      at = console_.find(m, at);
      EXPECT_NE(at, std::string::npos) << m << "\n" << console_;
    }
    EXPECT_EQ(console_.find("Locate file:"), std::string::npos) << console_;
    std::map<std::string, std::string> after = Files();
    for (auto* m : {&before, &after}) m->erase("CTRL.CFG");
    if (c.listingWritten) {
      EXPECT_NE(after["PROG.LS2"].find("Error messages:    "), std::string::npos)
          << after["PROG.LS2"];
      for (auto* m : {&before, &after}) m->erase("PROG.LS2");
    }
    EXPECT_EQ(after, before);
  }
}

// Devices take what comes: the listing and the symbol map both to
// /dev/null are no one file that two outputs would spoil.
TEST_F(Segloc, OutputsToADeviceMayShareIt) {
  EXPECT_EQ(Run("FILELS2(\"/dev/null\")\r\nFILEMP2(\"/dev/null\")\r\nFILEOUT(\"OUT.BIN\")\r\n"
                "GROUP(100, A)\r\nGROUP(NEXT, B)\r\n"),
            0)
      << console_;
  EXPECT_EQ(ReadHostFile("OUT.BIN").size(), 20u);
}

// A listing that cannot be written is a fatal file error, and as the
// outputs take their names only once all are complete, the images and the
// symbol map of the run before stay.
TEST_F(Segloc, ListingOnAFullDiskIsFatal) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WriteHostFile("OUT.BIN", "image of the run before");
  WriteHostFile("PROG.MP2", "map of the run before\r\n");
  std::map<std::string, std::string> before = Files();
  EXPECT_EQ(Run("FILELS2(\"/dev/full\")\r\nFILEMP2(\"PROG.MP2\")\r\nFILEOUT(\"OUT.BIN\")\r\n"
                "GROUP(100, A)\r\nGROUP(NEXT, B)\r\n"),
            1);
  EXPECT_EQ(console_,
            kBanner + "Locate file:       PROG.EXE\n***Fatal*** IO Error File: /DEV/FULL Write\n" +
                Totals(1));
  std::map<std::string, std::string> after = Files();
  for (auto* m : {&before, &after}) m->erase("CTRL.CFG");
  EXPECT_EQ(after, before);
}

// Bytes the file holds behind the load image that the header gives are
// the segment's as the map places it; only what the file lacks is 0FFh.
TEST_F(Segloc, SegmentBehindTheLoadImageIsRead) {
  std::string image = "AA" + std::string("\x00\x00", 2) + std::string(12, 'a') + "BBBB";
  WriteHostFile("PROG.EXE", MakeExe(image, {{0, 2}}) + "CCCCCCCCCCCCCCCC");
  WriteHostFile("PROG.MAP",
                "START 00000H 0000FH 00010H A CODE 00010H 00013H 00004H B CODE "
                "00014H 00027H 00014H C DATA\r\n");
  // C lies at 14h: 4 bytes of fill in front of it, in its paragraph.
  const std::string kFill(4, '\xFF');
  EXPECT_EQ(Run("FILEOUT(\"OUT.BIN\")\r\nGROUP(100, C)\r\n"), 1);
  EXPECT_EQ(ReadHostFile("OUT.BIN"), kFill + std::string(16, 'C') + kFill);
  EXPECT_NE(console_.find("*** ERROR Data se segmentu se nencetly v spravne delce"),
            std::string::npos);
  WriteHostFile("PROG.MAP", "START 00014H 00023H 00010H C DATA\r\n");
  EXPECT_EQ(Run("FILEOUT(\"OUT.BIN\")\r\nGROUP(100, C)\r\n"), 0) << console_;
  EXPECT_EQ(ReadHostFile("OUT.BIN"), kFill + std::string(16, 'C'));
}

// A word that is no statement: warned of on standard error in the form of
// KALORA's warnings, with the keyword it is near; never counted, never in
// the listing, silenced by KORVET_WARNINGS=0; the map's words never.
TEST_F(Segloc, UnknownWordsAreWarnedOf) {
  const std::string kControl =
      "FILEOTU(\"OUT.BIN\")\r\n  gruop(100, A, SEGMNT)\r\nFOO(1)\r\nBAR\r\n";
  const std::string kWarned =
      "CTRL.CFG:3:1: warning: 'FILEOTU' is not a statement; did you mean FILEOUT? "
      "[W-unknown]\n"
      "CTRL.CFG:4:3: warning: 'gruop' is not a statement; did you mean GROUP? [W-unknown]\n"
      "CTRL.CFG:5:1: warning: 'FOO' is not a statement [W-unknown]\n";
  for (const char* setting : {"1", "0"}) {
    SCOPED_TRACE(setting);
    setenv("KORVET_WARNINGS", setting, 1);
    std::string warnings;
    int rc;
    {
      dos::ScopedErrorSink errors(&warnings);
      rc = Run(kControl);
    }
    unsetenv("KORVET_WARNINGS");
    EXPECT_EQ(warnings, std::string(setting) == "0" ? "" : kWarned);
    // No record: the map's segments are not in it, none is placed; the
    // warnings count for nothing.
    EXPECT_NE(console_.find("*** ERROR Z mapy PROG.MAP se neumistil zadny segment.\n"),
              std::string::npos);
    EXPECT_NE(console_.find(Totals(3)), std::string::npos) << console_;
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ReadHostFile("PROG.LS2").find("warning"), std::string::npos);
  }
}

// A shared directory (mode 1777): another user's link at the name of an
// image is not followed, the file it names stays; PATHTEMP there works and
// no fixed name of it (the old probe's $.$) is written through a link.
TEST_F(Segloc, SharedDirectoryWithAnotherUsersLinks) {
  if (!dos::testing::RunningAsRoot()) GTEST_SKIP() << "a second user needs root";
  ASSERT_TRUE(dos::testing::MakeSharedDir(tmp_.path(), tmp_.path() + "/shared"));
  WriteHostFile("victim", "precious");
  const std::string victim = tmp_.path() + "/victim";
  for (const char* name : {"shared/OUT.BIN", "shared/$.$"})
    ASSERT_TRUE(dos::testing::PlantLinkAs(dos::testing::kOtherUid, victim, name));
  const std::string kBoth = "GROUP(100, A)\r\nGROUP(NEXT, B)\r\n";
  EXPECT_EQ(Run("PATHTEMP(\"shared\")\r\nFILEOUT(\"shared\\\\out.bin\")\r\n" + kBoth), 1);
  EXPECT_NE(console_.find("***Fatal*** IO Error File: shared\\out.bin Open"), std::string::npos)
      << console_;
  EXPECT_EQ(ReadHostFile("victim"), "precious");
  EXPECT_EQ(Run("PATHTEMP(\"shared\")\r\nFILEOUT(\"OUT.BIN\")\r\n" + kBoth), 0) << console_;
  EXPECT_EQ(ReadHostFile("victim"), "precious");
  EXPECT_EQ(ReadHostFile("OUT.BIN").size(), 20u);
}

// ---- the binary ------------------------------------------------------------------------------

int RunBinary(const std::string& args) {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  std::string cmd = std::string(build ? build : "build") + "/locater/segloc " + args +
                    " >out.txt 2>&1 </dev/null";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Run from another directory, on files whose names are in lower case.
TEST(Binary, LocatesLowerCaseFilesAndShowsItsHelpText) {
  if (std::getenv("KORVET_BUILD_DIR") == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir tmp;
  WriteHostFile("segloc.cfg", kConfig);
  WriteHostFile("prog.exe", MakeExe(std::string("AA\x00\x00", 4), {{0, 2}}));
  WriteHostFile("prog.map", "START 00000H 00003H 00004H A CODE\r\n");
  WriteHostFile("user.cfg",
                "USE\r\nFILEMAP(\"prog\")\r\nFILEOUT(\"out.bin\")\r\nGROUP(2000, A)\r\n");
  EXPECT_EQ(RunBinary("@user prog"), 0) << ReadHostFile("out.txt");
  EXPECT_EQ(ReadHostFile("out.txt"), kBanner + "Locate file:       PROG.EXE\n" + Totals(0));
  EXPECT_EQ(ReadHostFile("out.bin"), std::string("AA\x00\x02", 4));
  EXPECT_TRUE(fs::exists("PROG.LS2"));
  EXPECT_EQ(RunBinary("@missing"), 1);
  // The help text file beside the binary.
  EXPECT_EQ(RunBinary("/?"), 0);
  EXPECT_NE(ReadHostFile("out.txt").find("\n  GROUP(baze|NEXT,jmeno,...)"), std::string::npos)
      << ReadHostFile("out.txt");
}

// Runs side by side with one PATHTEMP: none removes another's probe or
// relocation files, and a user's own $.$ there stays.
TEST(Binary, RunsSideBySideShareTheirTemporaryDirectory) {
  if (std::getenv("KORVET_BUILD_DIR") == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir tmp;
  fs::create_directory("TEMP");
  WriteHostFile("TEMP/$.$", "mine");
  constexpr int kRuns = 24;
  for (int i = 0; i < kRuns; ++i) {
    const std::string d = "run" + std::to_string(i) + "/";
    fs::create_directory(d);
    WriteHostFile(d + "segloc.cfg", kConfig);
    WriteHostFile(d + "prog.exe", MakeExe(std::string("AA\x00\x00", 4), {{0, 2}}));
    WriteHostFile(d + "prog.map", "START 00000H 00003H 00004H A CODE\r\n");
    WriteHostFile(d + "user.cfg", "USE\r\nFILEMAP(\"prog\")\r\nPATHTEMP(\"" + tmp.path() +
                                      "/TEMP\")\r\nFILEOUT(\"out.bin\")\r\nGROUP(2000, A)\r\n");
  }
  const char* build = std::getenv("KORVET_BUILD_DIR");
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
      fs::current_path(tmp.path() + "/run" + std::to_string(i));
      pids.push_back(StartChild({std::string(build) + "/locater/segloc", "@user", "prog"}));
    }
    fs::current_path(tmp.path());
    for (pid_t pid : pids) {
      int status = WaitChild(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
  EXPECT_EQ(ReadHostFile("TEMP/$.$"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator("TEMP"), fs::directory_iterator()), 1);
}

// A large run: an executable of 64 segments of 16 KiB whose first words all
// name segments (8191 relocation entries), located into four images of 16
// segments, with the symbol map of a listing of 50,000 symbols.
void WriteLargeCase() {
  constexpr int kSegs = 64;
  std::string src = "format MZ\nentry S00:0\n";
  std::string map = "\r\n Start   Stop    Length  Name               Class\r\n\r\n";
  char line[96];
  for (int s = 0; s < kSegs; ++s) {
    std::snprintf(line, sizeof line, "segment S%02d use16\n", s);
    src += line;
    for (int i = 0; i < (s == 0 ? 127 : 128); ++i) {
      std::snprintf(line, sizeof line, "  dw S%02d\n", (s * 7 + i * 13) % kSegs);
      src += line;
    }
    src += "  times 16384-$ db (($ * 7) and 0FFh)\n";
    std::snprintf(line, sizeof line, " %06XH %06XH 004000H S%02d                DATA\r\n",
                  s * 16384, s * 16384 + 16383, s);
    map += line;
  }
  WriteHostFile("BIG.ASM", src);
  ASSERT_EQ(std::system("fasm -m 262144 BIG.ASM BIG.EXE >/dev/null"), 0) << "fasm is needed";
  WriteHostFile("BIG.MAP", map + "\r\nProgram entry point at 0000:0000\r\n");
  WriteHostFile("SEGLOC.CFG",
                "_CFG\r\nMAPSTART(\"Start\", \"Stop\", \"Length\", \"Name\", \"Class\")\r\n"
                "MAPSTOP(\"Program\")\r\n");
  std::string control =
      "USE\r\nFILEEXE(\"BIG.EXE\")\r\nFILEMAP(\"BIG.MAP\")\r\n"
      "FILEMP2(\"BIG.MP2\")\r\nFILELIST(\"BIG.LST\")\r\n";
  for (int f = 0; f < 4; ++f) {
    control += "FILEOUT(\"OUT" + std::to_string(f) + ".BIN\")\r\n";
    for (int s = f * 16; s < (f + 1) * 16; ++s) {
      std::snprintf(line, sizeof line, "GROUP(NEXT, S%02d)\r\n", s);
      control += line;
    }
  }
  WriteHostFile("LOCATE.CFG", control);
  std::string lst = "Symbol Table\r\n";
  for (int n = 0; n < 50000; ++n) {
    if (n % 50 == 0) lst += "\fTurbo Assembler\r\nSymbol Table\r\n\r\nSymbol Name  Type  Value\r\n";
    std::snprintf(line, sizeof line, "VAR%05d\t\t\t  Byte\t S%02d:%04X\r\n", n, n % kSegs,
                  n % 16384);
    lst += line;
  }
  WriteHostFile("BIG.LST", lst + "\r\nGroups & Segments\r\n");
}

// A run of the binary on LOCATE.CFG in the current directory.
pid_t StartLocate() {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  return StartChild({std::string(build ? build : "build") + "/locater/segloc", "@LOCATE"});
}

TEST(Binary, SignalLeavesThePreviousOutputs) {
  if (std::getenv("KORVET_BUILD_DIR") == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(WriteLargeCase());
  int status = WaitChild(StartLocate());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::map<std::string, std::string> before = Files();
  ASSERT_EQ(before.at("OUT3.BIN").size(), 262144u);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    bool interrupted = false;
    // Once it writes its second image, the relocation files, the first
    // image and the listing are pending too.
    for (int attempt = 0; attempt < 10 && !interrupted; ++attempt)
      interrupted = InterruptWhenWriting(StartLocate(), "OUT1.BIN~", sig, &status);
    ASSERT_TRUE(interrupted) << "every run ended before it could be interrupted";
    // Ended by the signal, as a shell expects; nothing changed, nothing left.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(Files() == before);
  }
}

}  // namespace
}  // namespace segloc
