// The simulator over a pseudo-terminal, driven as the debugger drives it:
// breakpoints, steps and runs over a small hand-written listing, watch,
// write and mechanism requests, the faults, the log and the clean end.
//
// The listing (tests/testdata/step.LS1), statements only:
//    5 D LDR X.A        10 D JL1 ENDE      14 D STO X
//    6 D JL0 SKIP       11 D STO X         15 D TAIL: FL1 0,A
//    7 D FL1 1,B        12   LDR X (no D)  16 C ENDE:
//    8 C SKIP:          13 D LOOP: JUM TAIL 17 D END
//    9 D LDR X.B
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dos/tests/shared_dir.h"
#include "dos/tests/temp_dir.h"
#include "sim/tests/sim_client.h"

namespace sim::testing {
namespace {

class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SimBinary().empty()) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvet_sim_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data()) ? tmpl : "";
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // A failing test shows what the simulator logged.
    for (int i = 0; HasFailure() && i < logs_; ++i) {
      std::ifstream in(dir_ + "/run" + std::to_string(i) + ".log");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("--- log of run %d\n%s", i, text.c_str());
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string File(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The simulator on the test listing and map at a fast line, with a
  // scenario and further arguments.
  std::vector<std::string> Args(const std::string& scenario, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--scripted", "--speed", "115200", "--map", TestData("step.MP2")};
    if (std::find(more.begin(), more.end(), "--log") == more.end())
      a.insert(a.end(), {"--log", dir_ + "/run" + std::to_string(logs_++) + ".log"});
    if (!scenario.empty()) a.insert(a.end(), {"--scenario", File("test.scn", scenario)});
    a.insert(a.end(), more.begin(), more.end());
    a.push_back(TestData("step.LS1"));
    return a;
  }
  std::string dir_;
  int logs_ = 0;
};

// The debugger's F4 on line 7: the status frames give the stop line, RLO and
// DR, again and again, between watch replies.
TEST_F(Line, BreakpointStopsAndStatusRepeats) {
  SimProcess sim(Args("line 5 rlo 1\nline 7 dr 10\n"));
  ASSERT_TRUE(sim.Ok());
  sim.Send(SetBreak(7));
  Bytes first = sim.WaitStatus();
  EXPECT_EQ(first, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x07, 0x00, 0x00, 0x40, 0x0A, 0x00, 0x51}));
  int statuses = 0, watches = 0;
  for (int i = 0; i < 10; ++i) {
    Bytes ab = sim.ReadFrame(0);
    ASSERT_GT(ab.size(), 4u);
    if (ab[4] == 0x03) {
      ++statuses;
      EXPECT_EQ(ab, first);
    }
    if (ab[4] == 0x01) ++watches;
  }
  EXPECT_EQ(statuses, 5);
  EXPECT_EQ(watches, 5);
}

// F8 as the debugger does it: set the next line, clear the old one. The
// program runs on from the cleared line and follows JL0, JL1 and JUM by the
// RLO it holds.
TEST_F(Line, StepsFollowTheJumps) {
  SimProcess sim(Args("line 5 rlo 0\nline 9 rlo 1\nline 11 rlo 0\n"));
  ASSERT_TRUE(sim.Ok());
  sim.Request(SetBreak(5));
  ASSERT_EQ(Decode(sim.WaitStatus()).line, 5u);
  // clang-format off
  const unsigned kSteps[][2] = {
    {5, 6},    // on to the jump
    {6, 9},    // JL0 SKIP with RLO 0: taken, to the first line from SKIP:
    {9, 10},
    {10, 17},  // JL1 ENDE with RLO 1: taken; ENDE: stands before line 17
    {17, 5},   // the end of the listing: the next cycle
  };
  // clang-format on
  for (const auto& step : kSteps) {
    sim.Request(Join(SetBreak(step[1]), ClearBreak(step[0])));
    Status s = Decode(sim.WaitStatus());
    EXPECT_EQ(s.line, step[1]) << "step from " << step[0];
    EXPECT_TRUE(s.sumOk);
  }
  // The next pass with other RLOs: JL0 not taken, JL1 not taken.
  SimProcess other(Args("line 5 rlo 1\nline 9 rlo 0\n"));
  ASSERT_TRUE(other.Ok());
  other.Request(SetBreak(6));
  ASSERT_EQ(Decode(other.WaitStatus()).line, 6u);
  other.Request(Join(SetBreak(7), ClearBreak(6)));
  EXPECT_EQ(Decode(other.WaitStatus()).line, 7u);
  other.Request(Join(SetBreak(11), ClearBreak(7)));
  EXPECT_EQ(Decode(other.WaitStatus()).line, 11u);
  // Line 12 has no trace code: from 11 the program goes to 13, whose JUM
  // leads past 14 to 15.
  other.Request(Join(Join(SetBreak(14), SetBreak(15)), ClearBreak(11)));
  EXPECT_EQ(Decode(other.WaitStatus()).line, 15u);
}

