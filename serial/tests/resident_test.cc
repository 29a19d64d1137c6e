// The resident form end to end: the built serlink on pseudo-terminals, its
// socket reached through the serial service as PELIKAN reaches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
  // The string is built from the byte range and not from a C string, so a 00h byte in the middle
  // does not cut it short.
  const std::vector<std::uint8_t> got = pty.Receive(n);
  return std::string(got.begin(), got.end());
}

// Gives each test a runtime directory of its own, so the chain of copies it builds starts empty.
// Start launches a copy and notes its pid; the calls in the tests then go through dos::Int14,
// which finds the front copy by the link in sDir_. The destructor ends whatever copies are left.
class Resident : public ::testing::Test {
 protected:
  // tmp_ is declared before sDir_ and so already exists here; the declaration order of the members
  // must stay that way.
  Resident() : sDir_(tmp_.path() + "/korvet") {}
  ~Resident() override {
    // This runs before the members are destroyed, so the copies end while the directory and the
    // environment are still in place. For a pid that has already gone kill fails and there is no
    // wait.
    for (pid_t pid : aPid_) {
      if (::kill(pid, SIGTERM) == 0) Gone(pid);
    }
    dos::CloseSerialPorts();
  }

  // Starts a copy and returns its socket's name (the link's target).
  std::string Start(const std::vector<std::string>& asArg, const std::vector<std::string>& asEnv) {
    // The command has returned by now and the copy lives on in another process. Its pid therefore
    // comes from the link, which names the newest copy, and not from the command.
    const RunResult r = Serlink(asArg, asEnv);
    EXPECT_EQ(r.iExit, 0) << r.sOutput;
    EXPECT_EQ(r.sOutput, "");
    const std::optional<std::string> sLink = dos::ReadInt14Link(sDir_);
    // Without a link there is no pid to note; the empty name makes the caller's own checks fail.
    if (!sLink) return "";
    aPid_.push_back(PidOf(*sLink));
    return *sLink;
  }

  std::optional<std::string> Link() const { return dos::ReadInt14Link(sDir_); }
  static std::string TakeNotice() { return dos::TakeSerialNotice(); }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void Stop(const std::string& sSocket) {
    ASSERT_EQ(::kill(PidOf(sSocket), SIGTERM), 0);
    EXPECT_TRUE(Gone(PidOf(sSocket)));
  }

