#include "debugger/watch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "debugger/controller.h"
#include "debugger/pelikan.h"
#include "debugger/project.h"
#include "debugger/tests/screen_golden.h"
#include "debugger/trace.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// The address lines of a file: low byte, CR LF, high byte, CR LF per slot.
std::string AddressLines(std::initializer_list<std::uint16_t> used) {
  std::string bytes;
  std::size_t n = 0;
  for (std::uint16_t a : used) {
    bytes += std::string(1, static_cast<char>(a & 0xFF)) + "\r\n" +
             std::string(1, static_cast<char>(a >> 8)) + "\r\n";
    ++n;
  }
  for (; n < MAX_WATCH; ++n) bytes += "\xFF\r\n\xFF\r\n";
  return bytes;
}

TEST(WatchFile, ThreeSlotsGiveTenTextLinesAndTwentyByteLines) {
  TempDir tmp;
  WatchState w;
  ASSERT_TRUE(AddWatch(w, 4, "IN1: DFM A,B,C,D,E,F,G,H", 0x0042));
  ASSERT_TRUE(AddWatch(w, 7, "T1: DS 1", 0x0100));
  ASSERT_TRUE(AddWatch(w, 9, "C1: DS 2", 0x1234));
  ASSERT_EQ(WriteWatchFile("LIST.PLK", w), 0);
  std::string expected = "IN1: DFM A,B,C,D,E,F,G,H\r\nT1: DS 1\r\nC1: DS 2\r\n" +
                         std::string("\r\n\r\n\r\n\r\n\r\n\r\n\r\n") +
                         AddressLines({0x0042, 0x0100, 0x1234});
  EXPECT_EQ(ReadHostFile(tmp.path() + "/LIST.PLK"), expected);
}

// A save that cannot be written whole (here: the file size limit) leaves
// the list that was there, and no temporary beside it.
TEST(WatchFile, FailedSaveKeepsTheOldList) {
  TempDir tmp;
  const std::string old = "OLD: DS 1\r\n";
  WriteHostFile(tmp.path() + "/LIST.PLK", old);
  WatchState w;
  for (int i = 0; i < MAX_WATCH; ++i) {
    ASSERT_TRUE(AddWatch(w, i + 1, "VARIABLE_" + std::to_string(i) + ": DS 2", 0x0100 + i));
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int rc = WriteWatchFile("LIST.PLK", w);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(ReadHostFile(tmp.path() + "/LIST.PLK"), old);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
    ++files;
    EXPECT_EQ(e.path().filename(), "LIST.PLK");
  }
  EXPECT_EQ(files, 1);
}

TEST(WatchFile, RawAddressBytesRoundTripAndOldFilesLoad) {
  TempDir tmp;
  // Addresses whose bytes a text reader would take for line ends or the end
  // of the file.
  WatchState w;
  const std::uint16_t addresses[] = {0x0A0D, 0x1A0A, 0x0D1A, 0x0A0A, 0x1A1A};
  for (std::uint16_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(AddWatch(w, i + 1, "V" + std::to_string(i) + ": DS 1", addresses[i]));
  }
  ASSERT_EQ(WriteWatchFile("RAW.PLK", w), 0);
  WatchState back;
  ASSERT_EQ(ReadWatchFile("RAW.PLK", back), 0);
  EXPECT_EQ(back.WatchCount, 5);
  for (int i = 0; i < MAX_WATCH; ++i) {
    EXPECT_EQ(back.WatchList[i].sDeclLine, w.WatchList[i].sDeclLine) << i;
    EXPECT_EQ(back.WatchList[i].wAddress, w.WatchList[i].wAddress) << i;
  }

  // A file as the DOS tool left it, read with lower-case name; bytes after
  // an address byte up to the line end are skipped.
  std::string old = "MOTOR: DFM ON,OFF,,,,,,\r\n";
  for (int i = 1; i < MAX_WATCH; ++i) old += "\r\n";
  old += std::string("\x42x\r\n\x00\r\n", 7);
  for (int i = 1; i < MAX_WATCH; ++i) old += "\xFF\r\n\xFF\r\n";
  WriteHostFile(tmp.path() + "/old.plk", old);
  ASSERT_EQ(ReadWatchFile("OLD.PLK", back), 0);
  EXPECT_EQ(back.WatchCount, 1);
  EXPECT_EQ(back.WatchList[0].wAddress, 0x0042);
  EXPECT_EQ(back.WatchList[0].sDeclLine, "MOTOR: DFM ON,OFF,,,,,,");
  EXPECT_EQ(back.WatchList[1].wAddress, kFreeAddress);
}