// Run keeps the breakpoints; clearing another line keeps the stop; clear all
// lets the program run, and a running program sends no status.
TEST_F(Line, RunClearAndClearAll) {
  SimProcess sim(Args("line 9 rlo 0\n"));
  ASSERT_TRUE(sim.Ok());
  sim.Request(SetBreak(5));
  sim.Request(SetBreak(11));
  ASSERT_EQ(Decode(sim.WaitStatus()).line, 5u);
  sim.Request(RunProgram());
  EXPECT_EQ(Decode(sim.WaitStatus()).line, 11u);
  sim.Request(RunProgram());
  EXPECT_EQ(Decode(sim.WaitStatus()).line, 5u);  // the next cycle
  sim.Request(ClearBreak(11));
  EXPECT_EQ(Decode(sim.WaitStatus()).line, 5u);  // still standing
  sim.Request(ClearAllBreaks());
  EXPECT_TRUE(sim.WaitStatus(0, 20).empty());
  // A breakpoint on a line without trace code never stops the program.
  sim.Request(SetBreak(12));
  EXPECT_TRUE(sim.WaitStatus(0, 20).empty());
  sim.Request(SetBreak(13));
  EXPECT_EQ(Decode(sim.WaitStatus()).line, 13u);
}

// Watch replies repeat for the last request, each with its checksum, across
// writes; a write changes only the masked bits.
TEST_F(Line, WatchRepliesAndWrites) {
  SimProcess sim(Args("byte X 5A\nword 10 0BB0\n"));
  ASSERT_TRUE(sim.Ok());
  // The request for 1234h and 0010h ends in 58h; so does every reply.
  Bytes request = ListFrame(0x01, {0x1234, 0x0010});
  ASSERT_EQ(request, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x02, 0x34, 0x12, 0x10, 0x00, 0x58}));
  sim.Send(request);
  // Frames of the old list may be on their way still.
  Bytes ab = sim.ReadFrame(2);
  for (int i = 0; i < 20 && (ab.size() < 6 || ab[5] != 0x5A); ++i) ab = sim.ReadFrame(2);
  for (int i = 0; i < 3; ++i, ab = sim.ReadFrame(2))
    EXPECT_EQ(ab, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x5A, 0xB0, 0x58}));
  // WriteSignalBit(1234h, bit number 3, state 1): mask 04, value FF.
  sim.Send(WriteFrame(0x1234, 0xFF, 0x04));
  for (int i = 0; i < 5 && (ab.size() < 6 || ab[5] != 0x5E); ++i) ab = sim.ReadFrame(2);
  EXPECT_EQ(ab, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x5E, 0xB0, 0x58}));
  sim.Send(WriteFrame(0x0010, 0x0F, 0xFF));
  for (int i = 0; i < 5 && (ab.size() < 7 || ab[6] != 0x0F); ++i) ab = sim.ReadFrame(2);
  EXPECT_EQ(ab, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x5E, 0x0F, 0x58}));
  // A new request replaces the list.
  sim.Send(ListFrame(0x01, {0x0011}));
  for (int i = 0; i < 5 && (ab.size() != 7 || ab[6] != 0x12); ++i) ab = sim.ReadFrame(1);
  EXPECT_EQ(ab, (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x0B, 0x12}));
}

