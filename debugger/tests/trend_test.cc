#include "debugger/trend.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/tests/screen_golden.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"
#include "dos/tests/temp_dir.h"
#include "protocol/frames.h"

namespace pelikan {
namespace {

using dos::testing::ReadHostFile;
using dos::testing::TempDir;

// A byte, a DFM byte with two named bits, and a word's low byte.
WatchState ThreeSlots() {
  WatchState w;
  AddWatch(w, 1, "T_HYDR:\t\tDS\t1\t\t; seconds", 0x0040);
  AddWatch(w, 2, "STAV:\t\tDFM\tPORUCHA,POR_HYDR,,,,,,", 0x0041);
  AddWatch(w, 3, "C_KUSY:", 0x0072);
  w.WatchValid = true;
  return w;
}

void Set(WatchState& w, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  w.WatchList[0].bValue = a;
  w.WatchList[1].bValue = b;
  w.WatchList[2].bValue = c;
}

TEST(TrendHistory, ColumnsKeepTheRangeAndTheBitsAndMoveWithTheClock) {
  WatchState w = ThreeSlots();
  TrendHistory h;
  Set(w, 10, 0x01, 0);
  h.Add(100, w, 3);
  Set(w, 30, 0x03, 0);
  h.Add(1900, w, 3);  // the same column
  Set(w, 20, 0x02, 0);
  h.Add(2000, w, 3);  // the next
  EXPECT_EQ(h.At(0, 0).bMin, 20);
  const TrendBucket& first = h.At(0, 1);
  EXPECT_TRUE(first.lAny);
  EXPECT_EQ(first.bMin, 10);
  EXPECT_EQ(first.bMax, 30);
  EXPECT_EQ(h.At(1, 1).bOr, 0x03);
  EXPECT_EQ(h.At(1, 1).bAnd, 0x01);
  // A silent minute: the window moves on, the old columns go.
  h.Advance(2000 + 60000);
  EXPECT_FALSE(h.At(0, 0).lAny);
  EXPECT_TRUE(h.At(0, 30).lAny);
  h.Advance(2000 + 10 * 60000);
  for (int back = 0; back < kTrendColumns; ++back) EXPECT_FALSE(h.At(0, back).lAny) << back;
}

TEST(TrendTracks, NamedBitsOfADfmByteElseTheByte) {
  const std::vector<TrendTrack> tracks = TrendTracks(ThreeSlots());
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(tracks[0].sLabel, "T_HYDR");
  EXPECT_EQ(tracks[0].bit, -1);
  EXPECT_EQ(tracks[1].sLabel, "PORUCHA");
  EXPECT_EQ(tracks[1].bit, 0);
  EXPECT_EQ(tracks[2].sLabel, "POR_HYDR");
  EXPECT_EQ(tracks[2].bit, 1);
  EXPECT_EQ(tracks[3].bit, -1);
  EXPECT_EQ(TrendByteRows(tracks), 4);  // 2 bits and 2 bytes fit in 20 rows
  std::vector<TrendTrack> many(10, TrendTrack{0, -1, "X"});
  EXPECT_EQ(TrendByteRows(many), 2);  // ten bytes: 2 rows each
}

// The view of a scripted sequence: T_HYDR rising and falling, STAV's bits
// changing, C_KUSY counting, and the line silent for the last 20 s.
class TrendScreen : public ::testing::Test {
 protected:
  void Script(const TrendGlyphs& glyphs, bool paused) {
    ResetState();
    ScreenStart();
    ClearWorkArea();
    WatchState w = ThreeSlots();
    TrendHistory h;
    for (std::uint64_t ms = 0; ms <= 110000; ms += 500) {
      const int s = static_cast<int>(ms / 1000);
      const std::uint8_t hydr = static_cast<std::uint8_t>(s < 50 ? s : s < 70 ? 100 - s : 30);
      std::uint8_t stav = s >= 20 && s < 60 ? 0x01 : 0x00;
      if (s >= 40 && ms % 1000 == 0) stav |= 0x02;  // POR_HYDR flickers
      Set(w, hydr, stav, static_cast<std::uint8_t>(s / 10));
      h.Add(ms, w, 3);
    }
    h.Advance(130000);
    TrendFrame f;
    f.glyphs = &glyphs;
    f.lPaused = paused;
    f.sStatus = " Zaznam do souboru PRUBEH01.CSV: 221 radku";
    DrawTrend(TrendTracks(w), h, f);
  }
  dos::ScopedHeadlessScreen screen_;
};

TEST_F(TrendScreen, BlocksInColour) {
  Script(kBlockGlyphs, false);
  testing::ExpectScreen(testing::ScreenDump(), "trend_blocks");
}

TEST(TrendScreenMono, BlocksInMonochromeAndPaused) {
  dos::ScopedHeadlessScreen mono(dos::kVideoModeMono);
  ResetState();
  ScreenStart();
  ClearWorkArea();
  WatchState w = ThreeSlots();
  TrendHistory h;
  for (std::uint64_t ms = 0; ms <= 40000; ms += 1000) {
    Set(w, static_cast<std::uint8_t>(ms / 1000), ms % 4000 == 0 ? 0x03 : 0x00, 7);
    h.Add(ms, w, 3);
  }
  TrendFrame f;
  f.lPaused = true;
  f.sStatus = " Zaznam do souboru PRUBEH02.CSV: 41 radku";
  DrawTrend(TrendTracks(w), h, f);
  testing::ExpectScreen(testing::ScreenDump(), "trend_mono");
}

TEST_F(TrendScreen, TextGlyphsForTerminalsWithoutBlocks) {
  Script(kTextGlyphs, false);
  testing::ExpectScreen(testing::ScreenDump(), "trend_text");
  // Nothing of the plot needs a glyph beyond ASCII.
  const std::string plot = dos::ActiveScreen().Text(kTrendPlotLeft, 3, 79, 22);
  for (char c : plot) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// ---- the record ------------------------------------------------------------

TEST(TrendRecord, HeadingAndALinePerReplyCommittedAtClose) {
  TempDir dir;
  WatchState w = ThreeSlots();
  std::filesystem::path taken = dir.path() + "/PRUBEH01.CSV";
  dos::testing::WriteHostFile(taken.string(), "older record\r\n");
  TrendRecord rec;
  ASSERT_EQ(rec.Open(w, 3, 5000), 0);
  EXPECT_EQ(rec.Name(), "PRUBEH02.CSV");
  Set(w, 1, 2, 3);
  rec.Write(5000, w, 3);
  Set(w, 255, 0, 10);
  rec.Write(6250, w, 3);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/PRUBEH02.CSV"));  // whole, or not at all
  ASSERT_EQ(rec.Close(), 0);
  EXPECT_EQ(ReadHostFile(dir.path() + "/PRUBEH02.CSV"),
            "cas_s,T_HYDR,STAV,C_KUSY\r\n0.000,1,2,3\r\n1.250,255,0,10\r\n");
  EXPECT_EQ(ReadHostFile(taken.string()), "older record\r\n");
}

// A write that fails (here: the file size limit) stops the record at its
// last whole line, and that is what the file holds.
TEST(TrendRecord, AFailedWriteLeavesOnlyWholeLines) {
  TempDir dir;
  WatchState w = ThreeSlots();
  TrendRecord rec;
  ASSERT_EQ(rec.Open(w, 3, 0), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (int i = 0; i < 20; ++i) {
    Set(w, static_cast<std::uint8_t>(100 + i), 0, 0);
    rec.Write(static_cast<std::uint64_t>(i) * 1000, w, 3);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(rec.Error(), 0);
  const long lines = rec.Lines();
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 20);
  rec.Close();
  const std::string file = ReadHostFile(dir.path() + "/PRUBEH01.CSV");
  EXPECT_LE(file.size(), 100u);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  long count = 0;
  for (std::size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += 2) ++count;
  EXPECT_EQ(count, lines + 1);  // the heading and the lines it told
}

// ---- the view in SLEDOVANI STAVU ----------------------------------------------

class TrendView : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    ScreenStart();
    ClearWorkArea();
    InitLink("COM1", "2400", "", "");
    g.watch = ThreeSlots();
  }
  void TearDown() override { ResetState(); }
  // A reply of the controller to the list's request.
  void Reply(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::uint16_t addresses[] = {0x0040, 0x0041, 0x0072};
    const Frame request = fWatchRequest(3, addresses);
    const std::uint8_t sum = request.abByte[static_cast<std::size_t>(request.wLength - 1)];
    const std::uint8_t values[] = {a, b, c};
    const protocol::Frame reply = protocol::EncodeWatchReply(values, sum);
    line_.Feed(
        std::vector<std::uint8_t>(reply.abByte.begin(), reply.abByte.begin() + reply.wLength));
  }

  TempDir dir_;
  testing::FakeLine line_;
  dos::ScopedSerialService use_{line_};
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
  testing::ShotRecorder recorder_;
};

TEST_F(TrendView, GOpensItSpacePausesEnterClosesAndTheRecordHoldsEachReply) {
  Reply(5, 1, 0);  // in SLEDOVANI STAVU
  for (std::uint8_t v = 10; v < 15; ++v) Reply(v, v & 1, 1);
  // G, four more polls, pause, one, resume, Enter back, Enter out.
  keys_.Add("G" + std::string("xxx") + " " + "x" + " " + "\r" + "\r");
  pShowWatchStates(TheController());
  EXPECT_EQ(keys_.Left(), 0u);

  const std::vector<std::string>& shots = testing::Shots();
  ASSERT_EQ(shots.size(), 9u);
  EXPECT_NE(shots[0].find("Konec sledovani = ENTER" + std::string(17, ' ') + "Prubeh hodnot = G"),
            std::string::npos);
  EXPECT_NE(shots[1].find("PRUBEH HODNOT"), std::string::npos);
  EXPECT_NE(shots[1].find("Zaznam do souboru PRUBEH01.CSV"), std::string::npos);
  EXPECT_NE(shots[1].find("Konec prubehu = ENTER"), std::string::npos);
  EXPECT_EQ(shots[1].find("POZASTAVENO"), std::string::npos);
  // Paused while the key for it and the next are awaited, then live again.
  EXPECT_NE(shots[5].find("POZASTAVENO"), std::string::npos);
  EXPECT_NE(shots[6].find("POZASTAVENO"), std::string::npos);
  EXPECT_EQ(shots[7].find("POZASTAVENO"), std::string::npos);
  // Back in SLEDOVANI STAVU with its names and keys.
  EXPECT_NE(shots[8].find("Konec sledovani = ENTER"), std::string::npos);
  EXPECT_NE(shots[8].find("PORUCHA"), std::string::npos);
  EXPECT_EQ(shots[8].find("PRUBEH HODNOT"), std::string::npos);

  // Every reply the view read, paused or not, in the record.
  const std::string csv = ReadHostFile(dir_.path() + "/PRUBEH01.CSV");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "cas_s,T_HYDR,STAV,C_KUSY");
  for (int v = 10; v < 15; ++v) {
    const std::string line = "," + std::to_string(v) + "," + std::to_string(v & 1) + ",1\r\n";
    EXPECT_NE(csv.find(line), std::string::npos) << v << "\n" << csv;
  }
}

}  // namespace
}  // namespace pelikan
