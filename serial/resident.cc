#include "serial/resident.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

struct Connection {
  int fd;
  std::array<std::uint8_t, dos::kInt14RequestSize> abRequest;
  int iHave;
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
  std::optional<std::string> sPrevious;  // the link's target before us
  dos::Int14Client previous;
  int fdListen = -1;
  int fdSignal = -1;
  std::vector<Connection> aConn;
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

// The service before SERLINK: the handler registered before this copy, else
// the host implementation.
void PreviousService(pc::Regs& r) {
  if (gR->sPrevious) {
    const std::string& s = *gR->sPrevious;
    const std::string sPath = !s.empty() && s[0] == '/' ? s : gR->sDir + "/" + s;
    if (std::optional<std::uint16_t> ax = gR->previous.Call(sPath, r.Ah(), r.Al(), r.dx)) {
      r.ax = *ax;
      return;
    }
  }
  r.ax = dos::HostInt14(r.Ah(), r.Al(), r.dx);
}

const char* PortName(std::uint16_t wKanal) {
  static constexpr const char* kNames[5] = {"COM1", "COM2", "COM3", "COM4", "port"};
  return kNames[std::min<std::uint16_t>(wKanal, 4)];
}

// Everything up to serving. False with the reason; what was made is undone
// by Shutdown.
bool Start(Resident& r, std::string* psError, std::string* psWarning) {
  if (!dos::PrepareSerialRuntimeDir(psError)) return false;
  std::error_code ec;
  r.sDir = std::filesystem::absolute(dos::SerialRuntimeDir(), ec).string();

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
    std::snprintf(s, sizeof s, "na adrese %04Xh neni zadny port (COM1..COM4: 3F8h 2F8h 3E8h 2E8h)",
                  wBase);
    *psError = s;
    return false;
  }
  const std::uint16_t wCom = static_cast<std::uint16_t>(iCom);
  std::string sLineError;
  if (!r.line.Open(dos::SerialDevice(wCom), *r.aUart[iCom], &sLineError)) {
    *psError = std::string(PortName(wCom)) + " (" + dos::SerialSetting(wCom) + "): " + sLineError;
    return false;
  }

  if (pInstall() != 0) {
    *psWarning = std::string("UART portu ") + PortName(g.wCislo_Kanalu) +
                 " neni naprogramovan (preruseni " + std::to_string(g.bIrq) +
                 " neni 3 ani 4); sluzba je nainstalovana";
  }

  r.sSocketName = "serlink-" + std::to_string(::getpid()) + ".sock";
  r.sSocketPath = r.sDir + "/" + r.sSocketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (r.sSocketPath.size() >= sizeof addr.sun_path) {
    *psError = r.sSocketPath + ": cesta k soketu je prilis dlouha";
    return false;
  }
  std::memcpy(addr.sun_path, r.sSocketPath.c_str(), r.sSocketPath.size() + 1);
  r.fdListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(r.sSocketPath.c_str());  // left by a copy of the same number that was killed
  if (r.fdListen < 0 ||
      ::bind(r.fdListen, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(r.sSocketPath.c_str(), 0600) != 0 || ::listen(r.fdListen, 8) != 0) {
    *psError = r.sSocketPath + ": " + Errno();
    return false;
  }

  r.sPrevious = dos::ReadInt14Link(r.sDir);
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
    ::unlink(r.sSocketPath.c_str());
  }
  r.fdListen = -1;
  r.line.Close();
  r.previous.Close();
}

// Runs one request through the software interrupt; false when the
// connection is gone.
bool Serve(Connection& c) {
  gR->machine->AdvanceTo(HostEmuNs());
  pc::Regs regs;
  regs.ax = static_cast<std::uint16_t>(c.abRequest[0] << 8 | c.abRequest[1]);
  regs.dx = static_cast<std::uint16_t>(c.abRequest[2] | c.abRequest[3] << 8);
  pc::Intr(INT_SERIAL, regs);
  // The ring is SERLINK's; what the tty holds and the UART has yet to take
  // is older still.
  if (c.abRequest[0] == FN_PURGE_INPUT && regs.ax == 0 && regs.dx == g.wCislo_Kanalu)
    gR->line.DiscardInput();
  std::uint8_t abReply[dos::kInt14ReplySize];
  dos::EncodeInt14Reply(regs.ax, abReply);
  return ::send(c.fd, abReply, sizeof abReply, MSG_NOSIGNAL) == sizeof abReply;
}

void Accept() {
  for (;;) {
    const int fd = ::accept4(gR->fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!dos::PeerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    gR->aConn.push_back({fd, {}, 0});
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
    for (const Connection& c : gR->aConn) aPoll.push_back({c.fd, POLLIN, 0});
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
      bool lKeep = true;
      if (aPoll[3 + i].revents != 0) {
        const ssize_t n = ::recv(c.fd, c.abRequest.data() + c.iHave,
                                 c.abRequest.size() - static_cast<std::size_t>(c.iHave), 0);
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
          lKeep = false;
        } else if (n > 0) {
          c.iHave += static_cast<int>(n);
          if (c.iHave == dos::kInt14RequestSize) {
            c.iHave = 0;
            lKeep = Serve(c);
          }
        }
      }
      if (lKeep) {
        aKeep.push_back(c);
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
  std::string sError, sWarning;
  if (r.fdSignal < 0) sError = std::string("signalfd: ") + Errno();
  if (!sError.empty() || !Start(r, &sError, &sWarning)) {
    Shutdown(r);
    Report(fdReady, kFailed, sError);
    ::_exit(1);
  }
  Report(fdReady, kReady, sWarning);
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

int RunResident() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    dos::ConsoleWriteLine("SERLINK: pipe: " + Errno());
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    dos::ConsoleWriteLine("SERLINK: fork: " + Errno());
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
    dos::ConsoleWriteLine("SERLINK: " + (sReport.empty() ? std::string("rezidentni kopie skoncila")
                                                         : sReport.substr(1)));
    return 1;
  }
  if (sReport.size() > 1) dos::ConsoleWriteLine("SERLINK: " + sReport.substr(1));
  return 0;
}

}  // namespace serlink
