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

#include "debugger/controller.h"
#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/trace.h"
#include "debugger/windows.h"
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

// FF F9 00 A5 opens frames in both directions, and the fifth byte is the type. Checksums leave
// these five bytes out.
Bytes Header(std::uint8_t type) {
  return {0xFF, 0xF9, 0x00, 0xA5, type};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    for (std::uint8_t b : p) all.push_back(b);
  return all;
}

// The checksum is passed in and not computed, so a test can build a damaged frame too. The frame
// is 5 + 6 + 1 = 12 bytes long.
Bytes StatusReply(const Bytes& six, std::uint8_t checksum) {
  return Cat({Header(kStatusFrame), six, {checksum}});
}

const Bytes kGoodStatus = StatusReply({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}, 0x4D);
const Bytes kBadStatus = StatusReply({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}, 0x4C);

Bytes Sent(const Frame& f) {
  return Bytes(f.abByte.begin(), f.abByte.begin() + f.wLength);
}

// The byte is baud code × 32 + parity + stop bits + 3, with 8 for parity key 1, 24 for key 2 and 4
// for two stop bits; 9600 gives 7 × 32 + 3 = E3. Keys fall back to their defaults one by one: the
// short port key "COM" means port 0 while the other keys in its row still count.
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
  // A WatchRequest for the addresses.
  void Watch(MonitorLink& link, std::initializer_list<std::uint16_t> addresses) {
    const std::vector<std::uint16_t> a(addresses);
    link.SendWatchRequest(static_cast<int>(a.size()), a.data());
  }
  // n characters of a row from a column, as they stand.
  static std::string Cells(int col, int row, int n) {
    std::string s;
    for (int x = col; x < col + n; ++x) s += static_cast<char>(dos::ReadScreenCell(x, row).ch);
    return s;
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
  MonitorLink link_;  // COM1, no trace
};

