/*
 * Exercises the serial service behind Int14 at three levels: a test double put in front, a
 * resident handler registered through a link in the runtime directory and reached over a local
 * socket, and the host's own tty. A call goes to the double if there is one, then to the
 * registered handler, and to the tty when the handler cannot serve it. Open ports, notices and
 * time-outs outlive a single call, so tests point XDG_RUNTIME_DIR at a fresh directory and end
 * with CloseSerialPorts. Failure shows as bit 15 of AX, mostly as the whole value 0x8000.
 */
#include "dos/dos_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "dos/tests/pty_pair.h"
#include "dos/tests/temp_dir.h"

namespace dos {
namespace {

using testing::PtyPair;
using testing::ScopedEnv;
using testing::TempDir;

// Gives one fixed answer and keeps the arguments of the last call only; the count tells how many
// calls came before it.
struct Recorder : SerialService {
  std::uint16_t answer;
  int calls = 0;
  std::uint8_t ah = 0, al = 0;
  std::uint16_t dx = 0;
  explicit Recorder(std::uint16_t a) : answer(a) {}
  std::uint16_t Call(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) override {
    ++calls;
    ah = bAh;
    al = bAl;
    dx = wDx;
    return answer;
  }
};

// The guards nest: when b goes out of scope the outer double must answer again. So outer sees the
// first and the third call, and its recorded arguments are those of the third (7 and 3), while
// inner sees one.
TEST(SerialService, TestDoubleAnswersAndTheOneBeforeComesBack) {
  Recorder outer(0x1111), inner(0x2222);
  {
    ScopedSerialService a(outer);
    EXPECT_EQ(Int14(kSerialSend, 0x41, 1), 0x1111);
    {
      ScopedSerialService b(inner);
      EXPECT_EQ(Int14(kSerialReceive, 0, 0), 0x2222);
    }
    EXPECT_EQ(Int14(kSerialStatus, 7, 3), 0x1111);
  }
  EXPECT_EQ(outer.calls, 2);
  EXPECT_EQ(outer.ah, kSerialStatus);
  EXPECT_EQ(outer.al, 7);
  EXPECT_EQ(outer.dx, 3);
  EXPECT_EQ(inner.calls, 1);
}

// A request is 8 bytes with the low byte first: AH, AL, DX in two bytes (0x1234 gives 34 12) and
// the wait in four (0x00012345 gives 45 23 01 00). A reply is AX, low byte first, then one byte
// that says whether the port was served.
TEST(SerialWire, RequestAndReplyBytes) {
  std::uint8_t req[kInt14RequestSize];
  EncodeInt14Request({0x02, 0x41, 0x1234, 0x00012345}, req);
  EXPECT_EQ(std::vector<std::uint8_t>(req, req + kInt14RequestSize),
            (std::vector<std::uint8_t>{2, 0x41, 0x34, 0x12, 0x45, 0x23, 0x01, 0x00}));
  const Int14Request back = DecodeInt14Request(req);
  EXPECT_EQ(back.bAh, 2);
  EXPECT_EQ(back.bAl, 0x41);
  EXPECT_EQ(back.wDx, 0x1234);
  EXPECT_EQ(back.liWaitMs, 0x12345u);
  std::uint8_t rep[kInt14ReplySize];
  EncodeInt14Reply(0x0100, kInt14NotServed, rep);
  EXPECT_EQ(std::vector<std::uint8_t>(rep, rep + kInt14ReplySize),
            (std::vector<std::uint8_t>{0x00, 0x01, 0x01}));

  // Requests come whole however the bytes are cut.
  Int14RequestReader reader;
  // Two requests back to back make 16 bytes. Cut in threes, the third piece holds the last two
  // bytes of the first request and the first byte of the second, so the boundary inside a piece is
  // covered.
  std::vector<std::uint8_t> stream(req, req + kInt14RequestSize);
  stream.insert(stream.end(), req, req + kInt14RequestSize);
  int iWhole = 0;
  for (std::size_t i = 0; i < stream.size();) {
    std::size_t nUsed = 0;
    Int14Request r;
    if (reader.Feed(stream.data() + i, std::min<std::size_t>(3, stream.size() - i), &nUsed, &r)) {
      ++iWhole;
      EXPECT_EQ(r.wDx, 0x1234);
    }
    // Advance by what Feed took and not by the size of the piece: what it leaves after completing
    // a request is offered again as the start of the next.
    i += nUsed;
  }
  EXPECT_EQ(iWhole, 2);
}

TEST(SerialRegistration, NamesAndRecordsAreStrict) {
  EXPECT_EQ(HandlerSocketName(42), "serlink-42.sock");
  EXPECT_EQ(ParseHandlerSocketName("serlink-42.sock"), 42);
  // There is one accepted spelling per number: no missing digits, leading zero, suffix or number
  // too large for 32 bits. Names with a directory part are refused, so a name cannot lead out of
  // the registration directory.
  for (const char* bad :
       {"serlink-.sock", "serlink-042.sock", "../serlink-1.sock", "/tmp/serlink-1.sock",
        "serlink-1.sock.x", "serlink-1x.sock", "serlink-9999999999.sock", "other"})
    EXPECT_FALSE(ParseHandlerSocketName(bad)) << bad;
  const Int14Registration r{"COM2", "/dev/pts/7", "serlink-9.sock"};
  const std::optional<Int14Registration> back = DecodeRegistration(EncodeRegistration(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sPort, "COM2");
  EXPECT_EQ(back->sTty, "/dev/pts/7");
  EXPECT_EQ(back->sPrevious, "serlink-9.sock");
  // An empty previous means that no handler stood there before; the line itself must still be
  // present.
  EXPECT_TRUE(DecodeRegistration("port=COM1\ntty=/dev/ttyS0\nprevious=\n"));
  // In order: the last line missing, the final line end missing (a record cut short), a path as
  // the previous socket, a key given twice, and text that is no record.
  for (const char* bad : {"port=COM1\ntty=/dev/ttyS0\n", "port=COM1\ntty=/dev/ttyS0\nprevious=",
                          "port=COM1\ntty=/dev/ttyS0\nprevious=/tmp/x.sock\n",
                          "port=COM1\nport=COM2\ntty=x\nprevious=\n", "junk\n"})
    EXPECT_FALSE(DecodeRegistration(bad)) << bad;
}

// ---- Registration directory and link ---------------------------------------

TEST(SerialRegistration, DirectoryFromXdgOrTmp) {
  {
    ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(SerialRuntimeDir(), "/run/user/7/korvet");
  }
  // An empty variable counts as unset. The user id in the fallback name keeps users apart in the
  // common /tmp.
  ScopedEnv xdg("XDG_RUNTIME_DIR", "");
  EXPECT_EQ(SerialRuntimeDir(), "/tmp/korvet-" + std::to_string(::geteuid()));
}

TEST(SerialRegistration, DirectoryIsMadePrivateAndRefusedWhenNot) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.path());
  const std::string dir = tmp.path() + "/korvet";
  std::string err;
  ASSERT_TRUE(PrepareSerialRuntimeDir(&err)) << err;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a directory would not pass as one here.
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(PrepareSerialRuntimeDir(&err)) << "an existing private directory is fine";