TEST(WatchFile, ShortMissingAndEmptyFiles) {
  TempDir tmp;
  WatchState w;
  WriteHostFile(tmp.path() + "/SHORT.PLK", "A: DS 1\r\n\r\n");
  ASSERT_EQ(ReadWatchFile("SHORT.PLK", w), 0);
  EXPECT_EQ(w.WatchCount, 0);
  for (const WatchSlot& s : w.WatchList) EXPECT_EQ(s.wAddress, kFreeAddress);
  EXPECT_EQ(ReadWatchFile("NONE.PLK", w), 2);
  EXPECT_EQ(w.WatchCount, 0);
}

TEST(WatchList, RemovingTheFirstOfThreeMovesTheOthersUp) {
  TempDir tmp;
  WatchState w;
  AddWatch(w, 4, "A: DS 1", 0x10);
  AddWatch(w, 5, "B: DS 1", 0x11);
  AddWatch(w, 6, "C: DS 1", 0x12);
  RemoveWatch(w, 4, "A: DS 1", 0x10);
  EXPECT_EQ(w.WatchCount, 2);
  EXPECT_FALSE(IsMarked(w, 4));
  EXPECT_TRUE(IsMarked(w, 5));
  EXPECT_EQ(w.WatchList[0].sDeclLine, "B: DS 1");
  EXPECT_EQ(w.WatchList[0].wAddress, 0x11);
  EXPECT_EQ(w.WatchList[1].sDeclLine, "C: DS 1");
  EXPECT_EQ(w.WatchList[1].wAddress, 0x12);
  EXPECT_EQ(w.WatchList[2].sDeclLine, "");
  EXPECT_EQ(w.WatchList[2].wAddress, kFreeAddress);
  ASSERT_EQ(WriteWatchFile("TWO.PLK", w), 0);
  EXPECT_EQ(ReadHostFile(tmp.path() + "/TWO.PLK"),
            "B: DS 1\r\nC: DS 1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + AddressLines({0x11, 0x12}));
}

TEST(WatchList, TheEleventhIsRefused) {
  WatchState w;
  for (std::uint16_t i = 1; i <= MAX_WATCH; ++i) EXPECT_TRUE(AddWatch(w, i, "X: DS 1", i));
  EXPECT_FALSE(AddWatch(w, 11, "Y: DS 1", 11));
  EXPECT_EQ(w.WatchCount, MAX_WATCH);
  EXPECT_FALSE(IsMarked(w, 11));
}

TEST(WatchList, DeclarationLinesForDisplay) {
  struct Case {
    const char* line;
    const char* name;
    int bits;
    const char* bit0;
    const char* bit7;
  };
  const Case cases[] = {
      {"IN1: DFM A,B,C,D,E,F,G,H", "IN1", 8, "A", "H"},
      {"FLAGS: DFM B0,B1,B2,B3,B4,B5,B6,B7,B8,B9", "FLAGS", 8, "B0", "B7"},  // only eight shown
      {"MOTORSTATE: DS 1", "MOTORSTA", 0, "", ""},  // ten characters: eight
      {"vstup1:\t\tdfm\tnouz_ok,hydr_tlak_vysoky,,,,,,x ; comment", "VSTUP1", 8, "NOUZ_OK", "X"},
      {"NOCOLON DS 1", "NOCOLONDS1", 0, "", ""},
  };
  for (const Case& c : cases) {
    WatchLabels l = ParseWatchDeclaration(c.line);
    EXPECT_EQ(l.sName, std::string(c.name).substr(0, 8)) << c.line;
    EXPECT_EQ(l.wBits, c.bits) << c.line;
    if (c.bits > 0) {
      EXPECT_EQ(l.asBits[0], c.bit0) << c.line;
      EXPECT_EQ(l.asBits[7], c.bit7) << c.line;
    }
  }
  EXPECT_EQ(ParseWatchDeclaration("A: DFM X,HYDR_TLAK_VYSOKY").asBits[1], "HYDR_TLA");
  EXPECT_EQ(WatchVariableName("\tmotor : DFM A,B"), "MOTOR");
  EXPECT_EQ(WatchVariableName("no colon"), "");
}

TEST(WatchList, SlotsWhoseAddressChangedSinceTheListWasSaved) {
  WatchState w;
  AddWatch(w, 1, "A: DS 1", 0x0010);
  AddWatch(w, 2, "B: DS 1", 0x0011);
  AddWatch(w, 3, "GONE: DS 1", 0x0012);
  auto lookup = [](const std::string& name) -> long {
    if (name == "A") return 0x0010;
    if (name == "B") return 0x0020;
    return -1;
  };
  EXPECT_EQ(ChangedWatchSlots(w, lookup), (std::vector<int>{2, 3}));
}

TEST(WatchWindow, NamesBitBoxesAndValues) {
  dos::ScopedHeadlessScreen screen;
  ResetState();
  ScreenStart();
  WatchState w;
  AddWatch(w, 1, "IN1: DFM A,B,C,D,E,F,G,H", 0x42);
  w.WatchList[0].bValue = 0x41;
  w.WatchList[0].lReceived = true;
  DrawWatchWindow(w, 1);
  ShowWatchValues(w, 1);
  auto text = [](int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(dos::ReadScreenCell(col + i, row).ch);
    return s;
  };
  EXPECT_EQ(text(1, 3, 8), "IN1     ");
  EXPECT_EQ(dos::ReadScreenCell(1, 3).attr, dos::MakeAttr(dos::kWhite, g.colors.bNameBack));
  EXPECT_EQ(text(10, 3, 8), "A       ");
  EXPECT_EQ(text(73, 3, 8), "H       ");
  EXPECT_EQ(dos::ReadScreenCell(10, 3).attr, dos::MakeAttr(dos::kWhite, g.colors.bBitBack));
  EXPECT_EQ(text(2, 4, 3), "41H");
  EXPECT_EQ(text(6, 4, 3), "65 ");
  EXPECT_EQ(text(10, 4, 3), " 1 ");  // bit 0 of 41h
  EXPECT_EQ(text(19, 4, 3), " 0 ");  // bit 1
  EXPECT_EQ(text(64, 4, 3), " 1 ");  // bit 6
  EXPECT_EQ(dos::ReadScreenCell(2, 4).attr, kAttrWhiteOnBlack);

  // A silent line: the values stay, in the stale colour; a slot that never
  // got a value shows "?".
  AddWatch(w, 2, "T1: DS 1", 0x43);
  ShowWatchValues(w, 2, true);
  EXPECT_EQ(text(2, 4, 3), "41H");
  EXPECT_NE(dos::ReadScreenCell(2, 4).attr, kAttrWhiteOnBlack);
  EXPECT_EQ(text(2, 6, 3), " ?H");
  EXPECT_EQ(text(10, 6, 3), " ? ");
}

// The menu's functions on a small project: the declaration extract and the
// reduced map in a temporary directory, keys from a script.
class WatchMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    ScreenStart();
    ClearWorkArea();
    g.cfg.asConfigSlot[kMapFileName] = "RAV_EVO.MP2";
    g.cfg.asConfigSlot[kWatchSaveName] = "NEW.PLK";
    g.cfg.asConfigSlot[kWatchLoadName] = "LIST.PLK";
    WriteHostFile(dir_.path() + "/$$$I_O_",
                  "; inputs\r\nIN1:\tDFM\tA,B,C,D,E,F,G,H\r\nT1:\tDS\t1\r\n"
                  "NOTINMAP:\tDS\t1\r\nC1:\tDS\t2\r\n");
    WriteHostFile(dir_.path() + "/RAV_EVO.MP_", "0042 IN1 \r\n0100 T1 \r\n0102 C1 \r\n");
  }
  TempDir dir_;
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
  testing::ShotRecorder recorder_;
};