  // Receives through the serial service until n bytes came (or 5 s).
  static std::string Receive(std::size_t n, std::uint16_t wDx) {
    // An answer of 0100h means that no byte is waiting, and the loop asks again after a
    // millisecond. Any other answer counts as a byte, of which AL is kept, so an error shows up as
    // wrong text. When the time runs out the string is shorter than n.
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
  // A request for COM2 that no copy serves ends at a device that does not exist and answers with
  // the time-out bit, instead of reaching a real port of the machine.
  dos::testing::ScopedEnv com2_{"KORVET_COM2", "/nonexistent/ttyS1"};
  std::string sDir_;
  // Copies the destructor has to end. Start adds its own; a test that launches one through Serlink
  // must add the pid itself.
  std::vector<pid_t> aPid_;
};

TEST_F(Resident, ServesItsPortUntilSigterm) {
  Pty pty;
  const std::string sSocket = Start({"COM1", "4", "19200"}, {"KORVET_COM1=" + pty.path()});
  ASSERT_EQ(sSocket, "serlink-" + std::to_string(aPid_.back()) + ".sock");
  struct stat st {};
  ASSERT_EQ(::stat(sDir_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. Only the owner may enter the
  // directory, and the socket is readable and writable for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((sDir_ + "/" + sSocket).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  termios t{};
  // The settings belong to the terminal and not to a descriptor, so the test's own slave
  // descriptor shows what the copy has set.
  ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B19200) << "the tty follows the programmed divisor";

  // It holds none of what the program that started it had open.
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(aPid_.back()) + "/fd")) {
    // With the error code a descriptor that closes during the walk gives an empty path instead of
    // an exception. The test holds the master side, which shows as /dev/ptmx; a copy that had
    // inherited it would keep the line from ever hanging up.
    std::error_code ec;
    EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec), "/dev/ptmx") << fd.path();
  }

  // AH carries the line status: 60h is 20h + 40h, transmit holding and shift registers empty, with
  // no data ready. A receive on the empty ring then gives 0100h.
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000);
  EXPECT_EQ(dos::Int14(2, 0, 0), 0x0100);
  // The answer 0 means that the byte was taken into the transmit ring, not that it is on the line
  // yet; ReadLine waits for that.
  for (char c : std::string("HELLO")) EXPECT_EQ(dos::Int14(1, static_cast<std::uint8_t>(c), 0), 0);
  EXPECT_EQ(ReadLine(pty, 5), "HELLO");
  // The length is given because of the 00h byte, at which a plain C string would end after "xyz".
  // FFh checks that a high byte is not taken for a negative number or an error.
  ASSERT_EQ(::write(pty.master(), "xyz\0\xFF", 5), 5);
  EXPECT_EQ(Receive(5, 0), std::string("xyz\0\xFF", 5));
  EXPECT_EQ(dos::Int14(2, 0, 0), 0x0100);
  EXPECT_EQ(dos::Int14(0, 0xE3, 0), 0x00E3) << "initialise leaves AX as it was";
  // DX 1 is COM2. Only bit 15, the time-out, is tested; the other status bits are left open.
  EXPECT_EQ(dos::Int14(3, 0, 1) & 0x8000, 0x8000)
      << "COM2 goes on to the host implementation, whose device is missing";

  Stop(sSocket);
  EXPECT_FALSE(Link());
  EXPECT_FALSE(std::filesystem::exists(sDir_ + "/" + sSocket));
  EXPECT_EQ(::tcgetattr(pty.slave(), &t), 0);
  // A new pseudo-terminal does not start at 19200, so any other speed here shows that the copy's
  // setting was undone.
  EXPECT_NE(::cfgetospeed(&t), B19200) << "the tty got its settings back";
}

TEST_F(Resident, SecondCopyStandsInFrontAndPassesOtherPorts) {
  Pty com1, com2;
  const std::vector<std::string> asEnv = {"KORVET_COM1=" + com1.path(),
                                          "KORVET_COM2=" + com2.path()};
  const std::string sFirst = Start({"COM1"}, asEnv);
  // The copy started last is the front one: the link leads to the second copy, which has recorded
  // the first as its previous service. Port 1 is answered there and port 0 goes one step further.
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

  // Ended in the reverse order of their start, each copy puts back a link that is still good.
  // CopyBehindEndsWithoutTakingTheLink takes the other order.
  Stop(sSecond);
  EXPECT_EQ(Link(), sFirst) << "the chain is back as it was";
  EXPECT_EQ(dos::Int14(1, 'c', 0), 0);
  EXPECT_EQ(ReadLine(com1, 1), "c");
  Stop(sFirst);
  EXPECT_FALSE(Link());
}

// A registration that cannot be rewritten (its scratch name taken) stays as
// it was, whole, and the copy goes on serving.
TEST_F(Resident, RegistrationThatCannotBeRewrittenStaysWhole) {
  Pty com1, com2;
  const std::vector<std::string> asEnv = {"KORVET_COM1=" + com1.path(),
                                          "KORVET_COM2=" + com2.path()};
  const std::string sFirst = Start({"COM1"}, asEnv);
  const std::string sSecond = Start({"COM2"}, asEnv);
  const int pid = PidOf(sSecond);
  const std::optional<dos::Int14Registration> before = dos::ReadRegistration(sDir_, pid);
  ASSERT_TRUE(before);
  // Makes sure that the record named the first copy beforehand; otherwise the same comparison at
  // the end would prove nothing.
  ASSERT_EQ(before->sPrevious, sFirst);
  const std::string sBlock = sDir_ + "/serlink-" + std::to_string(pid) + ".reg.tmp";
  // A directory stands where the scratch file would be written. With a file inside it can be
  // neither opened for writing nor removed by a plain unlink or rmdir, so the rewrite has to fail.
  ASSERT_EQ(::mkdir(sBlock.c_str(), 0700), 0);
  dos::testing::WriteHostFile(sBlock + "/x", "x");
  // SIGKILL cannot be caught, so the first copy ends without unregistering and the second still
  // has it recorded as its previous service.
  ASSERT_EQ(::kill(PidOf(sFirst), SIGKILL), 0);
  ASSERT_TRUE(Gone(PidOf(sFirst)));
  // The second copy finds the first gone and cannot record it.
  dos::Int14(1, 'a', 0);
  const std::optional<dos::Int14Registration> after = dos::ReadRegistration(sDir_, pid);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->sPort, before->sPort);
  EXPECT_EQ(after->sTty, before->sTty);
  // The record still names the dead copy. That is the expected result here: an old record that is
  // complete, not a new one half written.
  EXPECT_EQ(after->sPrevious, sFirst);
  EXPECT_EQ(dos::Int14(1, 'b', 1), 0);
  EXPECT_EQ(ReadLine(com2, 1), "b");
  std::filesystem::remove_all(sBlock);
}