  ::chmod(dir.c_str(), 0755);
  // Others could only list and enter a 0755 directory, not write to it, yet that is enough for a
  // refusal.
  EXPECT_FALSE(PrepareSerialRuntimeDir(&err));
  EXPECT_NE(err.find(dir), std::string::npos) << err;

  // A link to a private directory is not the directory.
  ::rmdir(dir.c_str());
  ::mkdir((tmp.path() + "/elsewhere").c_str(), 0700);
  ::symlink((tmp.path() + "/elsewhere").c_str(), dir.c_str());
  EXPECT_FALSE(PrepareSerialRuntimeDir(&err));
  ::unlink(dir.c_str());
  // A file in its place.
  testing::WriteHostFile(dir, "x");
  EXPECT_FALSE(PrepareSerialRuntimeDir(&err));
}

// RestoreInt14Link takes the caller's own socket name and what stood there before it. It acts only
// while the link still names the caller, so copies may leave in either order. No socket exists
// here: the link's text alone is read and compared.
TEST(SerialRegistration, HandlersStackAndPutBackWhatWasBefore) {
  TempDir tmp;
  const std::string dir = tmp.path();
  EXPECT_FALSE(ReadInt14Link(dir));
  std::string err;
  ASSERT_TRUE(InstallInt14Link(dir, "serlink-1.sock", &err)) << err;
  // Read before the second install overwrites the link; the second handler needs this value to put
  // the first one back.
  std::optional<std::string> first = ReadInt14Link(dir);
  ASSERT_TRUE(InstallInt14Link(dir, "serlink-2.sock", &err)) << err;
  EXPECT_EQ(ReadInt14Link(dir), "serlink-2.sock");

  // The first copy leaves while the second stands in front: nothing changes.
  RestoreInt14Link(dir, "serlink-1.sock", std::nullopt);
  EXPECT_EQ(ReadInt14Link(dir), "serlink-2.sock");
  // The second leaves: the first is the handler again.
  RestoreInt14Link(dir, "serlink-2.sock", first);
  EXPECT_EQ(ReadInt14Link(dir), "serlink-1.sock");
  // With nothing to put back, leaving removes the link altogether.
  RestoreInt14Link(dir, "serlink-1.sock", std::nullopt);
  EXPECT_FALSE(ReadInt14Link(dir));
  // No temporary link left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A resident handler of our own: answers AX = AH:AL with DX added to AL.
class FakeHandler {
 public:
  // The socket is bound and listening before the constructor returns, so a client can connect at
  // once even if the thread has not reached accept yet.
  explicit FakeHandler(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, and filled up to one byte less than its size, so the path keeps its terminating
    // null.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    // Started last, because Serve uses the listening descriptor as soon as it runs.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHandler() { Stop(); }
  // Shutting down the sockets wakes the thread from a blocking accept or recv, so that the join
  // can finish. The listening descriptor is closed only after the join, while no one uses it any
  // more. Setting fd_ to -1 makes the destructor's second call do nothing. Only the socket file is
  // removed; a registration link that names it stays.
  void Stop() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    const int c = active_;
    if (c >= 0) ::shutdown(c, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
  int connections() const { return connections_; }
  int closed() const { return closed_; }

 private:
  void Serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Counted before the check of the peer, so a count of zero proves that no one even
      // connected, not merely that no one was served.
      ++connections_;
      active_ = c;
      if (!PeerIsSameUser(c)) {
        ::close(c);
        continue;
      }
      // MSG_WAITALL gathers a whole request; a shorter result, such as 0 when the client closes,
      // ends this connection and the loop goes back to accept.
      std::uint8_t req[kInt14RequestSize];
      // One connection at a time; the test's client keeps it until it moves.
      while (::recv(c, req, sizeof req, MSG_WAITALL) == sizeof req) {
        std::uint8_t rep[kInt14ReplySize];
        // Bytes 0, 1 and 2 are AH, AL and the low half of DX. AH 0x01, AL 0x41 and DX 2 give
        // 0x0143; the mask keeps a carry out of AH.
        EncodeInt14Reply(static_cast<std::uint16_t>(req[0] << 8 | ((req[1] + req[2]) & 0xFF)),
                         req[0] == 0x7E ? kInt14NotServed : kInt14Answered, rep);
        // MSG_NOSIGNAL turns a vanished client into an error here instead of a SIGPIPE that would
        // end the test program.
        if (::send(c, rep, sizeof rep, MSG_NOSIGNAL) != sizeof rep) break;
        // The reply has gone out by now, so the caller still gets its answer and meets the closed
        // connection only on its next call.
        if (req[0] == 0x7F) break;  // the test asks for a dropped connection
      }
      active_ = -1;
      ::close(c);
      ++closed_;
    }
  }
  std::string path_;
  int fd_ = -1;
  // Atomic, since Serve's thread writes the counters and the test's thread reads them.
  std::atomic<int> connections_{0};
  std::atomic<int> closed_{0};
  std::atomic<int> active_{-1};
  std::thread thread_;
};

TEST(SerialRegistration, RegisteredHandlerAnswersOverOneConnection) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.path());
  // The host's port is made to fail, so 0x8000 can only come from the host side and other values
  // from the handler.
  ScopedEnv com("KORVET_COM1", tmp.path() + "/no-such-tty");
  std::string err;
  ASSERT_TRUE(PrepareSerialRuntimeDir(&err)) << err;
  const std::string dir = SerialRuntimeDir();
  FakeHandler handler(dir + "/serlink-1.sock");
  ASSERT_TRUE(InstallInt14Link(dir, "serlink-1.sock", &err)) << err;