// A MechRequest gets one MechReply with the words at the addresses asked.
TEST_F(Line, MechanismLines) {
  SimProcess sim(Args("mech MAZANI 141\nmech ???PRIPR_LINE 78\n"));
  ASSERT_TRUE(sim.Ok());
  sim.Send(ListFrame(0x04, {0x0040, 0x002F, 0x0100}));
  Bytes ab;
  for (int i = 0; i < 5 && (ab.size() < 5 || ab[4] != 0x04); ++i) ab = sim.ReadFrame(0);
  EXPECT_EQ(ab,
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x04, 0x03, 0x78, 0x00, 0x41, 0x01, 0x00, 0x00, 0xBD}));
  for (int i = 0; i < 10; ++i) EXPECT_NE(sim.ReadFrame(0).at(4), 0x04) << "sent once";
}

// The same seed gives the same run.
TEST_F(Line, RandomSequenceRepeats) {
  Bytes seen[2];
  for (Bytes& s : seen) {
    SimProcess sim(Args("", {"--random", "7"}));
    ASSERT_TRUE(sim.Ok());
    sim.Send(SetBreak(9));
    s = sim.WaitStatus();
    if (s.empty()) {  // the random RLO took the jump past line 9; stop at 17
      sim.Send(SetBreak(17));
      s = sim.WaitStatus();
    }
    ASSERT_FALSE(s.empty());
  }
  EXPECT_EQ(seen[0], seen[1]);
}

// Each fault changes the bytes on the line as it says.
TEST_F(Line, FaultsChangeTheBytes) {
  const Bytes status7 = {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x07, 0x00, 0x00, 0x40, 0x0A, 0x00, 0x51};
  const std::string values = "line 5 rlo 1\nline 7 dr 10\n";
  {
    SimProcess sim(Args(values, {"--fault", "checksum,type=status"}));
    ASSERT_TRUE(sim.Ok());
    sim.Send(SetBreak(7));
    Bytes bad = status7;
    bad.back() = 0x52;
    EXPECT_EQ(sim.WaitStatus(), bad);
    EXPECT_EQ(sim.WaitStatus(), status7);  // count=1: the next one is sound
  }
  {
    SimProcess sim(Args(values, {"--fault", "drop,type=status,at=9"}));
    ASSERT_TRUE(sim.Ok());
    sim.Send(SetBreak(7));
    Bytes raw = sim.ReadFor(200);
    Bytes dropped = status7;
    dropped.erase(dropped.begin() + 9);  // the DR's low byte
    auto at = std::search(raw.begin(), raw.end(), dropped.begin(), dropped.end());
    EXPECT_NE(at, raw.end());
  }
  {
    SimProcess sim(Args("", {"--fault", "junk,bytes=00FF13,count=2"}));
    ASSERT_TRUE(sim.Ok());
    Bytes raw = sim.ReadFor(200);
    const Bytes start = {0x00, 0xFF, 0x13, 0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00, 0x00, 0xFF, 0x13,
                         0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00, 0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00};
    ASSERT_GE(raw.size(), start.size());
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + static_cast<long>(start.size())), start);
  }
  {
    // The default junk holds a false start of a header; a receiver that
    // does not look at a mismatching byte again still finds every frame.
    SimProcess sim(Args("", {"--fault", "junk,count=1"}));
    ASSERT_TRUE(sim.Ok());
    const Bytes junk = {0x00, 0xFF, 0x13, 0xFF, 0xF9, 0x00, 0x5A, 0x7E};
    Bytes first;
    for (std::size_t i = 0; i < junk.size(); ++i) {
      int got = sim.ReadByte(1000);
      ASSERT_GE(got, 0);
      first.push_back(static_cast<std::uint8_t>(got));
    }
    EXPECT_EQ(first, junk);
    EXPECT_EQ(sim.ReadFrame(0), (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00}));
  }
  {
    SimProcess sim(Args("", {"--fault", "mechcount,delta=2"}));
    ASSERT_TRUE(sim.Ok());
    sim.Send(ListFrame(0x04, {0x002F}));
    Bytes raw = sim.ReadFor(200);
    const Bytes reply = {0xFF, 0xF9, 0x00, 0xA5, 0x04, 0x03, 0x00, 0x00, 0x01};
    EXPECT_NE(std::search(raw.begin(), raw.end(), reply.begin(), reply.end()), raw.end());
  }
}

