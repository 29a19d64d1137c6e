#include "debugger/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/trace.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"
#include "dos/tests/pty_pair.h"
#include "dos/tests/temp_dir.h"
#include "protocol/tests/golden_frames.h"

namespace pelikan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FakeLine;

Bytes Header(std::uint8_t type) {
  return {0xFF, 0xF9, 0x00, 0xA5, type};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    for (std::uint8_t b : p) all.push_back(b);
  return all;
}

Bytes StatusReply(const Bytes& six, std::uint8_t checksum) {
  return Cat({Header(kStatusFrame), six, {checksum}});
}

const Bytes kGoodStatus = StatusReply({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}, 0x4D);
const Bytes kBadStatus = StatusReply({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}, 0x4C);

Bytes Sent(const Frame& f) {
  return Bytes(f.abByte.begin(), f.abByte.begin() + f.wLength);
}

TEST(LinkSettings, KeysGiveTheInitialisationByte) {
  struct Case {
    const char *com, *baud, *parity, *stop;
    std::uint16_t port;
    std::uint8_t init;
  } cases[] = {
      {"COM1", "2400", "", "", 0, 0xA3},     // the defaults: 5 × 32 + 3
      {"COM2", "9600", "0", "1", 1, 0xE3},   //
      {"COM1", "1200", "1", "2", 0, 0x8F},   // 4 × 32 + 8 + 4 + 3
      {"COM2", "4800", "2", "1", 1, 0xDB},   // 6 × 32 + 24 + 3
      {"COM1", "19200", "", "", 0, 0x83},    // only the first character: 1200
      {"COM3", "38400", "7", "x", 0, 0xA3},  // outside the table: the defaults
      {"", "", "", "", 0, 0xA3},             // empty keys
      {"COM", "2", "2", "2", 0, 0xBF},       // a short port key
      {"com2", "9", "1", "2", 1, 0xEF},      //
  };
  for (const Case& c : cases) {
    const SerialSettings s = fSerialSettings(c.com, c.baud, c.parity, c.stop);
    EXPECT_EQ(s.wPort, c.port) << c.com;
    EXPECT_EQ(s.bInitByte, c.init) << c.com << " " << c.baud << " " << c.parity << c.stop;
  }
}