  EXPECT_EQ(Int14(kSerialReceive, 0x10, 0), 0x0210);
  EXPECT_EQ(Int14(kSerialSend, 0x41, 2), 0x0143);
  // Both calls went over the same connection.
  EXPECT_EQ(handler.connections(), 1);

  // A dropped connection: the call answers, the next one connects again.
  EXPECT_EQ(Int14(0x7F, 1, 0), 0x7F01);
  // Wait, for about five seconds at most, until the handler has really closed its end; otherwise
  // the next call might still find the old connection open.
  for (int i = 0; i < 5000 && handler.closed() == 0; ++i) ::usleep(1000);
  EXPECT_EQ(Int14(kSerialStatus, 0, 0), 0x0300);
  EXPECT_EQ(handler.connections(), 2);

  // A port the handler does not serve: the host service of this process.
  EXPECT_EQ(Int14(0x7E, 0, 0), 0x8000);
  // The error text proves that the host's device was tried.
  EXPECT_NE(SerialError(0).find("no-such-tty"), std::string::npos);

  // The handler is gone but its link stays: the registration is removed,
  // once and said once, and the host answers.
  EXPECT_EQ(TakeSerialNotice(), "");
  handler.Stop();
  EXPECT_EQ(Int14(kSerialStatus, 0, 0), 0x8000);
  EXPECT_FALSE(ReadInt14Link(dir));
  // The number in the message is the one in the socket's name.
  EXPECT_EQ(TakeSerialNotice(), "SERLINK 1 no longer runs; its registration is removed");
  EXPECT_EQ(Int14(kSerialStatus, 0, 0), 0x8000);
  // Taking the notice empties it, and a further call without a registration adds no new one.
  EXPECT_EQ(TakeSerialNotice(), "");
  CloseSerialPorts();
}

