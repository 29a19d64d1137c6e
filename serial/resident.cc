#include "serial/resident.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"
#include "pc/host_line.h"
#include "pc/pc.h"
#include "pc/uart8250.h"
#include "serial/serlink.h"

namespace serlink {

namespace {

constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kAheadNs = kNsPerMs;  // a busy wait may run ahead of the host this far
constexpr int kMaxPollMs = 100;               // the loop looks at the line at least this often
constexpr char kReady = 'O';                  // first byte on the start pipe: serving
constexpr char kFailed = 'E';                 // first byte on the start pipe: gave up

std::uint64_t MonoNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * pc::kNsPerSecond +
         static_cast<std::uint64_t>(t.tv_nsec);
}

std::string Errno() {
  return std::strerror(errno);
}

// Replies a client has not taken yet beyond this: it does not read, and is
// dropped rather than let hold the others up.
constexpr std::size_t kMaxUnsentReplies = 4096;

struct Connection {
  int fd;
  dos::Int14RequestReader reader;
  std::string sOut;  // replies the socket has not taken yet
};

// The resident copy; one for the process.
struct Resident {
  std::unique_ptr<pc::Machine> machine;
  std::vector<std::unique_ptr<pc::Uart8250>> aUart;  // COM1..COM4
  pc::HostTtyLine line;
  std::uint64_t liStartNs = 0;  // host time at emulated time 0
  std::string sDir;             // absolute
  std::string sSocketName;      // serlink-<pid>.sock, the link's target
  std::string sSocketPath;
  std::optional<std::string> sPrevious;  // the handler behind us
  dos::Int14Registration registration;
  dos::Int14Client previous;
  int fdListen = -1;
  int fdSignal = -1;
  int fdSpare = -1;  // given up to refuse a client at the descriptor limit
  std::vector<Connection> aConn;
  std::uint32_t liWaitMs = 0;  // of the request being served
  bool lNotServed = false;     // no handler behind serves its port
};
Resident* gR = nullptr;

std::uint64_t HostEmuNs() {
  return MonoNs() - gR->liStartNs;
}

// Lets the tty run for up to iWaitMs and brings emulated time up to the host's.
void ServeLine(int iWaitMs) {
  pollfd p{gR->line.Fd(), gR->line.Events(MonoNs()), 0};
  if (p.fd >= 0 && p.events != 0) {
    if (::poll(&p, 1, iWaitMs) > 0) gR->line.Pump(p.revents, MonoNs());
  } else if (iWaitMs > 0) {
    ::poll(nullptr, 0, iWaitMs);
  }
  gR->machine->AdvanceTo(HostEmuNs());
}

// One pass of the driver's busy wait.
void ResidentPause() {
  const std::uint64_t liEmu = gR->machine->NowNs() + pc::Machine::kPauseNs;
  const std::uint64_t liHost = HostEmuNs();
  ServeLine(liEmu > liHost + kAheadNs ? static_cast<int>((liEmu - liHost) / kNsPerMs) : 0);
  gR->machine->AdvanceTo(liEmu);
}

// Our registration names the handler behind us. One that cannot be
// rewritten stays as it was, whole (a complete one is renamed into place),
// and the copy, whose standard error went with its terminal, says so in the
// system log.
void Reregister(Resident& r) {
  dos::Int14Registration reg = r.registration;
  reg.sPrevious = r.sPrevious;
  std::string sError;
  if (!dos::WriteRegistration(r.sDir, ::getpid(), reg, &sError)) {
    ::syslog(LOG_USER | LOG_WARNING, "serlink: %s: not rewritten, the old registration stays",
             sError.c_str());
    return;
  }
  r.registration = reg;
}

// The service before SERLINK: the handler registered behind this copy. A
// port none of them serves is left to the caller's own host service, as if
// no SERLINK were there: a copy never opens a port it was not started for.
void PreviousService(pc::Regs& r) {
  for (int iTry = 0; iTry < 2 && gR->sPrevious; ++iTry) {
    const dos::Int14Client::Result res =
        gR->previous.Call(gR->sDir + "/" + *gR->sPrevious, {r.Ah(), r.Al(), r.dx, gR->liWaitMs});
    switch (res.outcome) {
      case dos::Int14Client::Outcome::kAnswered:
        r.ax = res.wAx;
        return;
      case dos::Int14Client::Outcome::kTimedOut:
        r.ax = static_cast<std::uint16_t>(dos::kLineTimeout << 8);
        return;
      case dos::Int14Client::Outcome::kNotServed:
        iTry = 2;
        break;
      case dos::Int14Client::Outcome::kGone:
        gR->sPrevious = dos::LiveHandler(gR->sDir, gR->sPrevious, nullptr);
        Reregister(*gR);
        break;
    }
  }
  gR->lNotServed = true;
  r.ax = static_cast<std::uint16_t>(dos::kLineTimeout << 8);
}

// The port as the command line named it.
std::string PortName() {
  if (g.wCislo_Kanalu < CISLO_NUMERIC) return "COM" + std::to_string(g.wCislo_Kanalu + 1);
  char s[8];
  std::snprintf(s, sizeof s, "$%X", g.wAdr);
  return s;
}

// Everything up to serving. False with the reason; what was made is undone
// by Shutdown.
bool Start(Resident& r, std::string* psError, std::vector<std::string>* pasWarning) {
  if (!dos::PrepareSerialRuntimeDir(psError)) return false;
  std::error_code ec;
  r.sDir = std::filesystem::absolute(dos::SerialRuntimeDir(), ec).string();
  r.fdSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  r.machine = std::make_unique<pc::Machine>();
  for (std::size_t i = 0; i < pc::kComBase.size(); ++i) {
    r.aUart.push_back(std::make_unique<pc::Uart8250>(*r.machine, pc::kComBase[i], pc::kComIrq[i]));
  }
  r.machine->SetTickBase(dos::BiosTicks());
  r.liStartNs = MonoNs();
  r.machine->SetPause(ResidentPause);
  pc::SetIntVec(INT_SERIAL, PreviousService);

  // The host tty of the UART the parameters select.
  const std::uint16_t wBase = fAdresaPortu();
  std::size_t iCom = pc::kComBase.size();
  for (std::size_t i = 0; i < pc::kComBase.size(); ++i) {
    if (pc::kComBase[i] == wBase) iCom = i;
  }
  if (iCom == pc::kComBase.size()) {
    char s[96];
    std::snprintf(s, sizeof s,
                  "port address %04Xh: no port there (COM1..COM4: 3F8h 2F8h 3E8h 2E8h)", wBase);
    *psError = s;
    return false;
  }
  const std::uint16_t wCom = static_cast<std::uint16_t>(iCom);
  std::string sLineError;
  if (!r.line.Open(dos::SerialDevice(wCom), *r.aUart[iCom], &sLineError)) {
    *psError =
        "COM" + std::to_string(wCom + 1) + " (" + dos::SerialSetting(wCom) + "): " + sLineError;
    return false;
  }

  if (pInstall() != 0) {
    pasWarning->push_back(PortName() + ": UART not programmed (interrupt " +
                          std::to_string(g.bIrq) +
                          " is neither 3 nor 4); the service is installed");
  }

  r.sSocketName = dos::HandlerSocketName(::getpid());
  r.sSocketPath = r.sDir + "/" + r.sSocketName;
  sockaddr_un addr;
  if (!dos::UnixSocketAddress(r.sSocketPath, &addr)) {
    *psError = r.sSocketPath + ": socket path too long";
    return false;
  }
  r.fdListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(r.sSocketPath.c_str());  // left by a copy of the same number that was killed
  if (r.fdListen < 0 ||
      ::bind(r.fdListen, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(r.sSocketPath.c_str(), 0600) != 0 || ::listen(r.fdListen, 8) != 0) {
    *psError = r.sSocketPath + ": " + Errno();
    return false;
  }

  // Copies that are gone are passed over (and their registrations removed).
  std::vector<std::string> asGone;
  r.sPrevious = dos::LiveHandler(r.sDir, dos::ReadInt14Link(r.sDir), &asGone);
  for (const std::string& sGone : asGone) pasWarning->push_back("int14: " + sGone);
  r.registration = {PortName(), dos::SerialDevice(wCom), r.sPrevious};
  if (!dos::WriteRegistration(r.sDir, ::getpid(), r.registration, psError)) {
    r.sPrevious.reset();
    return false;
  }
  if (!dos::InstallInt14Link(r.sDir, r.sSocketName, psError)) {
    r.sPrevious.reset();
    return false;
  }
  return true;
}

void Shutdown(Resident& r) {
  if (!r.sSocketName.empty()) dos::RestoreInt14Link(r.sDir, r.sSocketName, r.sPrevious);
  for (const Connection& c : r.aConn) ::close(c.fd);
  r.aConn.clear();
  if (r.fdListen >= 0) {
    ::close(r.fdListen);
    dos::RemoveRegistration(r.sDir, ::getpid());
  }
  r.fdListen = -1;
  r.line.Close();
  r.previous.Close();
}

// Sends what the socket takes now; false when the client is to be dropped.
bool Flush(Connection& c) {
  while (!c.sOut.empty()) {
    const ssize_t w = ::send(c.fd, c.sOut.data(), c.sOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      c.sOut.erase(0, static_cast<std::size_t>(w));
    } else if (w < 0 && errno == EINTR) {
    } else if (w < 0 && errno == EAGAIN) {
      return c.sOut.size() <= kMaxUnsentReplies;
    } else {
      return false;
    }
  }
  return true;
}

// Runs one request through the software interrupt; false when the client is
// to be dropped.
bool Serve(Connection& c, const dos::Int14Request& q) {
  // A client that hung up gave up waiting: its request is not run late.
  pollfd p{c.fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
  gR->machine->AdvanceTo(HostEmuNs());
  pc::Regs regs;
  regs.ax = static_cast<std::uint16_t>(q.bAh << 8 | q.bAl);
  regs.dx = q.wDx;
  gR->liWaitMs = q.liWaitMs;
  gR->lNotServed = false;
  pc::Intr(INT_SERIAL, regs);
  // The ring is SERLINK's; what the tty holds and the UART has yet to take
  // is older still.
  if (q.bAh == FN_PURGE_INPUT && q.wDx == g.wCislo_Kanalu && regs.ax == 0) gR->line.DiscardInput();
  std::uint8_t abReply[dos::kInt14ReplySize];
  dos::EncodeInt14Reply(regs.ax, gR->lNotServed ? dos::kInt14NotServed : dos::kInt14Answered,
                        abReply);
  c.sOut.append(reinterpret_cast<const char*>(abReply), sizeof abReply);
  return Flush(c);
}

// Reads what the client sent and serves each whole request.
bool Receive(Connection& c) {
  std::uint8_t abBuf[256];
  const ssize_t n = ::recv(c.fd, abBuf, sizeof abBuf, MSG_DONTWAIT);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
    std::size_t nUsed = 0;
    dos::Int14Request q;
    const bool lWhole = c.reader.Feed(abBuf + i, static_cast<std::size_t>(n) - i, &nUsed, &q);
    i += nUsed;
    if (lWhole && !Serve(c, q)) return false;
  }
  return true;
}

void Accept() {
  for (;;) {
    int fd = ::accept4(gR->fdListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && gR->fdSpare >= 0) {
      // At the descriptor limit: the spare makes room to take the client and
      // turn it away, so that it does not stay pending and wake us for ever.
      // (The limit is met before the queue is looked at: EMFILE comes with
      // nobody waiting too.)
      ::close(gR->fdSpare);
      fd = ::accept4(gR->fdListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ::close(fd);
      gR->fdSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      continue;
    }
    if (fd < 0) return;
    if (!dos::PeerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    gR->aConn.push_back({fd, {}, {}});
  }
}

void Loop() {
  std::vector<pollfd> aPoll;
  for (;;) {
    gR->machine->AdvanceTo(HostEmuNs());
    aPoll.clear();
    aPoll.push_back({gR->fdSignal, POLLIN, 0});
    aPoll.push_back({gR->fdListen, POLLIN, 0});
    // A tty with nothing to poll for stays out: a hung-up one would report
    // its hang-up on every round.
    const short events = gR->line.Events(MonoNs());
    aPoll.push_back({events != 0 ? gR->line.Fd() : -1, events, 0});
    for (const Connection& c : gR->aConn) {
      aPoll.push_back({c.fd, static_cast<short>(POLLIN | (c.sOut.empty() ? 0 : POLLOUT)), 0});
    }
    int iWaitMs = kMaxPollMs;
    const std::uint64_t liNext = gR->machine->NextEventNs();
    if (liNext != pc::kNever) {
      const std::uint64_t liHost = HostEmuNs();
      const std::uint64_t liMs = liNext <= liHost ? 0 : (liNext - liHost + kNsPerMs - 1) / kNsPerMs;
      iWaitMs = static_cast<int>(std::min<std::uint64_t>(liMs, kMaxPollMs));
    }
    if (::poll(aPoll.data(), aPoll.size(), iWaitMs) < 0 && errno != EINTR) return;
    if (aPoll[0].revents != 0) return;  // a signal that ends us
    gR->machine->AdvanceTo(HostEmuNs());
    if (aPoll[2].revents != 0) gR->line.Pump(aPoll[2].revents, MonoNs());
    // Connections first: an accepted one joins the next round.
    std::vector<Connection> aKeep;
    for (std::size_t i = 0; i < gR->aConn.size(); ++i) {
      Connection& c = gR->aConn[i];
      const short revents = aPoll[3 + i].revents;
      bool lKeep = true;
      if (revents & POLLOUT) lKeep = Flush(c);
      if (lKeep && (revents & (POLLIN | POLLHUP | POLLERR))) lKeep = Receive(c);
      if (lKeep) {
        aKeep.push_back(std::move(c));
      } else {
        ::close(c.fd);
      }
    }
    gR->aConn.swap(aKeep);
    if (aPoll[1].revents != 0) Accept();
  }
}

void Report(int fd, char cKind, const std::string& sText) {
  std::string s(1, cKind);
  s += sText;
  if (::write(fd, s.data(), s.size()) < 0) {
  }
}

// The background copy; never returns.
[[noreturn]] void RunCopy(int fdReady) {
  // What the starting program had open is not the copy's to hold (a
  // pseudo-terminal's other end kept open here would never hang up).
  if (fdReady > 3) ::close_range(3, static_cast<unsigned>(fdReady) - 1, 0);
  ::close_range(static_cast<unsigned>(fdReady) + 1, ~0U, 0);
  ::setsid();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  static Resident r;
  gR = &r;
  r.fdSignal = ::signalfd(-1, &set, SFD_CLOEXEC);
  std::string sError;
  std::vector<std::string> asWarning;
  if (r.fdSignal < 0) sError = std::string("signalfd: ") + Errno();
  if (!sError.empty() || !Start(r, &sError, &asWarning)) {
    Shutdown(r);
    Report(fdReady, kFailed, sError);
    ::_exit(1);
  }
  std::string sWarnings;
  for (const std::string& w : asWarning) sWarnings += w + '\n';
  Report(fdReady, kReady, sWarnings);
  ::close(fdReady);
  const int fdNull = ::open("/dev/null", O_RDWR);
  if (fdNull >= 0) {
    ::dup2(fdNull, STDIN_FILENO);
    ::dup2(fdNull, STDOUT_FILENO);
    ::dup2(fdNull, STDERR_FILENO);
    if (fdNull > STDERR_FILENO) ::close(fdNull);
  }
  if (::chdir("/") != 0) {
  }
  Loop();
  Shutdown(r);
  ::_exit(0);
}

}  // namespace

void Say(const std::string& sWhatDetail) {
  dos::ErrorWriteLine("serlink: " + sWhatDetail);
}

int RunResident() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    Say("pipe: " + Errno());
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    Say("fork: " + Errno());
    return 1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunCopy(fds[1]);
  }
  ::close(fds[1]);
  std::string sReport;
  char abBuf[512];
  for (;;) {
    const ssize_t n = ::read(fds[0], abBuf, sizeof abBuf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sReport.append(abBuf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (sReport.empty() || sReport[0] != kReady) {
    Say(sReport.empty() ? std::string("the resident copy ended") : sReport.substr(1));
    return 1;
  }
  for (std::size_t i = 1; i < sReport.size();) {
    const std::size_t iEnd = sReport.find('\n', i);
    Say(sReport.substr(i, iEnd - i));
    i = iEnd == std::string::npos ? sReport.size() : iEnd + 1;
  }
  return 0;
}

namespace {

struct Copy {
  int pid;
  dos::Int14Registration reg;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The copies serving, front first; false when the directory cannot be
// trusted. Registrations of copies that are gone are removed and said.
bool Copies(std::vector<Copy>* paCopies) {
  const std::string sDir = dos::SerialRuntimeDir();
  struct stat st {};
  if (::lstat(sDir.c_str(), &st) != 0) return true;  // none ever ran
  std::string sWhy;
  if (!dos::CheckSerialRuntimeDir(sDir, &sWhy)) {
    Say(sWhy);
    return false;
  }
  std::vector<std::string> asGone;
  std::optional<std::string> sAt = dos::LiveHandler(sDir, dos::ReadInt14Link(sDir), &asGone);
  while (sAt && paCopies->size() < 64) {
    const int pid = *dos::ParseHandlerSocketName(*sAt);
    const std::optional<dos::Int14Registration> reg = dos::ReadRegistration(sDir, pid);
    if (!reg) break;
    paCopies->push_back({pid, *reg});
    sAt = dos::LiveHandler(sDir, reg->sPrevious, &asGone);
  }
  // Copies no chain reaches (their front was removed by hand).
  if (DIR* d = ::opendir(sDir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string sName = e->d_name;
      if (sName.size() < 4 || sName.compare(sName.size() - 4, 4, ".reg") != 0) continue;
      const std::string sSocket = sName.substr(0, sName.size() - 4) + ".sock";
      const std::optional<int> pid = dos::ParseHandlerSocketName(sSocket);
      if (!pid) continue;
      bool lListed = false;
      for (const Copy& c : *paCopies) lListed = lListed || c.pid == *pid;
      if (lListed) continue;
      if (std::optional<std::string> sLive = dos::LiveHandler(sDir, sSocket, &asGone);
          sLive == sSocket) {
        if (std::optional<dos::Int14Registration> reg = dos::ReadRegistration(sDir, *pid))
          paCopies->push_back({*pid, *reg});
      }
    }
    ::closedir(d);
  }
  for (const std::string& s : asGone) Say("int14: " + s);
  return true;
}

}  // namespace

int ListCopies() {
  std::vector<Copy> aCopies;
  if (!Copies(&aCopies)) return 1;
  if (aCopies.empty()) {
    dos::ConsoleWriteLine("No copy of SERLINK is running.");
    return 0;
  }
  dos::ConsoleWriteLine("PORT   PID      TTY");
  for (const Copy& c : aCopies) {
    char s[32];
    std::snprintf(s, sizeof s, "%-6s %-8d ", c.reg.sPort.c_str(), c.pid);
    dos::ConsoleWriteLine(s + c.reg.sTty);
  }
  return 0;
}

int StopCopies(const std::string& sPort) {
  std::vector<Copy> aCopies;
  if (!Copies(&aCopies)) return 1;
  const std::string sDir = dos::SerialRuntimeDir();
  std::vector<Copy> aStop;
  for (const Copy& c : aCopies) {
    if (sPort.empty() || Upper(c.reg.sPort) == Upper(sPort)) aStop.push_back(c);
  }
  if (aStop.empty()) {
    Say(sPort.empty() ? std::string("no copy of SERLINK is running")
                      : Upper(sPort) + ": no copy of SERLINK serves this port");
    return 1;
  }
  for (const Copy& c : aStop) {
    ::kill(c.pid, SIGTERM);
    ::kill(c.pid, SIGCONT);  // a stopped copy ends too
  }
  int iResult = 0;
  for (const Copy& c : aStop) {
    const std::string sSocket = dos::HandlerSocketName(c.pid);
    bool lGone = false;
    for (int i = 0; i < 500 && !lGone; ++i) {
      lGone = !dos::HandlerRuns(sDir, sSocket);
      if (!lGone) ::poll(nullptr, 0, 10);
    }
    if (!lGone) {
      Say(c.reg.sPort + ": SERLINK " + std::to_string(c.pid) + " did not end within 5 s");
      iResult = 1;
    }
  }
  return iResult;
}

}  // namespace serlink