// Waits until the serial service shows received data on port wDx.
bool DataReady(std::uint16_t wDx) {
  // Asks for the status up to 2000 times with a millisecond between, so for at least two seconds.
  // Unlike Receive it leaves the data in the ring.
  for (int i = 0; i < 2000; ++i) {
    // The shift binds tighter than the &, so the data-ready bit is first moved up into AH, where
    // the line status is, and then tested.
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
  // COM2's copy stands in front, so port 1 tests the purge over one socket and port 0 tests it
  // passed on from copy to copy.
  for (std::uint16_t wDx : {0, 1}) {
    const Pty& pty = wDx == 0 ? com1 : com2;
    SCOPED_TRACE(wDx);
    ASSERT_EQ(::write(pty.master(), "stale", 5), 5);
    ASSERT_TRUE(DataReady(wDx));
    // Data ready already shows after the first byte. A purge at that moment would miss the rest of
    // "stale", which would then arrive in front of the "N" below.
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
  // The first copy is not the one the link names, so its end must leave the link alone.
  Stop(sFirst);
  EXPECT_EQ(Link(), sSecond);
  // Port 1 belongs to the second copy, so this call needs nothing from the one that has gone. It
  // also gives the second copy no request to pass on.
  EXPECT_EQ(dos::Int14(1, 'z', 1), 0);
  EXPECT_EQ(ReadLine(com2, 1), "z");
  Stop(sSecond);
  EXPECT_EQ(Link(), sFirst) << "it puts back what it found, even a copy now gone";
}

TEST_F(Resident, FailingCopySaysWhyAndDoesNotStay) {
  Pty pty;
  // One start that must fail: the arguments, one environment setting, and the text the output must
  // begin with.
  struct Case {
    std::vector<std::string> asArg;
    std::string sEnv;
    std::string sMessage;
  };
  const Case kCases[] = {
      // Range errors first: they end before the directory is made.
      {{"70000"},
       "KORVET_COM1=" + pty.path(),
       "serlink: port address 70000: out of range 0..65535\n"},
      {{"COM1", "300"},
       "KORVET_COM1=" + pty.path(),
       "serlink: interrupt number 300: out of range 0..255\n"},
      {{"COM1"},
       "KORVET_COM1=/nonexistent/ttyS0",
       "serlink: COM1 (KORVET_COM1): /nonexistent/ttyS0: does not exist\n"},
      {{"COM1"},
       "KORVET_COM1=/dev/null",
       "serlink: COM1 (KORVET_COM1): /dev/null: not a serial port\n"},
      {{"$1234", "4"},
       "KORVET_COM1=" + pty.path(),
       "serlink: port address 1234h: no port there (COM1..COM4: 3F8h 2F8h 3E8h 2E8h)\n"},
  };
  for (const Case& c : kCases) {
    const RunResult r = Serlink(c.asArg, {c.sEnv});
    EXPECT_EQ(r.iExit, 1) << c.asArg[0];
    // rfind from position 0 can match only at the start, so this is a test for a prefix; the
    // output may go on after the message.
    EXPECT_EQ(r.sOutput.rfind(c.sMessage, 0), 0u) << r.sOutput;
    EXPECT_FALSE(Link());
    // The message text decides which check applies: a new case with "out of range" in its message
    // must leave no directory at all. The other cases get as far as making the directory, which
    // then stays for the cases after them.
    if (c.sMessage.find("out of range") != std::string::npos) {
      EXPECT_FALSE(std::filesystem::exists(sDir_)) << "nothing is made";
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(sDir_)) << "no socket left behind";
    }
  }
}

// CPU time the process has used (user and system), in clock ticks.
long CpuTicks(pid_t pid) {
  const std::string sStat = dos::testing::ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  // The second field is the command name in parentheses, which may itself hold spaces and
  // parentheses. Counting therefore starts behind the last closing one.
  std::size_t i = sStat.rfind(')');
  // Each pass moves i to the space in front of the next field: from field 2 the first pass reaches
  // field 3 and the twelfth field 14, the user time. The system time follows it, and the second
  // strtol goes on from where the first stopped.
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
  // The test has closed its slave descriptor, so the copy alone holds that side. Closing the
  // master then hangs the line up, a state that poll keeps reporting at once; a loop that merely
  // polled again would use a whole processor.
  const std::string sSocket = Start({"COM1"}, {std::string("KORVET_COM1=") + name});
  ::close(master);  // the far end goes away
  const long liBefore = CpuTicks(PidOf(sSocket));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long liAfter = CpuTicks(PidOf(sSocket));
  ASSERT_GE(liBefore, 0);
  // At the usual 100 ticks a second, 30 is under a third of one processor, while a spinning copy
  // would come near 100.
  EXPECT_LT(liAfter - liBefore, 30) << "ticks of CPU time in a second";
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000) << "still serving";
}