TEST(SerialRegistration, HandlerInAnOpenDirectoryIsNotTrusted) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.path());
  ScopedEnv com("KORVET_COM1", tmp.path() + "/no-such-tty");
  std::string err;
  ASSERT_TRUE(PrepareSerialRuntimeDir(&err)) << err;
  const std::string dir = SerialRuntimeDir();
  FakeHandler handler(dir + "/serlink-1.sock");
  ASSERT_TRUE(InstallInt14Link(dir, "serlink-1.sock", &err)) << err;
  ::chmod(dir.c_str(), 0777);
  // The handler would have answered 0x0210. It runs and its link is in place, so only the
  // directory's mode keeps the call from it.
  EXPECT_EQ(Int14(kSerialReceive, 0x10, 0), 0x8000);
  // The second refusal must not add to the notice, which is compared whole below.
  EXPECT_EQ(Int14(kSerialReceive, 0x10, 0), 0x8000);
  EXPECT_EQ(handler.connections(), 0);
  EXPECT_EQ(TakeSerialNotice(),
            dir +
                ": open to other users (mode 0700 needed); SERLINK's registration is not "
                "used, the serial service goes to the host's port")
      << "said once";
  ::chmod(dir.c_str(), 0700);
  RestoreInt14Link(dir, "serlink-1.sock", std::nullopt);
  CloseSerialPorts();
}