TEST(LinkFrames, RequestsAreTheBytesOfTheProtocol) {
  const std::uint16_t watch[] = {0x1234, 0x0010};
  const std::uint16_t mech[] = {0x0100, 0x0203};
  struct Case {
    const char* name;
    Frame frame;
    Bytes bytes;
  } cases[] = {
      {"SetBreak(105)",
       fBreakRequest(105, kBreakSet),
       {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x07}},
      {"ClearBreak(105)",
       fBreakRequest(105, kBreakClear),
       {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x00, 0x06}},
      {"watch 1234h 0010h",
       fWatchRequest(2, watch),
       {0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x02, 0x34, 0x12, 0x10, 0x00, 0x58}},
      {"empty watch list", fWatchRequest(0, watch), {0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00, 0x00}},
      {"write",
       fWriteRequest(0x1234, 0x5A, 0xFF),
       {0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x34, 0x12, 0x5A, 0xFF, 0x9F}},
      {"run", fRunRequest(), {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x02, 0x02}},
      {"clear all",
       fClearAllRequest(),
       {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
      {"mech",
       fMechRequest(2, mech),
       {0xFF, 0xF9, 0x00, 0xA5, 0x04, 0x02, 0x00, 0x01, 0x03, 0x02, 0x08}},
      {"break 123456",
       fBreakRequest(123456, kBreakSet),
       {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x56, 0x34, 0x12, 0x01, 0x9D}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sent(c.frame), c.bytes) << c.name;

  // Lists beyond their limit are cut.
  std::uint16_t many[20] = {};
  EXPECT_EQ(fWatchRequest(20, many).abByte[5], MAX_WATCH);
  EXPECT_EQ(fMechRequest(20, many).abByte[5], MAX_MECH);
}

// The link against a scripted line, on the virtual clock: a silent line costs
// no real time.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetState(); }
  void TearDown() override { ResetState(); }
  int Bells() { return dos::ActiveScreen().BellCount(); }
  void Watch(std::initializer_list<std::uint16_t> addresses) {
    g.watch.WatchCount = 0;
    for (std::uint16_t a : addresses) g.watch.WatchList[g.watch.WatchCount++].wAddress = a;
  }
  // The right end of the title row, where the link's indicator stands.
  std::string TitleEnd() {
    std::string row;
    for (int x = 81 - static_cast<int>(kLinkSilentText.size()); x <= 80; ++x)
      row += static_cast<char>(dos::ReadScreenCell(x, 1).ch);
    return row;
  }

  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
};

// The shared golden frames from PELIKAN's side: it builds every request
// there and reads every reply as its reception rules read them.
TEST_F(LinkTest, GoldenFramesAreSentAndRead) {
  int iUsed = 0;
  for (const protocol::testing::GoldenFrame& gf : protocol::testing::ReadGoldenFrames()) {
    SCOPED_TRACE(gf.Where());
    ResetState();
    FakeLine line;
    dos::ScopedSerialService use(line);
    InitLink("COM1", "2400", "", "");
    const std::string& k = gf.sKind;
    const int bellsBefore = Bells();
    if (k == "watch-request" || k == "mech-request") {
      const std::vector<std::uint16_t> aw = gf.HexWords();
      const int n = static_cast<int>(aw.size());
      EXPECT_EQ(
          Sent(k == "watch-request" ? fWatchRequest(n, aw.data()) : fMechRequest(n, aw.data())),
          gf.abByte);
      if (k == "watch-request") {
        g.watch.WatchCount = n;
        for (int i = 0; i < n; ++i) g.watch.WatchList[static_cast<std::size_t>(i)].wAddress = aw[i];
        SendWatchRequest();
        EXPECT_EQ(line.sent, gf.abByte);
        EXPECT_EQ(Link().LastWatchChecksum, gf.abByte.back());
      }
    } else if (k == "write-request") {
      EXPECT_EQ(Sent(fWriteRequest(static_cast<std::uint16_t>(gf.Hex(0)),
                                   static_cast<std::uint8_t>(gf.Hex(1)),
                                   static_cast<std::uint8_t>(gf.Hex(2)))),
                gf.abByte);
    } else if (k == "break-set" || k == "break-clear") {
      EXPECT_EQ(Sent(fBreakRequest(gf.Dec(0), k == "break-set" ? kBreakSet : kBreakClear)),
                gf.abByte);
    } else if (k == "run" || k == "clear-all") {
      EXPECT_EQ(Sent(k == "run" ? fRunRequest() : fClearAllRequest()), gf.abByte);
    } else if (k == "status-reply") {
      line.Feed(gf.abByte);
      EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
      EXPECT_EQ(StatusStopLine(StatusBytes{Link().StatusRecord}), gf.Dec(0));
      EXPECT_EQ(fStatusRlo(), gf.Dec(1) != 0);
      EXPECT_EQ(fStatusDr(), gf.Dec(2));
      EXPECT_EQ(Bells(), bellsBefore);
    } else if (k == "status-reply-bad") {
      // Two beeps, and the next pass finds the line silent.
      line.Feed(gf.abByte);
      EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
      EXPECT_EQ(Bells(), bellsBefore + 2);
    } else if (k == "watch-reply") {
      const std::size_t n = gf.asArg.size() - 1;
      g.watch.WatchCount = static_cast<int>(n);
      Link().LastWatchChecksum = static_cast<std::uint8_t>(gf.Hex(0));
      line.Feed(gf.abByte);
      EXPECT_EQ(PrijemDatZPC(kWatchFrame), Reception::kDone);
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(g.watch.WatchList[i].bValue, gf.Hex(i + 1));
      EXPECT_EQ(line.Pending(), 0u);
    } else if (k == "mech-reply") {
      const std::vector<std::uint16_t> aw = gf.HexWords();
      Link().LastMechCount = static_cast<std::uint8_t>(aw.size());
      line.Feed(gf.abByte);
      EXPECT_EQ(PrijemDatZPC(kMechFrame), Reception::kDone);
      EXPECT_EQ(std::vector<std::uint16_t>(Link().awMechLine.begin(),
                                           Link().awMechLine.begin() + Link().bMechLines),
                aw);
      EXPECT_EQ(line.Pending(), 0u);
    } else if (k == "no-header") {
      // Not seen behind the stray FF; without it, the reply the line names.
      line.Feed(gf.abByte);
      EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
      line.Feed(Bytes(gf.abByte.begin() + 1, gf.abByte.end()));
      EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
      EXPECT_EQ(StatusStopLine(StatusBytes{Link().StatusRecord}), gf.Dec(0));
      EXPECT_EQ(fStatusRlo(), gf.Dec(1) != 0);
      EXPECT_EQ(fStatusDr(), gf.Dec(2));
    } else {
      ADD_FAILURE() << "unknown kind";
    }
    ++iUsed;
  }
  EXPECT_GE(iUsed, 20);
}

TEST_F(LinkTest, SendingGoesToThePortOfTheSettings) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  EXPECT_TRUE(InitLink("COM2", "9600", "", ""));
  EXPECT_EQ(line.initByte, 0xE3);
  EXPECT_EQ(line.lastPort, 1);
  SetBreak(105);
  WriteSignalBit(0x0042, 3, true);
  WriteSignalBit(0x0042, 1, false);
  WriteMemoryByte(0x0042, 0x12, 0xFF);
  EXPECT_EQ(line.sent, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x07,  //
                              0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0xFF, 0x04, 0x45,  //
                              0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0x00, 0x01, 0x43,  //
                              0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0x12, 0xFF, 0x53}));
  EXPECT_EQ(line.lastPort, 1);
}

