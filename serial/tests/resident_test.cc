// The resident form end to end: the built serlink on pseudo-terminals, its
// socket reached through the serial service as PELIKAN reaches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_serial.h"
#include "dos/tests/pty_pair.h"
#include "dos/tests/temp_dir.h"
#include "serial/tests/serlink_process.h"

namespace serlink {
namespace {

using Pty = dos::testing::PtyPair;
using testing::Gone;
using testing::PidOf;
using testing::RunResult;
using testing::Serlink;

// What came from the far end of the line within the wait, as text.
std::string ReadLine(const Pty& pty, std::size_t n) {
  const std::vector<std::uint8_t> got = pty.Receive(n);
  return std::string(got.begin(), got.end());
}

class Resident : public ::testing::Test {
 protected:
  Resident() : sDir_(tmp_.path() + "/korvet") {}
  ~Resident() override {
    for (pid_t pid : aPid_) {
      if (::kill(pid, SIGTERM) == 0) Gone(pid);
    }
  }

  // Starts a copy and returns its socket's name (the link's target).
  std::string Start(const std::vector<std::string>& asArg, const std::vector<std::string>& asEnv) {
    const RunResult r = Serlink(asArg, asEnv);
    EXPECT_EQ(r.iExit, 0) << r.sOutput;
    EXPECT_EQ(r.sOutput, "");
    const std::optional<std::string> sLink = dos::ReadInt14Link(sDir_);
    if (!sLink) return "";
    aPid_.push_back(PidOf(*sLink));
    return *sLink;
  }

  std::optional<std::string> Link() const { return dos::ReadInt14Link(sDir_); }

  void Stop(const std::string& sSocket) {
    ASSERT_EQ(::kill(PidOf(sSocket), SIGTERM), 0);
    EXPECT_TRUE(Gone(PidOf(sSocket)));
  }

  // Receives through the serial service until n bytes came (or 5 s).
  static std::string Receive(std::size_t n, std::uint16_t wDx) {
    std::string s;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.size() < n && std::chrono::steady_clock::now() < end) {
      const std::uint16_t ax = dos::Int14(2, 0, wDx);
      if (ax == 0x0100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      s.push_back(static_cast<char>(ax & 0xFF));
    }
    return s;
  }

  dos::testing::TempDir tmp_;
  dos::testing::ScopedEnv xdg_{"XDG_RUNTIME_DIR", tmp_.path()};
  dos::testing::ScopedEnv com2_{"KORVET_COM2", "/nonexistent/ttyS1"};
  std::string sDir_;
  std::vector<pid_t> aPid_;
};

TEST_F(Resident, ServesItsPortUntilSigterm) {
  Pty pty;
  const std::string sSocket = Start({"COM1", "4", "19200"}, {"KORVET_COM1=" + pty.path()});
  ASSERT_EQ(sSocket, "serlink-" + std::to_string(aPid_.back()) + ".sock");
  struct stat st {};
  ASSERT_EQ(::stat(sDir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((sDir_ + "/" + sSocket).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  termios t{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B19200) << "the tty follows the programmed divisor";

  // It holds none of what the program that started it had open.
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(aPid_.back()) + "/fd")) {
    std::error_code ec;
    EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec), "/dev/ptmx") << fd.path();
  }

  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000);
  EXPECT_EQ(dos::Int14(2, 0, 0), 0x0100);
  for (char c : std::string("HELLO")) EXPECT_EQ(dos::Int14(1, static_cast<std::uint8_t>(c), 0), 0);
  EXPECT_EQ(ReadLine(pty, 5), "HELLO");
  ASSERT_EQ(::write(pty.master(), "xyz\0\xFF", 5), 5);
  EXPECT_EQ(Receive(5, 0), std::string("xyz\0\xFF", 5));
  EXPECT_EQ(dos::Int14(2, 0, 0), 0x0100);
  EXPECT_EQ(dos::Int14(0, 0xE3, 0), 0x00E3) << "initialise leaves AX as it was";
  EXPECT_EQ(dos::Int14(3, 0, 1) & 0x8000, 0x8000)
      << "COM2 goes on to the host implementation, whose device is missing";

  Stop(sSocket);
  EXPECT_FALSE(Link());
  EXPECT_FALSE(std::filesystem::exists(sDir_ + "/" + sSocket));
  EXPECT_EQ(::tcgetattr(pty.slave(), &t), 0);
  EXPECT_NE(::cfgetospeed(&t), B19200) << "the tty got its settings back";
}

