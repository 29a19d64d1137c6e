// The link against our controller simulator over its pseudo-terminal: the
// two sides are written from the protocol on their own, so each checks the
// other. Skipped when the simulator is not built.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/tests/pty_pair.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

// korvet-sim on the sample listing of its own tests; Path() is its tty.
class Simulator {
 public:
  Simulator(const std::string& data, const std::string& scenario) {
    const char* build = std::getenv("KORVET_BUILD_DIR");
    if (build == nullptr) return;
    const std::string bin = std::string(build) + "/sim/korvet-sim";
    if (::access(bin.c_str(), X_OK) != 0) return;
    dos::testing::WriteHostFile("test.scn", scenario);
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(bin.c_str(), bin.c_str(), "--scripted", "--speed", "9600", "--map",
              (data + "/step.MP2").c_str(), "--scenario", "test.scn", (data + "/step.LS1").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    ::close(out[0]);
  }
  ~Simulator() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = 0;
  std::string path_;
};

TEST(LinkWithSimulator, BreakStopWatchAndRun) {
  const std::string data = std::filesystem::absolute("../sim/tests/testdata").string();
  dos::testing::TempDir tmp;
  Simulator sim(data, "line 5 rlo 1\nline 7 dr 10\n");
  if (sim.Path().empty()) GTEST_SKIP() << "korvet-sim not built";
  dos::testing::ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.path());  // no resident handler
  dos::testing::ScopedEnv com("KORVET_COM1", sim.Path());
  dos::ScopedHeadlessScreen screen;
  ResetState();
  ASSERT_EQ(InitLink("COM1", "9600", "0", "1").sPortError, "");

  MonitorLink& link = g.link;
  link.SetBreak(7);
  // The simulator stops on line 7 and reports it while stopped.
  Reception r;
  for (int i = 0; i < 10 && r.outcome != Outcome::kReply; ++i) r = link.PrijemDatZPC(kStatusFrame);
  ASSERT_EQ(r.outcome, Outcome::kReply);
  EXPECT_EQ(fStopLineBcd(r.abStatus), 0x0007);
  EXPECT_TRUE(fStatusRlo(r.abStatus));
  EXPECT_EQ(fStatusDr(r.abStatus), 10);

  // A watch request is answered again and again with its checksum.
  const std::uint16_t watch[] = {0x0000, 0x0001};
  link.SendWatchRequest(2, watch);
  for (int i = 0; i < 3; ++i) {
    r = link.PrijemDatZPC(kWatchFrame);
    EXPECT_EQ(r.outcome, Outcome::kReply) << i;
    EXPECT_EQ(r.wValues, 2) << i;
  }

  // Running: no status comes, ten other frames say EXEC.
  link.ClearAllBreaks();
  link.RunProgram();
  for (int i = 0; i < 20 && r.outcome == Outcome::kReply; ++i) r = link.PrijemDatZPC(kStatusFrame);
  EXPECT_EQ(r.outcome, Outcome::kOtherFrames);
  EXPECT_FALSE(link.Silent());
  ResetState();
  dos::CloseSerialPorts();
}

}  // namespace
}  // namespace pelikan