TEST_F(LinkTest, StatusReplyIsAcceptedOrRepeatedWithTwoBeeps) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  Link().ExecState = true;
  line.Feed(kGoodStatus);
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  EXPECT_EQ(fStopLineBcd(), 0x0201);
  EXPECT_TRUE(fStatusRlo());
  EXPECT_EQ(fStatusDr(), 10);
  EXPECT_FALSE(Link().ExecState);
  EXPECT_EQ(Bells(), 0);

  // A wrong checksum: two beeps, and the next pass takes the good frame.
  Link().ExecState = true;
  line.Feed(Cat({kBadStatus, kGoodStatus}));
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  EXPECT_EQ(Bells(), 2);
  EXPECT_FALSE(Link().ExecState);
  EXPECT_EQ(line.Pending(), 0u);
}

TEST_F(LinkTest, TenOtherFramesMeanTheProgramRuns) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  Watch({0x1234});
  SendWatchRequest();
  line.Feed(kGoodStatus);
  ASSERT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  const auto before = Link().StatusRecord;

  const Bytes watchReply = Cat({Header(kWatchFrame), {0x77, Link().LastWatchChecksum}});
  for (int i = 0; i < 10; ++i) line.Feed(watchReply);
  line.Feed(kGoodStatus);  // an eleventh frame is not looked at
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kOtherFrames);
  EXPECT_TRUE(Link().ExecState);
  EXPECT_EQ(Link().StatusRecord, before);
  // The tenth frame's value and final byte are left for the next wait to pass over.
  EXPECT_EQ(line.Pending(), 2 + kGoodStatus.size());
}

TEST_F(LinkTest, WatchRepliesFillTheValuesAndCheckTheFinalByte) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  Watch({0x1234, 0x0010});
  SendWatchRequest();
  EXPECT_EQ(line.sent, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x02, 0x34, 0x12, 0x10, 0x00, 0x58}));
  EXPECT_EQ(Link().LastWatchChecksum, 0x58);
  // A reply of an older request (another final byte), then the right one.
  line.Feed(
      Cat({Header(kWatchFrame), {0x11, 0x22, 0x57}, Header(kWatchFrame), {0xAB, 0xCD, 0x58}}));
  EXPECT_EQ(PrijemDatZPC(kWatchFrame), Reception::kDone);
  EXPECT_EQ(g.watch.WatchList[0].bValue, 0xAB);
  EXPECT_EQ(g.watch.WatchList[1].bValue, 0xCD);
  EXPECT_TRUE(g.watch.WatchList[1].lReceived);
  EXPECT_FALSE(g.watch.WatchList[2].lReceived);
  EXPECT_FALSE(Link().ExecState);
}