// Another user made the per-user directory, and its link names a socket in
// our own private directory: nothing in it is followed, and we are told.
TEST(SerialRegistration, DirectoryOfAnotherUserIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const std::string sTheirs = tmp.path() + "/korvet";
  const std::string sMine = tmp.path() + "/mine";
  // Made by root and readable by all, so the unprivileged user can see the link inside and the
  // check of the owner has something to refuse.
  ASSERT_EQ(::mkdir(sTheirs.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(sMine.c_str(), 0700), 0);
  FakeHandler handler(sMine + "/serlink-1.sock");
  ::chmod((sMine + "/serlink-1.sock").c_str(), 0777);
  // The other user owns the directory the link points into and may connect to the socket, so
  // following the link would succeed and show up in the handler's count.
  ASSERT_EQ(::chown(sMine.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::symlink((sMine + "/serlink-1.sock").c_str(), (sTheirs + "/int14").c_str()), 0);
  // The result tells which check failed: 2 for the answer, 3 for the notice, 0 for neither.
  const int iResult = testing::RunUnprivileged([&] {
    ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    ::setenv("KORVET_COM1", "/nonexistent/tty", 1);
    if (Int14(kSerialStatus, 0, 0) != 0x8000) return 2;
    if (TakeSerialNotice().find(sTheirs + ": owned by another user") != 0) return 3;
    return 0;
  });
  EXPECT_EQ(iResult, 0);
  EXPECT_EQ(handler.connections(), 0) << "the socket the link names was never reached";
}

// ---- Host implementation on a pseudo-terminal -------------------------------

class HostSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    // Taken before the first Int14 call opens the port, as the reference for the tests of
    // restoring.
    original_ = pty_.SlaveSettings();
  }
  // Runs before the members are destroyed, so the settings are put back while the pseudo-terminal
  // still exists.
  void TearDown() override { CloseSerialPorts(); }
  // The order of these members matters: xdg_ and com_ take their values from tmp_ and pty_, which
  // must be built before them and outlive them.
  PtyPair pty_;
  TempDir tmp_;  // no registered handler: XDG_RUNTIME_DIR points here
  ScopedEnv xdg_{"XDG_RUNTIME_DIR", tmp_.path()};
  // Ports count from 0 in DX, so KORVET_COM2 is port 1 in the calls below.
  ScopedEnv com_{"KORVET_COM2", pty_.path()};
  termios original_{};
};

// The top three bits choose the speed, the next two the parity, then one bit the stop bits and the
// last two the data bits less five. 0xDF is 110 11 1 11: 4800, even, two stop bits, 8 data bits.
// 0x52 is 010 10 0 10: 300, no parity (10 means none, as 00 does), one stop bit, 7 data bits.
TEST(SerialLine, InitialisationByteDecodes) {
  struct Case {
    std::uint8_t init;
    unsigned baud, bits;
    char parity;
    unsigned stops;
  } cases[] = {
      {0xA3, 2400, 8, 'N', 1}, {0xE3, 9600, 8, 'N', 1}, {0x8B, 1200, 8, 'O', 1},
      {0xDF, 4800, 8, 'E', 2}, {0x52, 300, 7, 'N', 1},  {0x00, 110, 5, 'N', 1},
      {0x3D, 150, 6, 'E', 2},  {0x67, 600, 8, 'N', 2},
  };
  for (const Case& c : cases) {
    const SerialLine line = DecodeSerialInit(c.init);
    SCOPED_TRACE(c.init);
    EXPECT_EQ(line.liBaud, c.baud);
    EXPECT_EQ(line.bDataBits, c.bits);
    EXPECT_EQ(line.cParity, c.parity);
    EXPECT_EQ(line.bStopBits, c.stops);
  }
}

