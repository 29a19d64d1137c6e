// The whole chain as an engineer runs it: PELIKAN's link, the serial service,
// a resident serlink on one side of a pseudo-terminal pair and the controller
// simulator on the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/tests/pty_pair.h"
#include "dos/tests/temp_dir.h"
#include "serial/tests/serlink_process.h"

namespace serlink {
namespace {

// korvet-sim on a pseudo-terminal of its own, whose path it prints first.
class Simulator {
 public:
  explicit Simulator(const std::vector<std::string>& asArg) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string sBin = std::string(std::getenv("KORVET_BUILD_DIR")) + "/sim/korvet-sim";
      std::vector<char*> argv = {const_cast<char*>(sBin.c_str())};
      for (const std::string& a : asArg) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(sBin.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') sPath_ += c;
    ::close(fds[0]);
  }
  ~Simulator() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Path() const { return sPath_; }

 private:
  pid_t pid_ = -1;
  std::string sPath_;
};

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KORVET_BUILD_DIR") == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
    pelikan::ResetState();
  }
  void TearDown() override {
    pelikan::ResetState();
    dos::CloseSerialPorts();
  }
  std::string Scenario(const std::string& sText) {
    const std::string sPath = tmp_.path() + "/test.scn";
    std::ofstream(sPath, std::ios::binary) << sText;
    return sPath;
  }
  // Polls for the status as the tracing screen does; true once it came.
  static bool WaitStop() {
    for (int i = 0; i < 50; ++i) {
      if (pelikan::TheController().Receive(pelikan::kStatusFrame) == pelikan::Outcome::kReply)
        return true;
    }
    return false;
  }
  // SERLINK for COM1 in front of the simulator; its pid, or -1 (failed).
  pid_t StartSerlink() {
    const testing::RunResult r = testing::Serlink({"COM1", "4", "115200"});
    EXPECT_EQ(r.iExit, 0) << r.sOutput;
    const std::optional<std::string> sLink = dos::ReadInt14Link(tmp_.path() + "/korvet");
    EXPECT_TRUE(sLink);
    return r.iExit == 0 && sLink ? testing::PidOf(*sLink) : -1;
  }
  static std::string TestData(const std::string& sName) {
    return std::string(KORVET_SOURCE_DIR) + "/sim/tests/testdata/" + sName;
  }

  dos::testing::TempDir tmp_;
  dos::testing::ScopedEnv xdg_{"XDG_RUNTIME_DIR", tmp_.path()};
  dos::testing::ScopedEnv limit_{"KORVET_LINK_TIMEOUT_MS", "3000"};
  dos::ScopedHeadlessScreen screen_;
};