TEST_F(Resident, PortInUseIsRefused) {
  Pty pty;
  const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // The lock is advisory and stops only a program that asks for it too, as the copy must before it
  // uses the terminal. It lasts until the descriptor is closed, so that may happen only after
  // Serlink has returned.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const RunResult r = Serlink({"COM1"}, {"KORVET_COM1=" + pty.path()});
  ::close(fd);
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOutput,
            "serlink: COM1 (KORVET_COM1): " + pty.path() + ": in use by another program\n");
  EXPECT_FALSE(Link());
}

TEST_F(Resident, DirectoryOthersMayEnterIsRefused) {
  Pty pty;
  std::filesystem::create_directory(sDir_);
  // The mode is set separately because create_directory applies the umask. The copy has to refuse
  // a directory that already exists with this mode, and its message must name both the directory
  // and the mode it wants.
  std::filesystem::permissions(sDir_, std::filesystem::perms(0755));
  const RunResult r = Serlink({"COM1"}, {"KORVET_COM1=" + pty.path()});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sOutput.find(sDir_), std::string::npos) << r.sOutput;
  EXPECT_NE(r.sOutput.find("0700"), std::string::npos) << r.sOutput;
  EXPECT_FALSE(Link());
}

TEST_F(Resident, UnprogrammedUartIsReportedButServed) {
  Pty pty;
  // Interrupt 5 makes the UART setup give up, yet the service is still installed, so the exit code
  // is 0 and there is a message. Start expects empty output and cannot be used here.
  const RunResult r = Serlink({"COM1", "5"}, {"KORVET_COM1=" + pty.path()});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOutput,
            "serlink: COM1: UART not programmed (interrupt 5 is neither 3 nor 4); the service is "
            "installed\n");
  const std::optional<std::string> sLink = Link();
  ASSERT_TRUE(sLink);
  aPid_.push_back(PidOf(*sLink));
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000);
  // Nothing drains the ring: the 1025th byte waits out the time-out in host
  // time, when the caller waits that long.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(dos::Int14(1, 'x', 0), 0) << i;
  // The caller's limit has to be longer than the service's own wait of 45 ticks, about 2470 ms;
  // otherwise the caller would give up first and its own limit would be measured.
  dos::SetSerialTimeout(0, 5000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dos::Int14(1, 'x', 0), 0x8000);
  dos::SetSerialTimeout(0, dos::DIFOLT_SERIAL_TIMEOUT_MS);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  // 44 whole ticks are about 2416 ms, so the bound holds even when the first tick is cut short.
  EXPECT_GE(ms, 2400) << "45 ticks of 54.9 ms";
  EXPECT_LT(ms, 6000);
  // The send time-out stays visible in the status as 8000h, and the two transmitter-empty bits are
  // missing because the ring is still full.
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
    // The kernel completes a connect before the copy accepts it, so being turned away shows only
    // afterwards, as a closed connection. Result 2 means that the socket was not reached at all
    // and the test has tested nothing.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 2;
    const unsigned char abRequest[4] = {3, 0, 0, 0};
    // Without MSG_NOSIGNAL, sending to a connection already closed would end the process with
    // SIGPIPE.
    if (::send(fd, abRequest, 4, MSG_NOSIGNAL) != 4) return 0;  // already closed
    unsigned char abReply[2];
    const ssize_t n = ::recv(fd, abReply, 2, 0);
    // Adding 10 keeps an answer apart from the other results: two bytes received give 12.
    return n <= 0 ? 0 : 10 + static_cast<int>(n);  // 0: closed without an answer
  });
  ::chmod(sDir_.c_str(), 0700);
  EXPECT_EQ(iResult, 0);
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000) << "the owner is still served";
}