TEST(SerialLine, InitialisationByteGivesTheTtySettings) {
  struct Case {
    std::uint8_t init;
    speed_t speed;
    tcflag_t size, parity;
    bool twoStops;
  } cases[] = {
      {0xA3, B2400, CS8, 0, false},     {0x8B, B1200, CS8, PARENB | PARODD, false},
      {0xDF, B4800, CS8, PARENB, true}, {0x52, B300, CS7, 0, false},
      {0x3D, B150, CS6, PARENB, true},  {0x00, B110, CS5, 0, false},
  };
  for (const Case& c : cases) {
    termios t{};
    // Starting from zero would hide flags that are merely left alone; these must be actively
    // cleared.
    t.c_cflag = PARENB | PARODD | CSTOPB | CRTSCTS | CS8;  // what another program left
    t.c_iflag = IXON | IXOFF | ICRNL;
    t.c_lflag = ICANON | ECHO | ISIG;
    SerialInitTermios(c.init, &t);
    SCOPED_TRACE(c.init);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // CLOCAL ignores the modem's carrier line and CREAD turns the receiver on.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // With both at 0 a read returns at once with whatever is there, so the waiting for a byte
    // cannot come from the tty itself.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

// A pseudo-terminal keeps the speed and the stop bits it is given; it is
// always 8 bits without parity, so those are checked on the decoding above.
TEST_F(HostSerialTest, InitialisationByteSetsTheLineAndExitPutsItBack) {
  struct Case {
    std::uint8_t init;
    speed_t speed;
    bool twoStops;
  } cases[] = {{0xA3, B2400, false}, {0xE3, B9600, false}, {0x8B, B1200, false},
               {0xDF, B4800, true},  {0x52, B300, false},  {0x00, B110, false}};
  for (const Case& c : cases) {
    const std::uint16_t ax = Int14(kSerialInit, c.init, 1);
    // Only the failure bit is checked; the other status bits depend on the line.
    EXPECT_EQ(ax & 0x8000, 0) << SerialError(1);
    termios t = pty_.SlaveSettings();
    SCOPED_TRACE(c.init);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u) << "raw";
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "raw";
  }
  // The line was set six times, so what comes back must be the settings from before the first
  // opening, not those from before the last initialise.
  CloseSerialPorts();
  termios back = pty_.SlaveSettings();
  EXPECT_EQ(::cfgetospeed(&back), ::cfgetospeed(&original_));
  EXPECT_EQ(back.c_cflag, original_.c_cflag);
  EXPECT_EQ(back.c_lflag, original_.c_lflag);
  EXPECT_EQ(back.c_iflag, original_.c_iflag);
  EXPECT_EQ(back.c_oflag, original_.c_oflag);
}

TEST_F(HostSerialTest, BytesBothWaysAndStatus) {
  Int14(kSerialInit, 0xE3, 1);
  // These are bytes a terminal in its usual mode would act on: line ends, XON and XOFF, and the
  // interrupt character. The mask keeps the failure bit and AL, which echoes the byte sent.
  for (std::uint8_t b : {0x00, 0xFF, 0x0A, 0x0D, 0x11, 0x13, 0x03})
    EXPECT_EQ(Int14(kSerialSend, b, 1) & 0x80FF, b);
  EXPECT_EQ(pty_.Receive(7), (std::vector<std::uint8_t>{0x00, 0xFF, 0x0A, 0x0D, 0x11, 0x13, 0x03}));

  // The line status is the high byte of AX, hence the shift.
  EXPECT_EQ(Int14(kSerialStatus, 0, 1) & kLineDataReady << 8, 0);
  // If the line were not raw, 0x0D would arrive as 0x0A and 0x13 would be swallowed as flow
  // control.
  pty_.Send({0x0D, 0x00, 0x13});
  // Wait until the line shows the bytes.
  for (int i = 0; i < 500 && (Int14(kSerialStatus, 0, 1) & kLineDataReady << 8) == 0; ++i)
    ::usleep(1000);
  EXPECT_NE(Int14(kSerialStatus, 0, 1) & kLineDataReady << 8, 0);
  EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x000D);
  EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x0000);
  EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x0013);
}