const std::string kUp = dos::ExtendedKey(dos::kScanUp);
const std::string kDown = dos::ExtendedKey(dos::kScanDown);
const std::string kIns = dos::ExtendedKey(dos::kScanIns);

TEST_F(WatchMenuTest, BuildMarksUnmarksRefusesAndSaves) {
  // Line 2 (IN1) and 3 (T1) marked, 4 is not in the map (a key for its box),
  // 5 (C1) marked, back up to 3 and T1 unmarked again; Enter saves under the
  // offered name, which is free, so no key is asked for.
  keys_.Add(kDown + kIns + kIns + kIns + "x" + kDown + kIns + kUp + kUp + kIns + "\r");
  pBuildWatchList(g.watch, g.cfg);
  EXPECT_EQ(keys_.Left(), 0u);
  EXPECT_TRUE(g.watch.WatchValid);
  EXPECT_EQ(g.watch.WatchCount, 2);
  EXPECT_EQ(ReadHostFile(dir_.path() + "/NEW.PLK"),
            "IN1:\tDFM\tA,B,C,D,E,F,G,H\r\nC1:\tDS\t2\r\n" +
                std::string("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n") + AddressLines({0x0042, 0x0102}));
  // The screen before Enter: IN1 and C1 marked, the cursor on line 4.
  ASSERT_FALSE(testing::Shots().empty());
  testing::ExpectScreen(testing::Shots().back(), "watch_build");
  const std::string& refused = testing::Shots().at(4);
  EXPECT_NE(refused.find("Nenalezena promenna: NOTINMAP"), std::string::npos);
}