TEST_F(Line, SplitAndSilenceChangeTheTiming) {
  {
    SimProcess sim(Args("", {"--fault", "split,delay=40"}));
    ASSERT_TRUE(sim.Ok());
    // Bytes 40 ms apart, once what came before the test opened the line is
    // read away.
    sim.ReadFor(100);
    std::vector<double> at;
    for (int i = 0; i < 6; ++i) {
      ASSERT_GE(sim.ReadByte(1000), 0);
      at.push_back(NowMs());
    }
    // Each byte on its own (a busy machine may shift one a little), five
    // pauses in all.
    for (int i = 1; i < 6; ++i) EXPECT_GE(at[i] - at[i - 1], 5) << "byte " << i;
    EXPECT_GE(at[5] - at[0], 150);
  }
  {
    SimProcess sim(Args("", {"--fault", "silence,ms=600,after=3"}));
    ASSERT_TRUE(sim.Ok());
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(sim.ReadFrame(0).empty());
    double quiet = NowMs();
    EXPECT_LT(sim.ReadByte(400), 0);   // silent
    ASSERT_GE(sim.ReadByte(1000), 0);  // and back
    EXPECT_GE(NowMs() - quiet, 550);
  }
}

// At 2400 bit/s, ten bits a byte, about 240 bytes go in a second.
TEST_F(Line, FramesArePacedAtTheLineSpeed) {
  std::vector<std::string> a = Args("");
  a[2] = "2400";  // the value of --speed
  SimProcess sim(a);
  ASSERT_TRUE(sim.Ok());
  std::size_t n = sim.ReadFor(1000).size();
  EXPECT_GE(n, 180u);
  EXPECT_LE(n, 270u);
}

// Bytes of the frames the log says were sent from fromMs to toMs, and the
// bytes it counts as lost in all.
struct Sent {
  std::size_t bytes = 0;
  std::size_t lost = 0;
  bool lLossSeen = false;  // the log says when the far end's queue is full
};
Sent ReadLog(const std::string& path, double fromMs, double toMs) {
  Sent s;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const double ms = std::atof(line.c_str()) * 1000;
    if (line.find(" .. the far end's queue is full") != std::string::npos) s.lLossSeen = true;
    if (std::size_t at = line.find(" bytes lost in all"); at != std::string::npos)
      s.lost = std::stoul(line.substr(line.find(".. ") + 3));
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos || ms < fromMs || ms >= toMs) continue;
    const std::size_t end = line.find("  ", arrow + 4);
    s.bytes += (end - arrow - 4 + 1) / 3;  // "FF F9 ..."
  }
  return s;
}