// The shared golden frames from PELIKAN's side: it builds every request
// there and reads every reply as its reception rules read them.
TEST_F(LinkTest, GoldenFramesAreSentAndRead) {
  int iUsed = 0;
  for (const protocol::testing::GoldenFrame& gf : protocol::testing::ReadGoldenFrames()) {
    SCOPED_TRACE(gf.Where());
    FakeLine line;
    dos::ScopedSerialService use(line);
    MonitorLink link;
    const std::string& k = gf.sKind;
    if (k == "watch-request" || k == "mech-request") {
      const std::vector<std::uint16_t> aw = gf.HexWords();
      const int n = static_cast<int>(aw.size());
      EXPECT_EQ(
          Sent(k == "watch-request" ? fWatchRequest(n, aw.data()) : fMechRequest(n, aw.data())),
          gf.abByte);
      if (k == "watch-request") {
        link.SendWatchRequest(n, aw.data());
        EXPECT_EQ(line.sent, gf.abByte);
        EXPECT_EQ(link.LastWatchChecksum(), gf.abByte.back());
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
      const Reception r = link.PrijemDatZPC(kStatusFrame);
      EXPECT_EQ(r.outcome, Outcome::kReply);
      EXPECT_EQ(StatusStopLine(StatusBytes{r.abStatus}), gf.Dec(0));
      EXPECT_EQ(fStatusRlo(r.abStatus), gf.Dec(1) != 0);
      EXPECT_EQ(fStatusDr(r.abStatus), gf.Dec(2));
      EXPECT_EQ(r.wFailedPasses, 0);
    } else if (k == "status-reply-bad") {
      // A failed pass, and the next finds the line silent.
      line.Feed(gf.abByte);
      const Reception r = link.PrijemDatZPC(kStatusFrame);
      EXPECT_EQ(r.outcome, Outcome::kSilent);
      EXPECT_EQ(r.wFailedPasses, 1);
    } else if (k == "watch-reply") {
      const std::size_t n = gf.asArg.size() - 1;
      // A request whose checksum is the reply's final byte: the addresses
      // are chosen so that their sum with the count gives it (a request
      // without addresses has the checksum 00).
      std::vector<std::uint16_t> aw(std::max<std::size_t>(n, 1), 0);
      aw[0] = static_cast<std::uint16_t>((gf.Hex(0) - n) & 0xFF);
      link.SendWatchRequest(static_cast<int>(n), aw.data());
      ASSERT_EQ(link.LastWatchChecksum(), gf.Hex(0));
      line.Feed(gf.abByte);
      const Reception r = link.PrijemDatZPC(kWatchFrame);
      EXPECT_EQ(r.outcome, Outcome::kReply);
      ASSERT_EQ(r.wValues, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(r.abValue[i], gf.Hex(i + 1));
      EXPECT_EQ(line.Pending(), 0u);
    } else if (k == "mech-reply") {
      const std::vector<std::uint16_t> aw = gf.HexWords();
      link.SendMechRequest(static_cast<int>(aw.size()), aw.data());
      line.Feed(gf.abByte);
      const Reception r = link.PrijemDatZPC(kMechFrame);
      EXPECT_EQ(r.outcome, Outcome::kReply);
      EXPECT_EQ(
          std::vector<std::uint16_t>(r.awMechLine.begin(), r.awMechLine.begin() + r.wMechLines),
          aw);
      EXPECT_EQ(line.Pending(), 0u);
    } else if (k == "no-header") {
      // Not seen behind the stray FF; without it, the reply the line names.
      line.Feed(gf.abByte);
      EXPECT_EQ(link.PrijemDatZPC(kStatusFrame).outcome, Outcome::kSilent);
      line.Feed(Bytes(gf.abByte.begin() + 1, gf.abByte.end()));
      const Reception r = link.PrijemDatZPC(kStatusFrame);
      EXPECT_EQ(r.outcome, Outcome::kReply);
      EXPECT_EQ(StatusStopLine(StatusBytes{r.abStatus}), gf.Dec(0));
      EXPECT_EQ(fStatusRlo(r.abStatus), gf.Dec(1) != 0);
      EXPECT_EQ(fStatusDr(r.abStatus), gf.Dec(2));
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
  EXPECT_EQ(InitLink("COM2", "9600", "", "").sPortError, "");
  EXPECT_EQ(line.initByte, 0xE3);
  EXPECT_EQ(line.lastPort, 1);
  g.link.SetBreak(105);
  g.link.WriteSignalBit(0x0042, 3, true);
  g.link.WriteSignalBit(0x0042, 1, false);
  g.link.WriteMemoryByte(0x0042, 0x12, 0xFF);
  EXPECT_EQ(line.sent, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x07,  //
                              0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0xFF, 0x04, 0x45,  //
                              0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0x00, 0x01, 0x43,  //
                              0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0x12, 0xFF, 0x53}));
  EXPECT_EQ(line.lastPort, 1);
  EXPECT_EQ(g.link.RequestsSent(), 4u);
}

TEST_F(LinkTest, StatusReplyIsAcceptedOrRepeated) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  line.Feed(kGoodStatus);
  Reception r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_TRUE(r.lFrame);
  EXPECT_EQ(fStopLineBcd(r.abStatus), 0x0201);
  EXPECT_TRUE(fStatusRlo(r.abStatus));
  EXPECT_EQ(fStatusDr(r.abStatus), 10);
  EXPECT_EQ(r.wFailedPasses, 0);
  EXPECT_EQ(Bells(), 0) << "the link rings no bell";

  // A wrong checksum: the next pass takes the good frame.
  line.Feed(Cat({kBadStatus, kGoodStatus}));
  r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(r.wPasses, 2);
  EXPECT_EQ(r.wFailedPasses, 1);
  EXPECT_EQ(Bells(), 0);
  EXPECT_EQ(line.Pending(), 0u);
}

TEST_F(LinkTest, QueuedFramesAreDroppedBeforeARequestAndARepeatedWait) {
  // The status of line 201 queued while nobody read, then the controller's
  // frames after each drop: the status of 305 (RLO 0), then of 412.
  const Bytes kOld = kGoodStatus;
  const Bytes k305 = StatusReply({0x05, 0x03, 0x00, 0x00, 0x07, 0x00}, 0x0F);
  const Bytes k412 = StatusReply({0x12, 0x04, 0x00, 0x40, 0x07, 0x00}, 0x5D);
  FakeLine line;
  line.DropOnPurge();
  dos::ScopedSerialService use(line);
  ControllerMirror m;
  WatchState w;

  line.Feed(Cat({kOld, kOld, kOld}));
  line.FeedAfterPurge(k305);
  link_.SetBreak(0x305);
  EXPECT_EQ(line.purges, 1);
  EXPECT_EQ(line.sent, Sent(fBreakRequest(0x305, kBreakSet)))
      << "the drop comes before the request";
  Reception r = link_.PrijemDatZPC(kStatusFrame);
  ApplyReception(r, m, w);
  EXPECT_EQ(fStopLineBcd(r.abStatus), 0x0305);
  EXPECT_FALSE(fStatusRlo(r.abStatus));
  EXPECT_EQ(r.wRequestsBefore, link_.RequestsSent());
  EXPECT_TRUE(StateFresh(link_, m));
  EXPECT_TRUE(StateAfterBreakRequest(link_, m));

  // A repeated reply: what queued since is dropped as the wait begins.
  line.Feed(Cat({kOld, kOld}));
  line.FeedAfterPurge(k412);
  r = link_.PrijemDatZPC(kStatusFrame, Await::kRepeated);
  EXPECT_EQ(line.purges, 2);
  EXPECT_EQ(fStopLineBcd(r.abStatus), 0x0412);

  // A request after it makes the state old until a status answers it; a
  // watch request is no break request, so the RLO still follows the last.
  Watch(link_, {0x0042});
  EXPECT_FALSE(StateFresh(link_, m));
  EXPECT_TRUE(StateAfterBreakRequest(link_, m));
  link_.RunProgram();
  EXPECT_FALSE(StateAfterBreakRequest(link_, m));
  // A status that failed its check does not make it known.
  line.Feed(Cat({kBadStatus, kBadStatus, kBadStatus, kBadStatus, kBadStatus, kBadStatus, kBadStatus,
                 kBadStatus, kBadStatus, kBadStatus}));
  ApplyReception(link_.PrijemDatZPC(kStatusFrame), m, w);
  EXPECT_FALSE(StateAfterBreakRequest(link_, m));
}

TEST_F(LinkTest, TenOtherFramesMeanTheProgramRuns) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  Watch(link_, {0x1234});
  const Bytes watchReply = Cat({Header(kWatchFrame), {0x77, link_.LastWatchChecksum()}});
  for (int i = 0; i < 10; ++i) line.Feed(watchReply);
  line.Feed(kGoodStatus);  // an eleventh frame is not looked at
  const Reception r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kOtherFrames);
  EXPECT_FALSE(r.lFrame);
  // The tenth frame's value and final byte are left for the next wait to pass over.
  EXPECT_EQ(line.Pending(), 2 + kGoodStatus.size());
}