TEST_F(WatchMenuTest, EnterWithoutInsertKeepsTheListAndTheFirstInsertEmptiesIt) {
  for (std::uint16_t i = 1; i <= MAX_WATCH; ++i) AddWatch(g.watch, 100 + i, "X: DS 1", i);
  g.watch.MarkedLines.fill(0);
  keys_.Add("\r");
  pBuildWatchList(g.watch, g.cfg);
  EXPECT_EQ(g.watch.WatchCount, MAX_WATCH);  // kept, and offered for saving
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/NEW.PLK"));

  std::filesystem::remove(dir_.path() + "/NEW.PLK");
  testing::Shots().clear();
  // The first Insert empties the list before it marks IN1.
  keys_.Add(kDown + kIns + "\r");
  pBuildWatchList(g.watch, g.cfg);
  EXPECT_EQ(g.watch.WatchCount, 1);
  EXPECT_EQ(g.watch.WatchList[0].wAddress, 0x0042);
}

// Without keys 03 and 04 the save is still offered: the current directory
// and the project's list name wait in the fields; Esc there saves nothing
// and keeps the list built.
TEST_F(WatchMenuTest, WithoutDirectoryAndNameKeysTheSaveIsOffered) {
  g.cfg.asConfigSlot[kWatchSaveName].clear();
  g.cfg.asConfigSlot[kProjectName] = "soustruh.";
  std::filesystem::create_directory(dir_.path() + "/elsewhere");
  keys_.Add(kDown + kIns + "\r" + "\r");
  pBuildWatchList(g.watch, g.cfg);
  EXPECT_EQ(keys_.Left(), 0u);
  ASSERT_FALSE(testing::Shots().empty());
  const std::string& offered = testing::Shots().back();
  EXPECT_NE(offered.find(" Jmeno:   SOUSTRUH.PLK"), std::string::npos) << offered;
  EXPECT_NE(offered.find(std::filesystem::current_path().filename().string()), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/SOUSTRUH.PLK"));

  std::filesystem::remove(dir_.path() + "/SOUSTRUH.PLK");
  g.cfg.asConfigSlot[kProjectName].clear();
  keys_.Add(kDown + kIns + kIns + "\r" + "\x1b");
  pBuildWatchList(g.watch, g.cfg);
  EXPECT_EQ(keys_.Left(), 0u);
  EXPECT_NE(testing::Shots().back().find(" Jmeno:   PLAKETA.PLK"), std::string::npos);
  EXPECT_TRUE(g.watch.WatchValid);
  EXPECT_EQ(g.watch.WatchCount, 2);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/PLAKETA.PLK"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/SOUSTRUH.PLK"));
}