TEST_F(Resident, SecondCopyStandsInFrontAndPassesOtherPorts) {
  Pty com1, com2;
  const std::vector<std::string> asEnv = {"KORVET_COM1=" + com1.path(),
                                          "KORVET_COM2=" + com2.path()};
  const std::string sFirst = Start({"COM1"}, asEnv);
  const std::string sSecond = Start({"COM2"}, asEnv);
  ASSERT_NE(sFirst, sSecond);
  EXPECT_EQ(Link(), sSecond);

  EXPECT_EQ(dos::Int14(1, 'a', 0), 0) << "through the second copy to the first";
  EXPECT_EQ(dos::Int14(1, 'b', 1), 0);
  EXPECT_EQ(ReadLine(com1, 1), "a");
  EXPECT_EQ(ReadLine(com2, 1), "b");
  ASSERT_EQ(::write(com1.master(), "1", 1), 1);
  ASSERT_EQ(::write(com2.master(), "2", 1), 1);
  EXPECT_EQ(Receive(1, 0), "1");
  EXPECT_EQ(Receive(1, 1), "2");

  Stop(sSecond);
  EXPECT_EQ(Link(), sFirst) << "the chain is back as it was";
  EXPECT_EQ(dos::Int14(1, 'c', 0), 0);
  EXPECT_EQ(ReadLine(com1, 1), "c");
  Stop(sFirst);
  EXPECT_FALSE(Link());
}

// Waits until the serial service shows received data on port wDx.
bool DataReady(std::uint16_t wDx) {
  for (int i = 0; i < 2000; ++i) {
    if (dos::Int14(dos::kSerialStatus, 0, wDx) & dos::kLineDataReady << 8) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(Resident, PurgeDropsTheRingOverTheSocketAndThroughTheChain) {
  Pty com1, com2;
  const std::vector<std::string> asEnv = {"KORVET_COM1=" + com1.path(),
                                          "KORVET_COM2=" + com2.path()};
  Start({"COM1"}, asEnv);
  Start({"COM2"}, asEnv);
  for (std::uint16_t wDx : {0, 1}) {
    const Pty& pty = wDx == 0 ? com1 : com2;
    SCOPED_TRACE(wDx);
    ASSERT_EQ(::write(pty.master(), "stale", 5), 5);
    ASSERT_TRUE(DataReady(wDx));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // all five through the UART
    EXPECT_EQ(dos::Int14(dos::kSerialPurgeInput, 0, wDx), 0);
    EXPECT_EQ(dos::Int14(dos::kSerialReceive, 0, wDx), 0x0100);
    ASSERT_EQ(::write(pty.master(), "N", 1), 1);
    EXPECT_EQ(Receive(1, wDx), "N");
  }
}

TEST_F(Resident, CopyBehindEndsWithoutTakingTheLink) {
  Pty com1, com2;
  const std::vector<std::string> asEnv = {"KORVET_COM1=" + com1.path(),
                                          "KORVET_COM2=" + com2.path()};
  const std::string sFirst = Start({"COM1"}, asEnv);
  const std::string sSecond = Start({"COM2"}, asEnv);
  Stop(sFirst);
  EXPECT_EQ(Link(), sSecond);
  EXPECT_EQ(dos::Int14(1, 'z', 1), 0);
  EXPECT_EQ(ReadLine(com2, 1), "z");
  Stop(sSecond);
  EXPECT_EQ(Link(), sFirst) << "it puts back what it found, even a copy now gone";
}

TEST_F(Resident, FailingCopySaysWhyAndDoesNotStay) {
  Pty pty;
  struct Case {
    std::vector<std::string> asArg;
    std::string sEnv;
    std::string sMessage;
  };
  const Case kCases[] = {
      // Range errors first: they end before the directory is made.
      {{"70000"},
       "KORVET_COM1=" + pty.path(),
       "SERLINK: adresa portu 70000 je mimo rozsah 0..65535\n"},
      {{"COM1", "300"},
       "KORVET_COM1=" + pty.path(),
       "SERLINK: cislo preruseni 300 je mimo rozsah 0..255\n"},
      {{"COM1"},
       "KORVET_COM1=/nonexistent/ttyS0",
       "SERLINK: COM1 (KORVET_COM1): /nonexistent/ttyS0: nelze otevrit: No such file or "
       "directory\n"},
      {{"COM1"},
       "KORVET_COM1=/dev/null",
       "SERLINK: COM1 (KORVET_COM1): /dev/null: neni seriovy port (terminal)\n"},
      {{"$1234", "4"},
       "KORVET_COM1=" + pty.path(),
       "SERLINK: na adrese 1234h neni zadny port (COM1..COM4: 3F8h 2F8h 3E8h 2E8h)\n"},
  };
  for (const Case& c : kCases) {
    const RunResult r = Serlink(c.asArg, {c.sEnv});
    EXPECT_EQ(r.iExit, 1) << c.asArg[0];
    EXPECT_EQ(r.sOutput.rfind(c.sMessage, 0), 0u) << r.sOutput;
    EXPECT_FALSE(Link());
    if (c.sMessage.find("rozsah") != std::string::npos) {
      EXPECT_FALSE(std::filesystem::exists(sDir_)) << "nothing is made";
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(sDir_)) << "no socket left behind";
    }
  }
}

// CPU time the process has used (user and system), in clock ticks.
long CpuTicks(pid_t pid) {
  const std::string sStat = dos::testing::ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t i = sStat.rfind(')');
  for (int field = 2; field < 14 && i != std::string::npos; ++field) i = sStat.find(' ', i + 1);
  if (i == std::string::npos) return -1;
  char* end = nullptr;
  const long liUser = std::strtol(sStat.c_str() + i + 1, &end, 10);
  return liUser + std::strtol(end, nullptr, 10);
}

TEST_F(Resident, HungUpLineIsWaitedOnNotSpunOn) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  const std::string sSocket = Start({"COM1"}, {std::string("KORVET_COM1=") + name});
  ::close(master);  // the far end goes away
  const long liBefore = CpuTicks(PidOf(sSocket));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long liAfter = CpuTicks(PidOf(sSocket));
  ASSERT_GE(liBefore, 0);
  EXPECT_LT(liAfter - liBefore, 30) << "ticks of CPU time in a second";
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000) << "still serving";
}