TEST_F(LinkTest, WatchRepliesBringTheValuesAndCheckTheFinalByte) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  Watch(link_, {0x1234, 0x0010});
  EXPECT_EQ(line.sent, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x02, 0x34, 0x12, 0x10, 0x00, 0x58}));
  EXPECT_EQ(link_.LastWatchChecksum(), 0x58);
  EXPECT_EQ(link_.LastWatchCount(), 2);
  // A reply of an older request (another final byte), then the right one.
  line.Feed(
      Cat({Header(kWatchFrame), {0x11, 0x22, 0x57}, Header(kWatchFrame), {0xAB, 0xCD, 0x58}}));
  const Reception r = link_.PrijemDatZPC(kWatchFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(r.wFailedPasses, 1);
  EXPECT_EQ(r.wValues, 2);
  EXPECT_EQ(r.abValue[0], 0xAB);
  EXPECT_EQ(r.abValue[1], 0xCD);
  EXPECT_EQ(r.wRequestsBefore, 1u);
}

TEST_F(LinkTest, MechReplyWithAnotherCountHasNoEntries) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  const std::uint16_t mech[] = {0x0100, 0x0203};
  link_.SendMechRequest(2, mech);
  EXPECT_EQ(link_.LastMechCount(), 2);
  line.Feed(Cat({Header(kMechFrame), {0x02, 0x34, 0x12, 0x01, 0x00, 0x99}}));
  Reception r = link_.PrijemDatZPC(kMechFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(r.wMechLines, 2);
  EXPECT_EQ(r.awMechLine[0], 0x1234);
  EXPECT_EQ(r.awMechLine[1], 0x0001);

  // Count 3 against 2: no entries; the byte after the count is taken as the
  // final byte, the rest is passed over on the way to the next header.
  line.Feed(Cat({Header(kMechFrame), {0x03, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x00}}));
  r = link_.PrijemDatZPC(kMechFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(r.wMechLines, 0);
  EXPECT_EQ(line.Pending(), 6u);
  line.Feed(Cat({Header(kMechFrame), {0x02, 0x05, 0x00, 0x06, 0x00, 0x00}}));
  r = link_.PrijemDatZPC(kMechFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(r.wMechLines, 2);
  EXPECT_EQ(r.awMechLine[1], 0x0006);
}

TEST_F(LinkTest, HeaderRestartsAfterAMismatchWithoutTryingItAsFF) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  // FF FF F9 00 A5: not a header, so this status is never seen.
  line.Feed(Cat({{0xFF}, Bytes(kGoodStatus.begin(), kGoodStatus.end())}));
  EXPECT_EQ(link_.PrijemDatZPC(kStatusFrame).outcome, Outcome::kSilent);
  // Junk of every kind before a header is passed over.
  line.Feed(Cat({{0x00, 0xFF, 0xF9, 0x00, 0x00, 0xA5, 0xFF, 0xF9, 0xA5, 0x13}, kGoodStatus}));
  const Reception r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(fStatusDr(r.abStatus), 10);
}

TEST_F(LinkTest, SilentLineBringsNothingAndLastsUntilAHeaderComes) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  const std::uint64_t start = dos::MonotonicMs();
  Reception r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kSilent);
  EXPECT_EQ(dos::MonotonicMs() - start, DIFOLT_LINK_TIMEOUT_MS);
  EXPECT_TRUE(link_.Silent());

  // A frame cut off in its middle brings nothing, nor does a failed pass
  // before the silence (it is still counted).
  line.Feed(Cat({Header(kStatusFrame), {0x09, 0x09, 0x09}}));
  r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kSilent);
  EXPECT_FALSE(r.lFrame);
  line.Feed(StatusReply({9, 9, 9, 9, 9, 9}, 0));
  r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kSilent);
  EXPECT_FALSE(r.lFrame);
  EXPECT_EQ(r.wFailedPasses, 1);
  EXPECT_TRUE(link_.Silent());

  line.Feed(kGoodStatus);
  EXPECT_EQ(link_.PrijemDatZPC(kStatusFrame).outcome, Outcome::kReply);
  EXPECT_FALSE(link_.Silent());
}