// As the controller: frames go at the line's rate whether or not the far end
// reads; what the full pseudo-terminal does not take is lost and counted,
// and what was sent is what came plus what was lost.
TEST_F(Line, StreamsAtTheLineRateAndCountsWhatTheFarEndLeaves) {
  const std::string log = dir_ + "/stream.log";
  SimProcess sim(Args("", {"--log", log}));  // at 115200 bit/s
  ASSERT_TRUE(sim.Ok());
  const double t0 = NowMs();
  // The far end does not read for three seconds: a pseudo-terminal holds
  // some 20 KB, the line sends 11520 bytes a second.
  while (NowMs() - t0 < 3000) usleep(50000);
  std::size_t received = sim.CountFor(1000);
  sim.Signal(SIGTERM);
  received += sim.CountFor(-1);
  EXPECT_EQ(sim.Stop(SIGTERM), 0);

  const Sent window = ReadLog(log, 1000, 3000);
  EXPECT_GE(window.bytes, 23040u * 3 / 4) << "the line's rate while the far end did not read";
  EXPECT_LE(window.bytes, 23040u * 11 / 10);
  const Sent all = ReadLog(log, 0, 1e9);
  EXPECT_TRUE(all.lLossSeen);
  EXPECT_GT(all.lost, 5000u);
  // The last frame may have been cut short by the end.
  EXPECT_GE(all.bytes, all.lost + received);
  EXPECT_LE(all.bytes, all.lost + received + 64);

  // --polite waits for the far end instead: one frame, then nothing.
  const std::string politeLog = dir_ + "/polite.log";
  SimProcess polite(Args("", {"--polite", "--log", politeLog}));
  ASSERT_TRUE(polite.Ok());
  usleep(1000000);
  EXPECT_EQ(polite.Stop(SIGTERM), 0);
  const Sent p = ReadLog(politeLog, 0, 1e9);
  EXPECT_LE(p.bytes, 12u);
  EXPECT_EQ(p.lost, 0u);
}

// A log that could not be written is no success, however the run ended.
TEST_F(Line, LogThatCannotBeWrittenFailsTheRun) {
  SimProcess sim(Args("", {"--log", "/dev/full"}));
  ASSERT_TRUE(sim.Ok());
  sim.Send(ListFrame(0x01, {0x1234}));
  sim.ReadFrame(1);
  EXPECT_EQ(sim.Stop(SIGINT), 1);
}

TEST_F(Line, LogDecodesEveryFrame) {
  std::string log = dir_ + "/sim.log";
  {
    SimProcess sim(Args("line 5 rlo 1\nline 7 dr 10\n", {"--log", log}));
    ASSERT_TRUE(sim.Ok());
    sim.Send(Join({0x00, 0x11, 0xFF}, ListFrame(0x01, {0x1234})));
    sim.ReadFrame(1);
    sim.Send(SetBreak(7));
    sim.WaitStatus(1);
    sim.Send({0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x07, 0x00, 0x00, 0x01, 0x09});
    // Frames stream on whatever comes in: the signal must not overtake the
    // bad frame, so the log is watched for it first.
    for (double end = NowMs() + 2000; NowMs() < end;) {
      std::ifstream seen(log);
      std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
      if (text.find("dropped: checksum") != std::string::npos) break;
      sim.ReadFrame(1);
    }
    EXPECT_EQ(sim.Stop(SIGINT), 0);
  }
  // Each line: seconds with milliseconds in ten columns, then the entry.
  std::ifstream in(log);
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);) {
    ASSERT_GT(line.size(), 11u) << line;
    std::string stamp = line.substr(0, 10);
    std::size_t digits = stamp.find_first_not_of(' ');
    ASSERT_NE(digits, std::string::npos) << line;
    EXPECT_EQ(stamp.find_first_not_of("0123456789.", digits), std::string::npos) << line;
    EXPECT_EQ(stamp[6], '.') << line;
    entries.push_back(line.substr(11));
  }
  const char* kExpected[] = {
      ".. 3 bytes outside any frame passed over",
      "<- FF F9 00 A5 01 01 34 12 47  WatchRequest 1 address 1234(X)",
      "-> FF F9 00 A5 01 00 47  WatchReply 1 value 00, request checksum 47",
      "<- FF F9 00 A5 03 07 00 00 01 08  BreakRequest set line 7",
      ".. program stops at line 7 (RLO 1, DR 10)",
      "-> FF F9 00 A5 03 07 00 00 40 0A 00 51  StatusReply stop line 7 RLO 1 DR 10",
      "<- FF F9 00 A5 03 07 00 00 01 09  dropped: checksum 09, the bytes sum to 08",
  };
  for (const char* e : kExpected)
    EXPECT_NE(std::find(entries.begin(), entries.end(), e), entries.end()) << e;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), ".. stopped by a signal");
}