TEST_F(Resident, PortInUseIsRefused) {
  Pty pty;
  const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const RunResult r = Serlink({"COM1"}, {"KORVET_COM1=" + pty.path()});
  ::close(fd);
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOutput,
            "SERLINK: COM1 (KORVET_COM1): " + pty.path() + ": port pouziva jiny program\n");
  EXPECT_FALSE(Link());
}

TEST_F(Resident, DirectoryOthersMayEnterIsRefused) {
  Pty pty;
  std::filesystem::create_directory(sDir_);
  std::filesystem::permissions(sDir_, std::filesystem::perms(0755));
  const RunResult r = Serlink({"COM1"}, {"KORVET_COM1=" + pty.path()});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sOutput.find(sDir_), std::string::npos) << r.sOutput;
  EXPECT_NE(r.sOutput.find("0700"), std::string::npos) << r.sOutput;
  EXPECT_FALSE(Link());
}

TEST_F(Resident, UnprogrammedUartIsReportedButServed) {
  Pty pty;
  const RunResult r = Serlink({"COM1", "5"}, {"KORVET_COM1=" + pty.path()});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOutput,
            "SERLINK: UART portu COM1 neni naprogramovan (preruseni 5 neni 3 ani 4); sluzba je "
            "nainstalovana\n");
  const std::optional<std::string> sLink = Link();
  ASSERT_TRUE(sLink);
  aPid_.push_back(PidOf(*sLink));
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000);
  // Nothing drains the ring: the 1025th byte waits out the time-out in host time.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(dos::Int14(1, 'x', 0), 0) << i;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dos::Int14(1, 'x', 0), 0x8000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 2400) << "45 ticks of 54.9 ms";
  EXPECT_LT(ms, 6000);
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x8000);
  EXPECT_TRUE(pty.Receive(1, 200).empty()) << "nothing went out";
}

TEST_F(Resident, OtherUsersAreTurnedAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
  Pty pty;
  const std::string sSocket = Start({"COM1"}, {"KORVET_COM1=" + pty.path()});
  // Let the other user reach the socket, so that only the credentials stop it.
  const std::string sPath = sDir_ + "/" + sSocket;
  ::chmod(tmp_.path().c_str(), 0755);
  ::chmod(sDir_.c_str(), 0755);
  ::chmod(sPath.c_str(), 0666);
  const int iResult = dos::testing::RunUnprivileged([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sPath.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 2;
    const unsigned char abRequest[4] = {3, 0, 0, 0};
    if (::send(fd, abRequest, 4, MSG_NOSIGNAL) != 4) return 0;  // already closed
    unsigned char abReply[2];
    const ssize_t n = ::recv(fd, abReply, 2, 0);
    return n <= 0 ? 0 : 10 + static_cast<int>(n);  // 0: closed without an answer
  });
  ::chmod(sDir_.c_str(), 0700);
  EXPECT_EQ(iResult, 0);
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000) << "the owner is still served";
}

TEST(Texts, BannerAndHelpOfTheProgram) {
  const RunResult banner = Serlink({});
  EXPECT_EQ(banner.iExit, 0);
  EXPECT_EQ(banner.sOutput,
            "Program SERLINK Version 1.0\nObbsluhha serioveho kanalu pres HW prerusni\n"
            "Use /? for help.\n\n");
  const RunResult help = Serlink({"/?"});
  EXPECT_EQ(help.iExit, 0);
  EXPECT_EQ(help.sOutput.rfind(banner.sOutput + "Program SERLINK\n\nSintaxe :\n", 0), 0u);
  EXPECT_NE(help.sOutput.find("KORVET_COMn"), std::string::npos);
}

}  // namespace
}  // namespace serlink