// A raw connection to a copy's socket, as a careless or hostile client has.
int Connect(const std::string& sPath) {
  // Non-blocking, so that a full backlog makes connect fail at once instead of holding up the
  // test. The caller owns the descriptor it gets; -1 means no connection.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sPath.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long MsSince(std::chrono::steady_clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
          .count());
}

TEST_F(Resident, ClientThatNeverReadsHoldsUpNobody) {
  Pty pty;
  const std::string sSocket = Start({"COM1"}, {"KORVET_COM1=" + pty.path()});
  const int fd = Connect(sDir_ + "/" + sSocket);
  ASSERT_GE(fd, 0);
  // Status requests without end, none of the answers read.
  std::uint8_t abRequest[dos::kInt14RequestSize];
  dos::EncodeInt14Request({dos::kSerialStatus, 0, 0, 1000}, abRequest);
  std::string sFlood;
  for (int i = 0; i < 4096; ++i)
    sFlood.append(reinterpret_cast<char*>(abRequest), sizeof abRequest);
  const auto start = std::chrono::steady_clock::now();
  bool lDropped = false;
  while (MsSince(start) < 1500 && !lDropped) {
    const ssize_t w = ::send(fd, sFlood.data(), sFlood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // EAGAIN only says that the socket buffer is full because the copy has stopped reading, and
    // the loop tries again. Any other error means that the copy has closed the connection.
    lDropped = w < 0 && errno != EAGAIN;
    if (w <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(lDropped) << "a client that never reads is dropped";
  dos::SetSerialTimeout(0, 500);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000) << "others are served";
  dos::SetSerialTimeout(0, dos::DIFOLT_SERIAL_TIMEOUT_MS);
  const auto stop = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(PidOf(sSocket), SIGTERM), 0);
  EXPECT_TRUE(Gone(PidOf(sSocket)));
  // The client's descriptor is still open at this point, so the copy must end without waiting for
  // it.
  EXPECT_LT(MsSince(stop), 1000) << "SIGTERM ends it at once";
  ::close(fd);
}

TEST_F(Resident, StoppedCopyMakesEveryCallASilentLineOfTheTimeLimit) {
  Pty pty;
  const std::string sSocket = Start({"COM1"}, {"KORVET_COM1=" + pty.path()});
  ASSERT_EQ(dos::Int14(3, 0, 0), 0x6000);
  // The kernel goes on queueing connections for a stopped process until the backlog is full. The
  // calls below therefore meet both cases, a connection without an answer and no connection at
  // all.
  ASSERT_EQ(::kill(PidOf(sSocket), SIGSTOP), 0);
  dos::SetSerialTimeout(0, 150);
  // More calls than the socket's backlog holds, sends among them.
  const auto start = std::chrono::steady_clock::now();
  long liLongest = 0;
  for (int i = 0; i < 24; ++i) {
    const auto t = std::chrono::steady_clock::now();
    // Of the 24 calls every third is a send, 8 in all, and the other 16 receive. Each must give
    // the time-out alone, 8000h.
    EXPECT_EQ(dos::Int14(i % 3 == 0 ? 1 : 2, 'Z', 0), 0x8000) << i;
    liLongest = std::max(liLongest, MsSince(t));
  }
  EXPECT_LT(liLongest, 400) << "no call waits longer than the time limit";
  EXPECT_LT(MsSince(start), 24 * 200);
  EXPECT_EQ(TakeNotice(), "") << "a stopped copy is not a gone one";
  ASSERT_EQ(::kill(PidOf(sSocket), SIGCONT), 0);
  dos::SetSerialTimeout(0, dos::DIFOLT_SERIAL_TIMEOUT_MS);
  std::uint16_t ax = 0;
  // Once it runs again the copy first has the abandoned connections to work through, so the first
  // answers may still be time-outs.
  for (int i = 0; i < 200 && ax != 0x6000; ++i) {
    ax = dos::Int14(3, 0, 0);
    if (ax != 0x6000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ax, 0x6000) << "served again";
  // None of the 8 bytes sent while the copy was stopped may come out now: their callers were told
  // of a time-out and may have sent them again.
  EXPECT_TRUE(pty.Receive(1, 300).empty()) << "requests given up on are not run late";
}

TEST_F(Resident, AtItsDescriptorLimitACopyRefusesTheExtraClientAndIdles) {
  Pty pty;
  const std::string sSocket = Start({"COM1"}, {"KORVET_COM1=" + pty.path()});
  const pid_t pid = PidOf(sSocket);
  const rlimit limit{24, 24};
  // The limit is lowered from outside while the copy runs. Descriptors it already has stay open;
  // only new ones beyond the limit fail.
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
  std::vector<int> aFd;
  for (int i = 0; i < 40; ++i) {
    const int fd = Connect(sDir_ + "/" + sSocket);
    if (fd >= 0) aFd.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // one at a time
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long liBefore = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // A connection that cannot be accepted stays queued and keeps the listening socket readable, so
  // a plain poll loop would spin here.
  EXPECT_LT(CpuTicks(pid) - liBefore, 30) << "ticks of CPU time in a second";
  int iRefused = 0;
  for (int fd : aFd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // Readable with nothing to read means end of file: the copy closed this client. A client it
    // still holds has nothing to report, and poll returns 0 for it.
    iRefused += ::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    ::close(fd);
  }
  EXPECT_GT(iRefused, 0) << "the extra clients are closed, not left waiting";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(dos::Int14(3, 0, 0), 0x6000) << "and served once there is room";
}

TEST_F(Resident, PortsOfNoCopyGoToTheCallersHostService) {
  Pty com1Copy, com1Own, com2;
  // The copy's environment names a COM1 that nobody asked it to serve.
  const std::string sSocket =
      Start({"COM2"}, {"KORVET_COM1=" + com1Copy.path(), "KORVET_COM2=" + com2.path()});
  const termios before = com1Copy.SlaveSettings();
  // Set after the copy was started, so only this process sees it; the copy keeps the COM1 from its
  // own environment.
  dos::testing::ScopedEnv own("KORVET_COM1", com1Own.path());
  EXPECT_EQ(dos::Int14(0, 0xE3, 0) & 0x8000, 0) << dos::SerialError(0);
  EXPECT_EQ(dos::Int14(1, 'a', 0) & 0x8000, 0);
  EXPECT_EQ(ReadLine(com1Own, 1), "a") << "this process's own COM1";
  EXPECT_TRUE(com1Copy.Receive(1, 200).empty());
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(PidOf(sSocket)) + "/fd")) {
    std::error_code ec;
    EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec), com1Copy.path()) << "never opened";
  }
  Stop(sSocket);
  const termios after = com1Copy.SlaveSettings();
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Closes this process's COM1 while its pseudo-terminal still exists; the fixture's destructor
  // runs only after the test's locals are gone.
  dos::CloseSerialPorts();
}