TEST_F(HostSerialTest, PurgeDropsWhatWasQueuedAndKeepsWhatComesAfter) {
  Int14(kSerialInit, 0xE3, 1);
  // Short, because one receive below is meant to run into it.
  SetSerialTimeout(1, 100);
  pty_.Send({0xFF, 0xF9, 0x00, 0xA5, 0x03});
  for (int i = 0; i < 500 && (Int14(kSerialStatus, 0, 1) & kLineDataReady << 8) == 0; ++i)
    ::usleep(1000);
  EXPECT_EQ(Int14(kSerialPurgeInput, 0, 1), 0x0000);
  EXPECT_EQ(Int14(kSerialStatus, 0, 1) & kLineDataReady << 8, 0);
  EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x8000) << "nothing left of the old bytes";
  pty_.Send({0x42});
  EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x0042);
  EXPECT_EQ(Int14(kSerialPurgeInput, 0, 7), 0x8000) << "no such port";
  // Set back by hand, so that a later test in this process does not inherit the short wait.
  SetSerialTimeout(1, DIFOLT_SERIAL_TIMEOUT_MS);
}

TEST_F(HostSerialTest, ReceiveOnASilentLineWaitsTheTimeOut) {
  Int14(kSerialInit, 0xE3, 1);
  SetSerialTimeout(1, 150);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x8000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  // The lower bound leaves 10 ms for rounding; the upper one only shows that the 150 ms set above
  // was used, with room for a busy machine.
  EXPECT_GE(ms, 140);
  EXPECT_LT(ms, 1000);
  SetSerialTimeout(1, DIFOLT_SERIAL_TIMEOUT_MS);
}