TEST_F(LinkTest, TenFailedPassesBringTheLastFrame) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  for (int i = 0; i < 9; ++i) line.Feed(kBadStatus);
  line.Feed(StatusReply({0x05, 0x03, 0x00, 0x00, 0x00, 0x00}, 0x00));
  line.Feed(kGoodStatus);
  const Reception r = link_.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_EQ(r.wFailedPasses, 10);
  EXPECT_TRUE(r.lFrame);
  EXPECT_FALSE(r.lChecked);
  EXPECT_EQ(fStopLineBcd(r.abStatus), 0x0305);
  EXPECT_EQ(line.Pending(), kGoodStatus.size());
}

// A receive that brings no byte is not a byte: with empty answers between
// every byte (an empty SERLINK ring, or the host's time-out), the frames read
// as on a line that always has the next byte ready.
TEST_F(LinkTest, ReceivesWithoutAByteAreAskedAgain) {
  for (FakeLine::Empty empty : {FakeLine::Empty::kSerlink, FakeLine::Empty::kHostTimeout}) {
    FakeLine line(empty, /*gaps=*/3);
    dos::ScopedSerialService use(line);
    MonitorLink link;
    const std::uint16_t mech[] = {0x0100, 0x0203};
    link.SendMechRequest(2, mech);
    line.Feed(Cat({{0x13}, Header(kMechFrame), {0x02, 0x34, 0x12, 0x00, 0x01, 0x99}}));
    line.Feed(kGoodStatus);
    Reception r = link.PrijemDatZPC(kMechFrame);
    EXPECT_EQ(r.outcome, Outcome::kReply);
    EXPECT_EQ(r.wMechLines, 2);
    EXPECT_EQ(r.awMechLine[0], 0x1234);
    EXPECT_EQ(r.awMechLine[1], 0x0100);
    r = link.PrijemDatZPC(kStatusFrame);
    EXPECT_EQ(r.outcome, Outcome::kReply);
    EXPECT_EQ(fStatusDr(r.abStatus), 10);
    EXPECT_GT(line.emptyAnswers, 40);
  }
}