TEST_F(WatchMenuTest, LoadReportsItsFileAndSlotsWhoseAddressMoved) {
  WatchState saved;
  AddWatch(saved, 2, "IN1:\tDFM\tA,B,C,D,E,F,G,H", 0x0042);
  AddWatch(saved, 3, "T1:\tDS\t1", 0x0200);  // the map gives 0100 now
  ASSERT_EQ(WriteWatchFile("LIST.PLK", saved), 0);
  keys_.Add("xy");  // one key for each message box
  pLoadWatchList(g.watch, g.cfg);
  EXPECT_EQ(keys_.Left(), 0u);
  EXPECT_TRUE(g.watch.WatchValid);
  EXPECT_EQ(g.watch.WatchCount, 2);
  ASSERT_EQ(testing::Shots().size(), 2u);
  EXPECT_NE(testing::Shots()[0].find("Nactena plaketa LIST.PLK"), std::string::npos);
  EXPECT_NE(testing::Shots()[1].find("zmenila u polozek 2 "), std::string::npos);

  // A file without a used slot selects no list, and a load left then keeps that.
  ASSERT_EQ(WriteWatchFile("LIST.PLK", WatchState{}), 0);
  testing::Shots().clear();
  keys_.Add("x");
  pLoadWatchList(g.watch, g.cfg);
  EXPECT_FALSE(g.watch.WatchValid);
  EXPECT_NE(testing::Shots().at(0).find("Plaketa neobsahuje zadna data"), std::string::npos);
  g.cfg.asConfigSlot[kWatchLoadName] = "NONE.PLK";
  keys_.Add("x\x1b");  // code 2 for the missing file, then Esc
  pLoadWatchList(g.watch, g.cfg);
  EXPECT_EQ(g.watch.WatchCount, 0);
}

// Esc in the load dialog, or a file that cannot be read, keeps the list
// there was; the screens that need a list say when there is none.
TEST_F(WatchMenuTest, ACancelledLoadKeepsTheListAndScreensWithoutOneSaySo) {
  WatchState saved;
  AddWatch(saved, 2, "IN1:\tDFM\tA,B,C,D,E,F,G,H", 0x0042);
  AddWatch(saved, 3, "T1:\tDS\t1", 0x0100);
  ASSERT_EQ(WriteWatchFile("LIST.PLK", saved), 0);
  keys_.Add("x");
  pLoadWatchList(g.watch, g.cfg);
  ASSERT_TRUE(g.watch.WatchValid);

  g.cfg.asConfigSlot[kWatchLoadName] = "*.PLK";
  keys_.Add(testing::kEsc + testing::kEsc);  // out of the grid, out of the fields
  pLoadWatchList(g.watch, g.cfg);
  EXPECT_EQ(keys_.Left(), 0u);
  EXPECT_TRUE(g.watch.WatchValid);
  EXPECT_EQ(g.watch.WatchCount, 2);
  EXPECT_EQ(g.watch.WatchList[1].wAddress, 0x0100);

  g.cfg.asConfigSlot[kWatchLoadName] = "LIST.PLK";
  std::filesystem::remove(dir_.path() + "/LIST.PLK");
  keys_.Add("x" + testing::kEsc);  // code 2 for the missing file, then Esc
  pLoadWatchList(g.watch, g.cfg);
  EXPECT_EQ(g.watch.WatchCount, 2);

  g.watch.WatchCount = 0;  // selected, but empty
  testing::Shots().clear();
  keys_.Add("x");
  pShowWatchStates(TheController());
  ASSERT_FALSE(testing::Shots().empty());
  EXPECT_NE(testing::Shots()[0].find("Neni zvolena zadna plaketa"), std::string::npos);
  testing::Shots().clear();
  keys_.Add("x");
  pSignals(TheController(), g.cfg);
  ASSERT_FALSE(testing::Shots().empty());
  EXPECT_NE(testing::Shots()[0].find("Neni zvolena zadna plaketa"), std::string::npos);
}

}  // namespace
}  // namespace pelikan