// A fast run of the program without a line: a line per failed expectation,
// exit code 1, the JUnit file and the record complete, nothing left under
// a temporary name; the walk's statements are warned of.
TEST_F(Line, FastRunWritesItsReports) {
  std::string scn = File("run.scn",
                         "line 5 rlo 1\n"
                         "at 100 ms set START 1\n"
                         "at 300 ms expect MOTOR 1\n"
                         "at 300 ms expect MOTOR 0\n");
  std::string cmd = SimBinary() + " --fast --scenario '" + scn + "' --junit '" + dir_ +
                    "/r.xml' --record '" + dir_ + "/r.csv' MOTOR,START --record-change '" +
                    TestData("RUN.LS1") + "' 2>" + dir_ + "/err.txt";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 1);
  EXPECT_EQ(out, scn + ":4: at 0.300 s MOTOR expected 0, found 1, last written by line 35: WR" +
                     "\tMOTOR\n");
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_NE(
      read(dir_ + "/err.txt")
          .find("warning: " + scn + ":1: line 5 rlo 1: applies only with --scripted, ignored"),
      std::string::npos);
  std::string xml = read(dir_ + "/r.xml");
  EXPECT_NE(xml.find("tests=\"2\" failures=\"1\""), std::string::npos) << xml;
  EXPECT_EQ(read(dir_ + "/r.csv"), "time_s,MOTOR,START\n0.000,0,0\n0.100,0,1\n0.120,1,1\n");
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find_first_of("~"), std::string::npos) << e.path();
}

TEST_F(Line, LinkAndCleanEnd) {
  std::string link = dir_ + "/COM1";
  SimProcess sim(Args("", {"--link", link}));
  ASSERT_TRUE(sim.Ok());
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.Path());
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  // A file of that name is not the simulator's to replace.
  std::string file = File("COM2", "keep");
  SimProcess refused(Args("", {"--link", file}));
  EXPECT_TRUE(refused.Path().empty());
  EXPECT_EQ(refused.Stop(SIGTERM), 1);
  std::ifstream in(file);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