TEST_F(HostSerialTest, BusyAndMissingDevicesSayWhichAndWhere) {
  {
    // Another program holds the port.
    int other = ::open(pty_.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // flock belongs to the open file and not to the process, so this second opening conflicts with
    // the port's own just as another program's would.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Int14(kSerialInit, 0xA3, 1), 0x8000);
    EXPECT_EQ(Int14(kSerialReceive, 0, 1), 0x8000);
    // A busy port fails at once; neither call may wait out a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const std::string err = SerialError(1);
    EXPECT_NE(err.find(pty_.path()), std::string::npos) << err;
    EXPECT_NE(err.find("KORVET_COM2"), std::string::npos) << err;
    EXPECT_NE(err.find("another program"), std::string::npos) << err;
    ::close(other);
    // Free again: the next initialise opens it.
    EXPECT_EQ(Int14(kSerialInit, 0xA3, 1) & 0x8000, 0);
    // A successful opening clears the error of the failed one.
    EXPECT_EQ(SerialError(1), "");
  }
  // The port is open on the pseudo-terminal by now; it has to be closed for the changed variable
  // to be looked up.
  CloseSerialPorts();
  {
    ScopedEnv missing("KORVET_COM2", tmp_.path() + "/ttyNONE");
    EXPECT_EQ(Int14(kSerialInit, 0xA3, 1), 0x8000);
    const std::string err = SerialError(1);
    EXPECT_NE(err.find(tmp_.path() + "/ttyNONE"), std::string::npos) << err;
    EXPECT_NE(err.find("KORVET_COM2"), std::string::npos) << err;
  }
  {
    // Not a tty at all.
    testing::WriteHostFile(tmp_.path() + "/plain", "x");
    // A plain file can be opened, so the refusal must come from its not being a terminal.
    ScopedEnv plain("KORVET_COM3", tmp_.path() + "/plain");
    EXPECT_EQ(Int14(kSerialInit, 0xA3, 2), 0x8000);
    EXPECT_NE(SerialError(2).find("KORVET_COM3"), std::string::npos);
  }
  EXPECT_EQ(SerialDevice(3), "/dev/ttyS3");
  EXPECT_EQ(Int14(kSerialStatus, 0, 9), 0x8000);
}

// The controller's end goes away and comes back on another device behind the
// same name (a simulator started again on a new pseudo-terminal, an adapter
// plugged in again): the port is opened again, with the settings it had.
TEST_F(HostSerialTest, PortGoneAndBackIsOpenedAgainByItsName) {
  // The port is configured by this link's name, which stays the same while the device behind it
  // changes.
  const std::string sLink = tmp_.path() + "/line";
  auto first = std::make_unique<PtyPair>();
  ASSERT_EQ(::symlink(first->path().c_str(), sLink.c_str()), 0);
  ScopedEnv com("KORVET_COM3", sLink);
  ASSERT_EQ(Int14(kSerialInit, 0xDF, 2) & 0x8000, 0) << SerialError(2);
  SetSerialTimeout(2, 50);
  first->Send({0x11});
  EXPECT_EQ(Int14(kSerialReceive, 0, 2), 0x0011);

  first.reset();  // the far end closes: the line hangs up
  EXPECT_EQ(Int14(kSerialReceive, 0, 2), 0x8000);
  PtyPair second;
  ASSERT_EQ(::unlink(sLink.c_str()), 0);
  ASSERT_EQ(::symlink(second.path().c_str(), sLink.c_str()), 0);
  std::uint16_t ax = 0x8000;
  second.Send({0x22});
  // Which call reopens the port is left open: up to 40 receives of about 50 ms each, some two
  // seconds, may fail first. The byte sent before waits in the new pseudo-terminal.
  for (int i = 0; i < 40 && ax == 0x8000; ++i) ax = Int14(kSerialReceive, 0, 2);
  EXPECT_EQ(ax, 0x0022) << "read from the new device";
  const termios t = second.SlaveSettings();
  // No initialise was sent after the change, so the 4800 from 0xDF must have been remembered and
  // applied again.
  EXPECT_EQ(::cfgetospeed(&t), B4800) << "with the settings the program asked for";
  EXPECT_EQ(Int14(kSerialSend, 0x33, 2) & 0x8000, 0);
  EXPECT_EQ(second.Receive(1), (std::vector<std::uint8_t>{0x33}));
  SetSerialTimeout(2, DIFOLT_SERIAL_TIMEOUT_MS);
}

// The old settings come back however the program ends.
TEST_F(HostSerialTest, SettingsRestoredOnExitAndOnSignals) {
  // 0 stands for a normal exit, the others for the signal that ends the child.
  for (int how : {0, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(how);
    // The parent keeps the pseudo-terminal open, so the settings can still be read after the child
    // has ended.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if ((Int14(kSerialInit, 0xDF, 1) & 0x8000) != 0) ::_exit(3);
      termios t{};
      ::tcgetattr(pty_.slave(), &t);
      // Without this check, a child that had never changed the line would pass as one that
      // restored it.
      if (::cfgetospeed(&t) != B4800) ::_exit(4);
      // std::exit runs the exit handlers, which _exit would skip, so the restoring can take place.
      if (how == 0) std::exit(0);
      ::raise(how);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (how == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      // The child must die of the signal itself, so that whoever started it sees the true cause;
      // an ordinary exit after the restoring would fail here.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how) << status;
    }
    termios back = pty_.SlaveSettings();
    EXPECT_EQ(::cfgetospeed(&back), ::cfgetospeed(&original_));
    EXPECT_EQ(back.c_cflag, original_.c_cflag);
    EXPECT_EQ(back.c_lflag, original_.c_lflag);
  }
}

}  // namespace
}  // namespace dos