// The screens' side: what a reception changes of the mirrored data, and
// what the engineer sees and hears of it.
TEST_F(LinkTest, ReceptionsAppliedToTheMirroredData) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  g.controller.ExecState = true;
  line.Feed(kGoodStatus);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kReply);
  EXPECT_EQ(fStopLineBcd(g.controller.StatusRecord), 0x0201);
  EXPECT_FALSE(g.controller.ExecState);
  const auto record = g.controller.StatusRecord;

  // Ten other frames: EXEC, the record as it was.
  g.watch.WatchCount = 1;
  g.watch.WatchList[0].wAddress = 0x1234;
  TheController().SendWatchList();
  const Bytes watchReply = Cat({Header(kWatchFrame), {0x77, g.link.LastWatchChecksum()}});
  for (int i = 0; i < 10; ++i) line.Feed(watchReply);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kOtherFrames);
  EXPECT_TRUE(g.controller.ExecState);
  EXPECT_EQ(g.controller.StatusRecord, record);
  line.Feed(watchReply);  // the tenth frame's rest is passed over first
  EXPECT_EQ(TheController().Receive(kWatchFrame), Outcome::kReply);
  EXPECT_EQ(g.watch.WatchList[0].bValue, 0x77);
  EXPECT_TRUE(g.watch.WatchList[0].lReceived);
  EXPECT_FALSE(g.watch.WatchList[1].lReceived);

  // A failed status pass: two beeps, and the next pass's frame is taken.
  line.Feed(Cat({kBadStatus, StatusReply({0x05, 0, 0, 0, 0, 0}, 0x05)}));
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kReply);
  EXPECT_EQ(Bells(), 2);
  EXPECT_EQ(fStopLineBcd(g.controller.StatusRecord), 0x0005);

  // The silent line: nothing changes, not even by a failed pass before it,
  // and the title row says so until a frame comes; nothing is written at
  // the cursor.
  g.controller.ExecState = true;
  dos::GotoXY(5, 7);
  line.Feed(StatusReply({9, 9, 9, 9, 9, 9}, 0));
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kSilent);
  EXPECT_EQ(Bells(), 4);
  EXPECT_EQ(fStopLineBcd(g.controller.StatusRecord), 0x0005);
  EXPECT_TRUE(g.controller.ExecState);
  EXPECT_EQ(TitleEnd(), std::string(kLinkSilentText)) << "shown in the title row";
  EXPECT_EQ(dos::WhereX(), 5);
  EXPECT_EQ(dos::WhereY(), 7);
  line.Feed(kGoodStatus);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kReply);
  EXPECT_EQ(TitleEnd(), std::string(kLinkSilentText.size(), ' '));

  // Ten failed passes: the message at the title row's end, once, and
  // nothing at the cursor; the last frame's bytes in the mirrored data.
  ShowTitleLine("SOUSTRUH.", LinkMark::kNone);
  const std::string title = Cells(1, 1, 80);
  for (int i = 0; i < 10; ++i) line.Feed(kBadStatus);
  g.controller.StatusRecord = {};
  dos::GotoXY(1, 3);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kFailed);
  EXPECT_EQ(Bells(), 24);
  EXPECT_EQ(dos::WhereX(), 1);
  EXPECT_EQ(dos::WhereY(), 3);
  EXPECT_EQ(Cells(1, 1, 80), title.substr(0, 46) + " Chyba komunikace: PrijemDatZPC() ");
  EXPECT_EQ(dos::ReadScreenCell(60, 1).attr, dos::MakeAttr(dos::kWhite, dos::kRed));
  EXPECT_EQ(Cells(1, 3, 80), std::string(80, ' '));
  EXPECT_EQ(fStopLineBcd(g.controller.StatusRecord), 0x0201);
  EXPECT_FALSE(g.controller.ExecState);
  // Ten more: told already, nothing is drawn again.
  dos::WriteScreenCell(60, 1, {'#', 0x07});
  for (int i = 0; i < 10; ++i) line.Feed(kBadStatus);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kFailed);
  EXPECT_EQ(dos::ReadScreenCell(60, 1).ch, '#');
  // A good frame gives the title back.
  line.Feed(kGoodStatus);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kReply);
  EXPECT_EQ(Cells(1, 1, 80), title);
}