TEST_F(LinkTest, MechReplyWithAnotherCountHasNoEntries) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  const std::uint16_t mech[] = {0x0100, 0x0203};
  SendMechRequest(2, mech);
  EXPECT_EQ(Link().LastMechCount, 2);
  line.Feed(Cat({Header(kMechFrame), {0x02, 0x34, 0x12, 0x01, 0x00, 0x99}}));
  EXPECT_EQ(PrijemDatZPC(kMechFrame), Reception::kDone);
  EXPECT_EQ(Link().bMechLines, 2);
  EXPECT_EQ(Link().awMechLine[0], 0x1234);
  EXPECT_EQ(Link().awMechLine[1], 0x0001);

  // Count 3 against 2: no entries; the byte after the count is taken as the
  // final byte, the rest is passed over on the way to the next header.
  line.Feed(Cat({Header(kMechFrame), {0x03, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x00}}));
  EXPECT_EQ(PrijemDatZPC(kMechFrame), Reception::kDone);
  EXPECT_EQ(Link().bMechLines, 0);
  EXPECT_EQ(line.Pending(), 6u);
  line.Feed(Cat({Header(kMechFrame), {0x02, 0x05, 0x00, 0x06, 0x00, 0x00}}));
  EXPECT_EQ(PrijemDatZPC(kMechFrame), Reception::kDone);
  EXPECT_EQ(Link().bMechLines, 2);
  EXPECT_EQ(Link().awMechLine[1], 0x0006);
}

TEST_F(LinkTest, HeaderRestartsAfterAMismatchWithoutTryingItAsFF) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  // FF FF F9 00 A5: not a header, so this status is never seen.
  line.Feed(Cat({{0xFF}, Bytes(kGoodStatus.begin(), kGoodStatus.end())}));
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
  // Junk of every kind before a header is passed over.
  line.Feed(Cat({{0x00, 0xFF, 0xF9, 0x00, 0x00, 0xA5, 0xFF, 0xF9, 0xA5, 0x13}, kGoodStatus}));
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  EXPECT_EQ(fStatusDr(), 10);
}

TEST_F(LinkTest, SilentLineChangesNothingAndIsShownUntilAFrameComes) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  line.Feed(kGoodStatus);
  ASSERT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  Link().ExecState = true;
  const auto record = Link().StatusRecord;
  dos::GotoXY(5, 7);

  const std::uint64_t start = dos::MonotonicMs();
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
  EXPECT_EQ(dos::MonotonicMs() - start, DIFOLT_LINK_TIMEOUT_MS);
  EXPECT_TRUE(Link().lSilent);
  EXPECT_EQ(TitleEnd(), std::string(kLinkSilentText)) << "shown in the title row";
  EXPECT_TRUE(Link().ExecState);
  EXPECT_EQ(Link().StatusRecord, record);
  EXPECT_EQ(dos::WhereX(), 5);  // nothing written at the cursor
  EXPECT_EQ(dos::WhereY(), 7);

  // A frame cut off in its middle changes nothing either.
  line.Feed(Cat({Header(kStatusFrame), {0x09, 0x09, 0x09}}));
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
  EXPECT_EQ(Link().StatusRecord, record);
  EXPECT_TRUE(Link().ExecState);

  // So does a failed pass before the silence.
  line.Feed(StatusReply({9, 9, 9, 9, 9, 9}, 0));
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
  EXPECT_EQ(Link().StatusRecord, record);
  EXPECT_TRUE(Link().ExecState);

  line.Feed(kGoodStatus);
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  EXPECT_FALSE(Link().lSilent);
  EXPECT_EQ(TitleEnd(), std::string(kLinkSilentText.size(), ' '));
}

TEST_F(LinkTest, TenFailedPassesWriteTheMessageAtTheCursor) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  for (int i = 0; i < 10; ++i) line.Feed(kBadStatus);
  line.Feed(kGoodStatus);
  dos::GotoXY(1, 3);
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kFailed);
  EXPECT_EQ(Bells(), 20);
  EXPECT_EQ(dos::WhereY(), 4);
  std::string row;
  for (int x = 1; x <= 32; ++x) row += static_cast<char>(dos::ReadScreenCell(x, 3).ch);
  EXPECT_EQ(row, "Chyba komunikace: PrijemDatZPC()");
  // The failed pass's bytes stay in the mirrored data.
  EXPECT_EQ(fStopLineBcd(), 0x0201);
  EXPECT_EQ(line.Pending(), kGoodStatus.size());
}