TEST_F(Resident, ListStopAndCopiesThatAreGone) {
  Pty com1, com2;
  const std::vector<std::string> asEnv = {"KORVET_COM1=" + com1.path(),
                                          "KORVET_COM2=" + com2.path()};
  const std::string sFirst = Start({"COM1"}, asEnv);
  const std::string sSecond = Start({"com2"}, asEnv);
  // Builds a line of the list: the port in 6 columns, the pid in 8, one space after each, then the
  // terminal. The result is a string of its own and does not refer to the local buffer.
  const auto Row = [](const char* sPort, const std::string& sSocket, const std::string& sTty) {
    char s[32];
    std::snprintf(s, sizeof s, "%-6s %-8d ", sPort, PidOf(sSocket));
    return s + sTty + "\n";
  };
  RunResult r = Serlink({"--list"});
  EXPECT_EQ(r.iExit, 0);
  // The list follows the chain from the front, so the copy started last comes first. The port
  // given as com2 is shown in capitals.
  EXPECT_EQ(r.sOutput, "PORT   PID      TTY\n" + Row("COM2", sSecond, com2.path()) +
                           Row("COM1", sFirst, com1.path()));

  r = Serlink({"--stop", "COM3"});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOutput, "serlink: COM3: no copy of SERLINK serves this port\n");
  r = Serlink({"--stop", "com2"});
  EXPECT_EQ(r.iExit, 0) << r.sOutput;
  EXPECT_EQ(r.sOutput, "");
  EXPECT_TRUE(Gone(PidOf(sSecond)));
  EXPECT_EQ(Link(), sFirst);

  // Killed without a chance to unregister: whoever comes next cleans up.
  const std::string sThird = Start({"COM2"}, asEnv);
  ASSERT_EQ(::kill(PidOf(sThird), SIGKILL), 0);
  ASSERT_TRUE(Gone(PidOf(sThird)));
  EXPECT_EQ(Link(), sThird);
  // Called directly and not through Start, because the new copy reports the dead one it found and
  // Start expects no output.
  r = Serlink({"COM2"}, asEnv);
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOutput, "serlink: int14: SERLINK " + std::to_string(PidOf(sThird)) + " (COM2, " +
                           com2.path() + ") no longer runs; its registration is removed\n");
  const std::optional<std::string> sFourth = Link();
  ASSERT_TRUE(sFourth);
  aPid_.push_back(PidOf(*sFourth));
  EXPECT_FALSE(std::filesystem::exists(sDir_ + "/" + sThird));
  // The new copy must take over what the dead one had recorded as its previous service; with the
  // dead copy itself as previous, port 0 would lead nowhere.
  EXPECT_EQ(dos::Int14(1, 'q', 0), 0) << "through the new copy to the first, not the dead one";
  EXPECT_EQ(ReadLine(com1, 1), "q");

  // A program that meets a dead front copy does the same and says so once.
  ASSERT_EQ(::kill(PidOf(*sFourth), SIGKILL), 0);
  ASSERT_TRUE(Gone(PidOf(*sFourth)));
  // Here no new copy does the cleaning: the calling process itself finds the front copy dead,
  // removes its registration and still gets this request served by the next one.
  EXPECT_EQ(dos::Int14(1, 'r', 0), 0);
  EXPECT_EQ(ReadLine(com1, 1), "r");
  EXPECT_EQ(TakeNotice(), "SERLINK " + std::to_string(PidOf(*sFourth)) + " (COM2, " + com2.path() +
                              ") no longer runs; its registration is removed");
  EXPECT_EQ(Link(), sFirst);

  r = Serlink({"--stop"});
  EXPECT_EQ(r.iExit, 0) << r.sOutput;
  EXPECT_TRUE(Gone(PidOf(sFirst)));
  r = Serlink({"--list"});
  EXPECT_EQ(r.sOutput, "No copy of SERLINK is running.\n");
  EXPECT_FALSE(Link());
}

TEST(Texts, BannerAndHelpOfTheProgram) {
  // No fixture is needed, since neither call installs a copy. The texts are compared byte for
  // byte, so their spelling is part of what is tested.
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