// The outputs (the log, the JUnit file, the record) never go over an input of
// the run or each other, nor through a link another user planted in a
// shared directory, and --link replaces no link of theirs: refused with exit
// code 1 before anything is written.
TEST_F(Line, OutputsSpareInputsAndOtherUsersLinks) {
  const std::string map = File("step.MP2", dos::testing::ReadHostFile(TestData("step.MP2")));
  const std::string listing = File("step.LS1", dos::testing::ReadHostFile(TestData("step.LS1")));
  const std::string scn = File("t.scn", "line 5 rlo 1\n");
  auto run = [&](const std::vector<std::string>& args, std::string* err) {
    // A simulator that took the log or the link would serve until stopped.
    std::string cmd = "timeout -s INT 5 " + SimBinary();
    // The scripted walk: the test listing holds a line in error, which the
    // program-running mode refuses before it looks at the outputs.
    cmd += " --scripted";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >/dev/null 2>" + dir_ + "/err.txt </dev/null";
    const int status = std::system(cmd.c_str());
    *err = dos::testing::ReadHostFile(dir_ + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string xml = dir_ + "/r.xml";
  struct Case {
    std::vector<std::string> args;
    std::string out, message, kept;
  };
  const Case kCases[] = {
      {{"--log", map}, map, "is the input " + map + "; outputs must be other files", map},
      {{"--log", dir_ + "/./step.LS1"},
       dir_ + "/./step.LS1",
       "is the input " + listing + "; outputs must be other files",
       listing},
      {{"--log", scn}, scn, "is the input " + scn + "; outputs must be other files", scn},
      {{"--fast", "--junit", map},
       map,
       "is the input " + map + "; outputs must be other files",
       map},
      {{"--fast", "--record", scn, "X"},
       scn,
       "is the input " + scn + "; outputs must be other files",
       scn},
      {{"--fast", "--junit", xml, "--record", dir_ + "/./r.xml", "X"},
       xml,
       "is " + dir_ + "/./r.xml again; each output needs its own file",
       ""},
  };
  for (const Case& c : kCases) {
    const std::string before = c.kept.empty() ? "" : dos::testing::ReadHostFile(c.kept);
    std::vector<std::string> args = {"--scenario", scn};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {listing, map});
    std::string err;
    EXPECT_EQ(run(args, &err), 1) << c.out;
    EXPECT_EQ(err, "korvet-sim: " + c.out + ": " + c.message + "\n");
    if (!c.kept.empty()) {
      EXPECT_EQ(dos::testing::ReadHostFile(c.kept), before) << c.kept;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(xml));
  // A link to the map is the map.
  ASSERT_EQ(::symlink(map.c_str(), (dir_ + "/sim.log").c_str()), 0);
  std::string err;
  EXPECT_EQ(run({"--log", dir_ + "/sim.log", listing, map}, &err), 1);
  EXPECT_NE(err.find("is the input " + map), std::string::npos) << err;

  if (!dos::testing::RunningAsRoot()) GTEST_SKIP() << "another user's links need root";
  const std::string shared = dir_ + "/shared";
  ASSERT_TRUE(dos::testing::MakeSharedDir(dir_, shared));
  const std::string victim = File("victim", "keep");
  ASSERT_TRUE(dos::testing::PlantLinkAs(dos::testing::kOtherUid, victim, shared + "/sim.log"));
  EXPECT_EQ(run({"--log", shared + "/sim.log", listing}, &err), 1);
  EXPECT_EQ(err, "korvet-sim: " + shared +
                     "/sim.log: cannot create the log: a link another user owns in a directory "
                     "others may write to; not followed\n");
  EXPECT_EQ(dos::testing::ReadHostFile(victim), "keep");
  ASSERT_TRUE(dos::testing::PlantLinkAs(dos::testing::kOtherUid, victim, shared + "/r.xml"));
  EXPECT_EQ(run({"--fast", "--scenario", scn, "--junit", shared + "/r.xml", listing}, &err), 1);
  EXPECT_EQ(err, "korvet-sim: " + shared +
                     "/r.xml: cannot create the JUnit file: a link another user owns in a "
                     "directory others may write to; not followed\n");
  EXPECT_EQ(dos::testing::ReadHostFile(victim), "keep");
  ASSERT_TRUE(dos::testing::PlantLinkAs(dos::testing::kOtherUid, victim, shared + "/COM1"));
  EXPECT_EQ(run({"--link", shared + "/COM1", listing}, &err), 1);
  EXPECT_EQ(err, "korvet-sim: " + shared +
                     "/COM1: a link of another user in a directory others may write to; left as "
                     "it is\n");
  EXPECT_EQ(std::filesystem::read_symlink(shared + "/COM1").string(), victim);
  // The user's own link there is replaced, as before.
  ASSERT_EQ(::symlink(victim.c_str(), (shared + "/COM2").c_str()), 0);
  SimProcess sim(Args("", {"--link", shared + "/COM2"}));
  ASSERT_TRUE(sim.Ok());
  EXPECT_EQ(std::filesystem::read_symlink(shared + "/COM2").string(), sim.Path());
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// A given serial device at a given speed: here the slave of a pseudo-terminal
// the test opened, with the test at its master.
TEST_F(Line, ServesAGivenTty) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string device = ttyname(slave);
  SimProcess sim(
      {"--scripted", "--tty", device, "--speed", "9600", "--parity", "e", "--stop", "2",
       "--scenario", File("t.scn", "line 5 rlo 1\nline 7 dr 10\n"), TestData("step.LS1")},
      master);
  ASSERT_TRUE(sim.Ok());
  EXPECT_EQ(sim.Path(), device);
  termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // (A pseudo-terminal keeps no parity setting; the speed and stop bits it keeps.)
  EXPECT_EQ(t.c_cflag & (CSTOPB | CSIZE), CSTOPB | CS8);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  sim.Send(SetBreak(7));
  EXPECT_EQ(Decode(sim.WaitStatus()).line, 7u);
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400) << "the tty's own settings are back";
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  close(slave);
}

// Bad command lines and files are named, with exit code 1 and no line.
TEST_F(Line, BadInputIsReported) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::string missing = dir_ + "/NONE.LS1";
  std::string scn = File("bad.scn", "line 7 rlo 2\n");
  const Case kCases[] = {
      {{missing},
       "korvet-sim: " + missing + ": cannot read the listing: No such file or directory\n"},
      {{"--speed", "300", missing},
       "korvet-sim: --speed: 300 is no line speed (1200, 2400, 4800, 9600, 19200, 38400, 57600 or "
       "115200)\n"},
      {{"--bogus", missing},
       "korvet-sim: --bogus: unknown option (korvet-sim --help lists them)\n"},
      {{}, "korvet-sim: usage: korvet-sim [options] LISTING.LS1 [MAP.MP2] (korvet-sim --help)\n"},
      {{"--memory", "/tmp@0", TestData("step.LS1")},
       "korvet-sim: /tmp: cannot read the memory image: a directory, not a file\n"},
      {{"--memory", "/dev/zero@0", TestData("step.LS1")},
       "korvet-sim: /dev/zero: more than 65536 bytes do not fit in the memory from 0\n"},
      {{"--memory", "/dev/zero@FFF0", TestData("step.LS1")},
       "korvet-sim: /dev/zero: more than 16 bytes do not fit in the memory from FFF0\n"},
      {{"/tmp"}, "korvet-sim: /tmp: cannot read the listing: a directory, not a file\n"},
      {{"--fault", "thunder", missing},
       "korvet-sim: --fault thunder: unknown fault thunder (checksum, drop, split, junk, silence "
       "or mechcount)\n"},
      {{"--scripted", "--scenario", scn, TestData("step.LS1")},
       "korvet-sim: " + scn + ":1: bad rlo value 2: line 7 rlo 2\n"},
      {{"--scripted", "--tty", "/dev/null", TestData("step.LS1")},
       "korvet-sim: /dev/null: not a terminal device\n"},
      {{"--tty", "/dev/null", "--link", "X", TestData("step.LS1")},
       "korvet-sim: --link: links to a pseudo-terminal; it does not go with --tty\n"},
      {{"--fast", TestData("step.LS1")},
       "korvet-sim: --fast: runs a scenario: give --scenario FILE\n"},
      {{"--fast", "--scenario", scn, "--link", "X", TestData("step.LS1")},
       "korvet-sim: --fast: runs without a line; it does not go with --link or --tty\n"},
      {{"--record-change", TestData("step.LS1")},
       "korvet-sim: --record-change: goes with --record\n"},
      {{"--record", "x.csv"}, "korvet-sim: --record: a file and the names, by commas\n"},
      // A program the executor cannot run is named at the start.
      {{TestData("step.LS1")},
       "korvet-sim: " + TestData("step.LS1") +
           ":13: the compiler reported an error here: ###  CHYBA: 12 - AN ERROR LINE STANDS "
           "BEFORE ITS LINE\nkorvet-sim: " +
           TestData("step.LS1") + ": the program cannot run\n"},
      {{"--fast", "--scenario", File("nic.scn", "at 1 s set NIC 1\n"), "--record", "r.csv", "MOTOR",
        TestData("RUN.LS1")},
       "korvet-sim: warning: " + TestData("RUN.LS1") +
           ": no symbol map: the variables are laid out as the compiler declares them, from "
           "address 0 (the frame's cells, the data section, then the edge cells and "
           "mechanisms)\nkorvet-sim: " +
           dir_ + "/nic.scn:1: no such name or address NIC: at 1 s set NIC 1\n"},
  };
  for (const Case& c : kCases) {
    std::string cmd = SimBinary();
    for (const std::string& a : c.args) cmd += " '" + a + "'";
    cmd += " 2>" + dir_ + "/err.txt";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1) << cmd;
    EXPECT_EQ(out, "") << cmd;
    std::ifstream in(dir_ + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, c.message) << cmd;
  }
}

}  // namespace
}  // namespace sim::testing