TEST_F(LinkTest, ValuesOfAWatchReplyThatFailedAreKeptAndShownDark) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  ScreenStart();
  g.watch.WatchCount = 2;
  g.watch.WatchList[0].wAddress = 0x1234;
  g.watch.WatchList[1].wAddress = 0x0010;
  TheController().SendWatchList();
  const std::uint8_t sum = g.link.LastWatchChecksum();
  auto reply = [&](std::uint8_t a, std::uint8_t b, std::uint8_t final) {
    return Cat({Header(kWatchFrame), {a, b, final}});
  };
  line.Feed(reply(0x11, 0x22, sum));
  ASSERT_EQ(TheController().Receive(kWatchFrame), Outcome::kReply);
  ShowWatchValues(g.watch, 2);
  EXPECT_EQ(dos::ReadScreenCell(2, 4).attr, kAttrWhiteOnBlack);
  // Ten replies with another final byte: their values stay, dark.
  for (int i = 0; i < 10; ++i) line.Feed(reply(0x33, 0x44, sum + 1));
  ASSERT_EQ(TheController().Receive(kWatchFrame), Outcome::kFailed);
  EXPECT_EQ(g.watch.WatchList[0].bValue, 0x33);
  EXPECT_TRUE(g.watch.WatchList[1].lFailed);
  ShowWatchValues(g.watch, 2);
  EXPECT_EQ(Cells(2, 4, 3), "33H");
  EXPECT_EQ(dos::ReadScreenCell(2, 4).attr, dos::MakeAttr(dos::kDarkGray, dos::kBlack));
  EXPECT_EQ(dos::ReadScreenCell(2, 6).attr, dos::MakeAttr(dos::kDarkGray, dos::kBlack));
  // A failed pass before the good one: the good one's values, bright.
  line.Feed(Cat({reply(0x55, 0x66, sum + 1), reply(0x77, 0x88, sum)}));
  ASSERT_EQ(TheController().Receive(kWatchFrame), Outcome::kReply);
  ShowWatchValues(g.watch, 2);
  EXPECT_EQ(Cells(2, 6, 3), "88H");
  EXPECT_EQ(dos::ReadScreenCell(2, 6).attr, kAttrWhiteOnBlack);
}

TEST_F(LinkTest, TimeLimitSettingIsCheckedAndTold) {
  FakeLine line;
  dos::ScopedSerialService use(line);
  for (const char* bad : {"", "0", "-5", "12x", "3600001", "99999999999999999999"}) {
    dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", bad);
    const LinkEnvironment env = ReadLinkEnvironment();
    EXPECT_EQ(env.wTimeoutMs, DIFOLT_LINK_TIMEOUT_MS) << bad;
    EXPECT_EQ(env.sSettingError, "pelikan: KORVET_LINK_TIMEOUT_MS: '" + std::string(bad) +
                                     "' is not 1 to 3600000 milliseconds; the default " +
                                     std::to_string(DIFOLT_LINK_TIMEOUT_MS) + " is used");
  }
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "3600000");
  const LinkStart start = InitLink("COM1", "2400", "", "");
  EXPECT_EQ(g.link.TimeoutMs(), 3600000u);
  EXPECT_EQ(start.sSettingError, "");
}