// A receive that brings no byte is not a byte: with empty answers between
// every byte (an empty SERLINK ring, or the host's time-out), the frames read
// as on a line that always has the next byte ready.
TEST_F(LinkTest, ReceivesWithoutAByteAreAskedAgain) {
  for (FakeLine::Empty empty : {FakeLine::Empty::kSerlink, FakeLine::Empty::kHostTimeout}) {
    ResetState();
    FakeLine line(empty, /*gaps=*/3);
    dos::ScopedSerialService use(line);
    InitLink("COM1", "2400", "", "");
    const std::uint16_t mech[] = {0x0100, 0x0203};
    SendMechRequest(2, mech);
    line.Feed(Cat({{0x13}, Header(kMechFrame), {0x02, 0x34, 0x12, 0x00, 0x01, 0x99}}));
    line.Feed(kGoodStatus);
    EXPECT_EQ(PrijemDatZPC(kMechFrame), Reception::kDone);
    EXPECT_EQ(Link().bMechLines, 2);
    EXPECT_EQ(Link().awMechLine[0], 0x1234);
    EXPECT_EQ(Link().awMechLine[1], 0x0100);
    EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
    EXPECT_EQ(fStatusDr(), 10);
    EXPECT_GT(line.emptyAnswers, 40);
  }
}

TEST_F(LinkTest, TimeLimitSettingIsCheckedAndTold) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  for (const char* bad : {"", "0", "-5", "12x", "3600001", "99999999999999999999"}) {
    dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", bad);
    ResetState();
    InitLink("COM1", "2400", "", "");
    EXPECT_EQ(Link().wTimeoutMs, DIFOLT_LINK_TIMEOUT_MS) << bad;
    EXPECT_NE(Link().sSettingError.find("KORVET_LINK_TIMEOUT_MS=" + std::string(bad) + ":"),
              std::string::npos)
        << bad;
  }
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "3600000");
  ResetState();
  InitLink("COM1", "2400", "", "");
  EXPECT_EQ(Link().wTimeoutMs, 3600000u);
  EXPECT_EQ(Link().sSettingError, "");
}

TEST_F(LinkTest, TraceShowsEveryByteWithItsTime) {
  dos::testing::TempDir tmp;
  dos::testing::ScopedEnv trace("KORVET_LINK_TRACE", tmp.path() + "/line.trc");
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "250");
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  EXPECT_EQ(Link().wTimeoutMs, 250u);
  EXPECT_EQ(Link().sSettingError, "");
  SetBreak(105);
  line.Feed(Cat({{0x13}, kBadStatus, kGoodStatus}));
  PrijemDatZPC(kStatusFrame);
  PrijemDatZPC(kStatusFrame);
  PrijemDatZPC(kStatusFrame);  // still silent: not noted again
  ResetLink();

  std::ifstream in(tmp.path() + "/line.trc");
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  ASSERT_EQ(lines.size(), 6u);
  // Each line opens with the time of day, HH:MM:SS.mmm.
  for (const std::string& s : lines) {
    ASSERT_GE(s.size(), 13u) << s;
    EXPECT_EQ(s[2], ':') << s;
    EXPECT_EQ(s[8], '.') << s;
    EXPECT_EQ(s[12], ' ') << s;
  }
  EXPECT_EQ(lines[0].substr(13), "-- COM1 inicializace A3 -> AX 6000");
  EXPECT_EQ(lines[1].substr(13), "TX FF F9 00 A5 03 05 01 00 01 07");
  EXPECT_EQ(lines[2].substr(13), "RX 13 FF F9 00 A5 03 01 02 00 40 0A 00 4C");
  EXPECT_EQ(lines[3].substr(13), "-- stav: kontrolni soucet 4C, ocekavan 4D");
  EXPECT_EQ(lines[4].substr(13), "RX FF F9 00 A5 03 01 02 00 40 0A 00 4D");
  EXPECT_EQ(lines[5].substr(13), "-- linka mlci 250 ms");
}

// ---- over a real pseudo-terminal -----------------------------------------------

class LinkPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    ResetState();
  }
  void TearDown() override {
    if (feeder_.joinable()) feeder_.join();
    ResetState();
    dos::CloseSerialPorts();
  }
  // Plays the bytes on the line one at a time, each after a pause.
  void FeedSlowly(Bytes bytes, int pauseMs) {
    feeder_ = std::thread([this, bytes, pauseMs] {
      for (std::uint8_t b : bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pty_.Send({b});
      }
    });
  }
  dos::testing::PtyPair pty_;
  dos::testing::TempDir tmp_;
  dos::testing::ScopedEnv xdg_{"XDG_RUNTIME_DIR", tmp_.path()};
  dos::testing::ScopedEnv com_{"KORVET_COM1", pty_.path()};
  dos::ScopedHeadlessScreen screen_;
  std::thread feeder_;
};

TEST_F(LinkPtyTest, InitialisesTheTtyAndSendsFrames) {
  ASSERT_TRUE(InitLink("COM1", "9600", "", "2")) << Link().sPortError;
  termios t = pty_.SlaveSettings();
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  SetBreak(105);
  ClearAllBreaks();
  EXPECT_EQ(pty_.Receive(20), (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x07,  //
                                     0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
}

TEST_F(LinkPtyTest, FramesInSingleDelayedBytesWithJunkAndABadChecksum) {
  ASSERT_TRUE(InitLink("COM1", "9600", "", "")) << Link().sPortError;
  FeedSlowly(Cat({{0x00, 0x13, 0xF9}, kBadStatus, {0x55, 0xAA}, kGoodStatus}), 3);
  EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kDone);
  EXPECT_EQ(fStopLineBcd(), 0x0201);
  EXPECT_EQ(dos::ActiveScreen().BellCount(), 2);
  EXPECT_FALSE(Link().lSilent);
}

TEST_F(LinkPtyTest, SilentLineGivesUpAtTheTimeLimit) {
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "300");
  ASSERT_TRUE(InitLink("COM1", "9600", "", "")) << Link().sPortError;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PrijemDatZPC(kWatchFrame), Reception::kSilent);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 295);
  EXPECT_LT(ms, 800);
  EXPECT_TRUE(Link().lSilent);
}

// A line that takes nothing (nobody reads the other end, the tty's buffer
// fills): a frame is given up after the time limit, not after it per byte.
TEST_F(LinkPtyTest, BlockedLineHoldsAFrameNoLongerThanTheTimeLimit) {
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "200");
  dos::testing::ScopedEnv trace("KORVET_LINK_TRACE", tmp_.path() + "/line.trc");
  ASSERT_TRUE(InitLink("COM1", "9600", "", "")) << Link().sPortError;
  long slow = -1;
  for (int i = 0; i < 200000 && slow < 0; ++i) {
    const auto start = std::chrono::steady_clock::now();
    WriteMemoryByte(0x0042, 0x12, 0xFF);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (ms >= 150) slow = ms;
  }
  ASSERT_GE(slow, 150) << "the line never filled";
  EXPECT_LT(slow, 700);
  ResetState();
  std::ifstream in(tmp_.path() + "/line.trc");
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("-- vysilani: cas vyprsel"), std::string::npos);
}

TEST_F(LinkPtyTest, BusyOrMissingDeviceIsReportedNotAwaited) {
  {
    int other = ::open(pty_.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(InitLink("COM1", "2400", "", ""));
    EXPECT_NE(Link().sPortError.find(pty_.path()), std::string::npos) << Link().sPortError;
    EXPECT_NE(Link().sPortError.find("KORVET_COM1"), std::string::npos) << Link().sPortError;
    dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "100");
    InitLink("COM1", "2400", "", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PrijemDatZPC(kStatusFrame), Reception::kSilent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    ::close(other);
  }
  ResetLink();
  dos::CloseSerialPorts();
  dos::testing::ScopedEnv missing("KORVET_COM2", tmp_.path() + "/ttyGONE");
  EXPECT_FALSE(InitLink("COM2", "2400", "", ""));
  EXPECT_NE(Link().sPortError.find(tmp_.path() + "/ttyGONE"), std::string::npos);
  EXPECT_NE(Link().sPortError.find("KORVET_COM2"), std::string::npos);
}

}  // namespace
}  // namespace pelikan