TEST_F(Chain, PelikanTalksToTheSimulatorThroughSerlink) {
  Simulator sim({"--scripted", "--speed", "115200", "--map", TestData("step.MP2"), "--scenario",
                 Scenario("byte 1234 5A\nline 5 rlo 1\nline 7 rlo 1 dr 10\n"),
                 TestData("step.LS1")});
  ASSERT_FALSE(sim.Path().empty());
  dos::testing::ScopedEnv com1("KORVET_COM1", sim.Path());
  const pid_t pidSerlink = StartSerlink();
  ASSERT_GT(pidSerlink, 0);

  ASSERT_EQ(pelikan::InitLink("COM1", "9600", "0", "1").sPortError, "");
  // A breakpoint on line 7: the program stops there and reports it (the
  // frames of the running program may come first, as the tracing screen
  // polls until they stop).
  pelikan::g.link.SetBreak(7);
  EXPECT_TRUE(WaitStop());
  const auto& status = pelikan::g.controller.StatusRecord;
  EXPECT_EQ(pelikan::fStopLineBcd(status), 0x0007);
  EXPECT_TRUE(pelikan::fStatusRlo(status));
  EXPECT_EQ(pelikan::fStatusDr(status), 10);
  EXPECT_FALSE(pelikan::g.controller.ExecState);

  // The watch list: a byte, then one bit of it set.
  pelikan::WatchSlot& slot = pelikan::g.watch.WatchList[0];
  pelikan::g.watch.WatchCount = 1;
  slot.wAddress = 0x1234;
  pelikan::TheController().SendWatchList();
  // Replies to the list before may still wait in the ring; the display asks
  // again before each redraw until the new ones come.
  for (int i = 0; i < 50 && slot.bValue != 0x5A; ++i) {
    pelikan::TheController().Receive(pelikan::kWatchFrame);
  }
  EXPECT_EQ(slot.bValue, 0x5A);
  EXPECT_EQ(pelikan::TheController().Receive(pelikan::kWatchFrame), pelikan::Outcome::kReply);
  pelikan::g.link.WriteSignalBit(0x1234, 1, true);
  for (int i = 0; i < 50 && slot.bValue != 0x5B; ++i) {
    pelikan::TheController().Receive(pelikan::kWatchFrame);
  }
  EXPECT_EQ(slot.bValue, 0x5B);
  // The port was SERLINK's the whole time: the host implementation never opened it.
  EXPECT_EQ(dos::SerialError(0), "");

  // Run: no status frames while the program runs.
  pelikan::g.link.ClearAllBreaks();
  pelikan::g.link.RunProgram();
  pelikan::Outcome rx = pelikan::Outcome::kReply;
  // Status frames sent before the run may still wait in the ring (1024 bytes
  // hold fewer than a hundred).
  for (int i = 0; i < 200 && rx != pelikan::Outcome::kOtherFrames; ++i) {
    rx = pelikan::TheController().Receive(pelikan::kStatusFrame);
  }
  EXPECT_EQ(rx, pelikan::Outcome::kOtherFrames);
  EXPECT_TRUE(pelikan::g.controller.ExecState);

  // SERLINK ends: the chain is empty again, and the same calls reach the
  // line through the host implementation.
  ASSERT_EQ(::kill(pidSerlink, SIGTERM), 0);
  ASSERT_TRUE(testing::Gone(pidSerlink));
  EXPECT_FALSE(dos::ReadInt14Link(tmp_.path() + "/korvet"));
  ASSERT_EQ(pelikan::InitLink("COM1", "9600", "0", "1").sPortError, "");
  pelikan::g.link.SetBreak(7);
  EXPECT_TRUE(WaitStop());
  EXPECT_EQ(pelikan::fStopLineBcd(pelikan::g.controller.StatusRecord), 0x0007);
}

// A SERLINK stopped with SIGSTOP: every key's exchange ends within the link's
// time limit as a silent line, and all works again once it goes on.
TEST_F(Chain, StoppedSerlinkIsASilentLineOfTheTimeLimit) {
  Simulator sim({"--scripted", "--speed", "115200", "--map", TestData("step.MP2"), "--scenario",
                 Scenario("line 5 rlo 1\nline 7 rlo 1 dr 10\n"), TestData("step.LS1")});
  ASSERT_FALSE(sim.Path().empty());
  dos::testing::ScopedEnv com1("KORVET_COM1", sim.Path());
  dos::testing::ScopedEnv limit("KORVET_LINK_TIMEOUT_MS", "300");
  const pid_t pidSerlink = StartSerlink();
  ASSERT_GT(pidSerlink, 0);
  ASSERT_EQ(pelikan::InitLink("COM1", "9600", "0", "1").sPortError, "");
  pelikan::g.link.SetBreak(7);
  ASSERT_TRUE(WaitStop());

  ASSERT_EQ(::kill(pidSerlink, SIGSTOP), 0);
  for (int iKey = 0; iKey < 12; ++iKey) {  // more than the socket's backlog
    const auto start = std::chrono::steady_clock::now();
    pelikan::g.link.SetBreak(7);
    EXPECT_EQ(pelikan::TheController().Receive(pelikan::kStatusFrame), pelikan::Outcome::kSilent);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_LT(ms, 3 * 300 + 300)
        << "the queue dropped, a frame sent and a reception, each within the limit";
  }
  ASSERT_EQ(::kill(pidSerlink, SIGCONT), 0);
  bool lBack = false;
  for (int i = 0; i < 20 && !lBack; ++i) {
    pelikan::g.link.SetBreak(7);
    lBack = WaitStop();
  }
  EXPECT_TRUE(lBack);
  EXPECT_EQ(pelikan::fStopLineBcd(pelikan::g.controller.StatusRecord), 0x0007);
  ASSERT_EQ(::kill(pidSerlink, SIGTERM), 0);
  ASSERT_TRUE(testing::Gone(pidSerlink));
}

}  // namespace
}  // namespace serlink