TEST_F(LinkTest, TraceShowsEveryByteWithItsTime) {
  dos::testing::TempDir tmp;
  dos::testing::ScopedEnv trace("KORVET_LINK_TRACE", tmp.path() + "/line.trc");
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "250");
  FakeLine line;
  dos::ScopedSerialService use(line);
  const LinkStart start = InitLink("COM1", "2400", "", "");
  EXPECT_EQ(g.link.TimeoutMs(), 250u);
  EXPECT_EQ(start.sSettingError, "");
  g.link.SetBreak(105);
  line.Feed(Cat({{0x13}, kBadStatus, kGoodStatus}));
  g.link.PrijemDatZPC(kStatusFrame);
  g.link.PrijemDatZPC(kStatusFrame);
  g.link.PrijemDatZPC(kStatusFrame);  // still silent: not noted again
  ResetState();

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
  // The feeder is joined first: it uses pty_, and destroying a std::thread that is still joinable
  // ends the process.
  void TearDown() override {
    if (feeder_.joinable()) feeder_.join();
    ResetState();
    dos::CloseSerialPorts();
  }
  // Plays the bytes on the line one at a time, each after a pause.
  void FeedSlowly(Bytes bytes, int pauseMs) {
    // The bytes are captured by value, as the caller's vector may be gone while the thread still
    // plays them. A test can start one feeder only, since assigning to a joinable std::thread also
    // ends the process.
    feeder_ = std::thread([this, bytes, pauseMs] {
      for (std::uint8_t b : bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pty_.Send({b});
      }
    });
  }
  // The order matters: pty_ and tmp_ must exist before the two settings below that take their
  // paths.
  dos::testing::PtyPair pty_;
  dos::testing::TempDir tmp_;
  dos::testing::ScopedEnv xdg_{"XDG_RUNTIME_DIR", tmp_.path()};
  dos::testing::ScopedEnv com_{"KORVET_COM1", pty_.path()};
  dos::ScopedHeadlessScreen screen_;
  std::thread feeder_;
};

TEST_F(LinkPtyTest, InitialisesTheTtyAndSendsFrames) {
  ASSERT_EQ(InitLink("COM1", "9600", "", "2").sPortError, "");
  termios t = pty_.SlaveSettings();
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  g.link.SetBreak(105);
  g.link.ClearAllBreaks();
  EXPECT_EQ(pty_.Receive(20), (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x07,  //
                                     0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
}

TEST_F(LinkPtyTest, FramesInSingleDelayedBytesWithJunkAndABadChecksum) {
  ASSERT_EQ(InitLink("COM1", "9600", "", "").sPortError, "");
  FeedSlowly(Cat({{0x00, 0x13, 0xF9}, kBadStatus, {0x55, 0xAA}, kGoodStatus}), 3);
  EXPECT_EQ(TheController().Receive(kStatusFrame), Outcome::kReply);
  EXPECT_EQ(fStopLineBcd(g.controller.StatusRecord), 0x0201);
  EXPECT_EQ(dos::ActiveScreen().BellCount(), 2);
  EXPECT_FALSE(g.link.Silent());
}

TEST_F(LinkPtyTest, SilentLineGivesUpAtTheTimeLimit) {
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "300");
  ASSERT_EQ(InitLink("COM1", "9600", "", "").sPortError, "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(g.link.PrijemDatZPC(kWatchFrame).outcome, Outcome::kSilent);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 295);
  EXPECT_LT(ms, 800);
  EXPECT_TRUE(g.link.Silent());
}

// A line that takes nothing (nobody reads the other end, the tty's buffer
// fills): a frame is given up after the time limit, not after it per byte.
TEST_F(LinkPtyTest, BlockedLineHoldsAFrameNoLongerThanTheTimeLimit) {
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "200");
  dos::testing::ScopedEnv trace("KORVET_LINK_TRACE", tmp_.path() + "/line.trc");
  ASSERT_EQ(InitLink("COM1", "9600", "", "").sPortError, "");
  long slow = -1;
  for (int i = 0; i < 200000 && slow < 0; ++i) {
    const auto start = std::chrono::steady_clock::now();
    g.link.WriteMemoryByte(0x0042, 0x12, 0xFF);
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
    const std::string sError = InitLink("COM1", "2400", "", "").sPortError;
    EXPECT_NE(sError.find(pty_.path()), std::string::npos) << sError;
    EXPECT_NE(sError.find("KORVET_COM1"), std::string::npos) << sError;
    dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "100");
    InitLink("COM1", "2400", "", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(g.link.PrijemDatZPC(kStatusFrame).outcome, Outcome::kSilent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    ::close(other);
  }
  ResetState();
  dos::CloseSerialPorts();
  dos::testing::ScopedEnv missing("KORVET_COM2", tmp_.path() + "/ttyGONE");
  const std::string sError = InitLink("COM2", "2400", "", "").sPortError;
  EXPECT_NE(sError.find(tmp_.path() + "/ttyGONE"), std::string::npos);
  EXPECT_NE(sError.find("KORVET_COM2"), std::string::npos);
}

}  // namespace
}  // namespace pelikan
