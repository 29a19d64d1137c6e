// The host implementation of the serial service: a tty driven with termios,
// as serial tools on Linux open one. Exclusive (TIOCEXCL keeps other opens
// out, an advisory lock keeps out programs that run as root or opened the tty
// first), raw, CLOCAL so that a dropped carrier never hangs up the line, and
// the settings found put back on every exit, also on the signals that end the
// program. Nothing waits longer than the port's time-out.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_process.h"
#include "dos/dos_serial.h"

namespace dos {

namespace {

struct HostPort {
  int fd = -1;                                     // open tty, -1 when closed
  bool lFailed = false;                            // the last open failed
  bool lSendTimedOut = false;                      // until the next byte sent
  unsigned wTimeoutMs = DIFOLT_SERIAL_TIMEOUT_MS;  // longest wait of a receive or send
  termios saved{};                                 // the settings found at open
  serial_icounter_struct count{};                  // the driver's counters, last looked at
  bool lCounted = false;                           // `count` holds them
  std::string sError;                              // why the port does not work
};

HostPort gPorts[MAX_HOST_PORTS];

// What the signal handler may touch: the descriptors and their old settings.
volatile std::sig_atomic_t gRestoreFd[MAX_HOST_PORTS] = {-1, -1, -1, -1};
termios gRestoreMode[MAX_HOST_PORTS];
bool gHooksSet = false;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction gPrevious[NSIG];

// Safe in a signal handler.
void PutSettingsBack() {
  for (std::uint16_t n = 0; n < MAX_HOST_PORTS; ++n) {
    const int fd = gRestoreFd[n];
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &gRestoreMode[n]);
  }
}

void OnEndSignal(int sig) {
  PutSettingsBack();
  // Then whatever was there before us (the screen's own restore, or the end).
  ::sigaction(sig, &gPrevious[sig], nullptr);
  ::raise(sig);
}

void SetHooks() {
  if (gHooksSet) return;
  gHooksSet = true;
  std::atexit(CloseSerialPorts);
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  for (int sig : kEndSignals) {
    ::sigaction(sig, nullptr, &gPrevious[sig]);
    if (gPrevious[sig].sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

std::uint64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

// Waits for the event on fd up to ms; true when it came.
bool WaitFor(int fd, short events, unsigned ms) {
  const std::uint64_t end = NowMs() + ms;
  for (;;) {
    const std::uint64_t now = NowMs();
    const int left = now >= end ? 0 : static_cast<int>(end - now);
    pollfd pfd{fd, events, 0};
    int r = ::poll(&pfd, 1, left);
    if (r > 0) return (pfd.revents & (events | POLLERR | POLLHUP)) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

speed_t SpeedOf(unsigned liBaud) {
  switch (liBaud) {
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    default:
      return B9600;
  }
}

}  // namespace

void SerialInitTermios(std::uint8_t bInit, ::termios* pMode) {
  termios& t = *pMode;
  const SerialLine line = DecodeSerialInit(bInit);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[line.bDataBits - 5];
  if (line.bStopBits == 2) t.c_cflag |= CSTOPB;
  if (line.cParity == 'O') t.c_cflag |= PARENB | PARODD;
  if (line.cParity == 'E') t.c_cflag |= PARENB;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, SpeedOf(line.liBaud));
  ::cfsetospeed(&t, SpeedOf(line.liBaud));
}

namespace {

std::string PortName(std::uint16_t wDx) {
  return "COM" + std::to_string(wDx + 1);
}

std::string Where(std::uint16_t wDx) {
  return PortName(wDx) + " " + SerialDevice(wDx) + " (" + SerialSetting(wDx) + ")";
}

bool Fail(HostPort& port, std::uint16_t wDx, const std::string& sWhy) {
  port.lFailed = true;
  port.sError = Where(wDx) + ": " + sWhy;
  return false;
}

std::string Reason(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "neexistuje";
    case EBUSY:
    case EWOULDBLOCK:
      return "pouziva jiny program";
    case EACCES:
    case EPERM:
      return "nepristupny";
    default:
      return std::strerror(err);
  }
}

bool OpenPort(std::uint16_t wDx) {
  HostPort& port = gPorts[wDx];
  const std::string sDevice = SerialDevice(wDx);
  int fd = ::open(sDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Fail(port, wDx, Reason(errno));
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return Fail(port, wDx, "neni seriovy port");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(port, wDx, Reason(err));
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(port, wDx, Reason(err));
  }
  ::ioctl(fd, TIOCEXCL);
  SetHooks();
  port.saved = t;
  gRestoreMode[wDx] = t;
  gRestoreFd[wDx] = fd;
  port.fd = fd;
  port.lCounted = ::ioctl(fd, TIOCGICOUNT, &port.count) == 0;  // errors count from here
  port.lFailed = false;
  port.sError.clear();
  // Until the program initialises the port: raw, as found otherwise.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &t);
  return true;
}

void ClosePort(std::uint16_t wDx) {
  HostPort& port = gPorts[wDx];
  if (port.fd < 0) return;
  // Let what was sent leave before the old speed comes back; a line nobody
  // reads must not hold the exit.
  const std::uint64_t end = NowMs() + 500;
  int pending = 0;
  while (::ioctl(port.fd, TIOCOUTQ, &pending) == 0 && pending > 0 && NowMs() < end) {
    timespec pause{0, 5 * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  gRestoreFd[wDx] = -1;
  ::tcsetattr(port.fd, TCSANOW, &port.saved);
  ::ioctl(port.fd, TIOCNXCL);
  ::close(port.fd);
  port.fd = -1;
  port.lSendTimedOut = false;
}

// An open port, opening it on first use; nullptr after a failed open (until
// the next initialise).
HostPort* Ready(std::uint16_t wDx, bool lRetry) {
  HostPort& port = gPorts[wDx];
  if (port.fd >= 0) return &port;
  if (port.lFailed && !lRetry) return nullptr;
  return OpenPort(wDx) ? &port : nullptr;
}

// Line errors and modem line changes since the last look, from the driver's
// counters, as a UART's status registers report them once. A UART driver
// keeps them; a pseudo-terminal or a USB adapter without them gives nothing.
void Changes(HostPort& port, std::uint8_t* pbLine, std::uint8_t* pbModem) {
  serial_icounter_struct now{};
  if (::ioctl(port.fd, TIOCGICOUNT, &now) != 0) return;
  const serial_icounter_struct& was = port.count;
  if (port.lCounted) {
    if (now.overrun != was.overrun || now.buf_overrun != was.buf_overrun) *pbLine |= kLineOverrun;
    if (now.parity != was.parity) *pbLine |= kLineParity;
    if (now.frame != was.frame) *pbLine |= kLineFraming;
    if (now.brk != was.brk) *pbLine |= kLineBreak;
    if (now.cts != was.cts) *pbModem |= kModemDeltaCts;
    if (now.dsr != was.dsr) *pbModem |= kModemDeltaDsr;
    if (now.rng != was.rng) *pbModem |= kModemRingEnded;
    if (now.dcd != was.dcd) *pbModem |= kModemDeltaDcd;
  }
  port.count = now;
  port.lCounted = true;
}

std::uint8_t LineStatus(const HostPort& port) {
  std::uint8_t bAh = 0;
  if (port.lSendTimedOut) bAh |= kLineTimeout;
  int pending = 0;
  if (::ioctl(port.fd, TIOCOUTQ, &pending) == 0 && pending == 0) {
    bAh |= kLineTxEmpty | kLineThrEmpty;
  } else {
    pollfd pfd{port.fd, POLLOUT, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT)) bAh |= kLineThrEmpty;
  }
  int ready = 0;
  if (::ioctl(port.fd, FIONREAD, &ready) == 0 && ready > 0) bAh |= kLineDataReady;
  return bAh;
}

std::uint8_t ModemStatus(const HostPort& port) {
  int bits = 0;
  if (::ioctl(port.fd, TIOCMGET, &bits) != 0) return 0;  // a pty has no modem lines
  std::uint8_t bAl = 0;
  if (bits & TIOCM_CAR) bAl |= kModemDcd;
  if (bits & TIOCM_RNG) bAl |= kModemRing;
  if (bits & TIOCM_DSR) bAl |= kModemDsr;
  if (bits & TIOCM_CTS) bAl |= kModemCts;
  return bAl;
}

std::uint16_t Ax(std::uint8_t bAh, std::uint8_t bAl) {
  return static_cast<std::uint16_t>(bAh << 8 | bAl);
}

// The answer of status and initialise: line status in AH, modem status in AL.
std::uint16_t Status(HostPort& port) {
  std::uint8_t bLine = LineStatus(port);
  std::uint8_t bModem = ModemStatus(port);
  Changes(port, &bLine, &bModem);
  return Ax(bLine, bModem);
}

}  // namespace

SerialLine DecodeSerialInit(std::uint8_t bInit) {
  static const unsigned kBauds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
  static const char kParities[4] = {'N', 'O', 'N', 'E'};
  return SerialLine{kBauds[bInit >> 5], 5u + (bInit & 3u), kParities[(bInit >> 3) & 3],
                    (bInit & 4) ? 2u : 1u};
}

std::string SerialSetting(std::uint16_t wDx) {
  return "KORVET_COM" + std::to_string(wDx + 1);
}

std::string SerialDevice(std::uint16_t wDx) {
  std::optional<std::string> sPath = GetEnv(SerialSetting(wDx));
  if (sPath && !sPath->empty()) return *sPath;
  return "/dev/ttyS" + std::to_string(wDx);
}

std::string SerialError(std::uint16_t wDx) {
  if (wDx >= MAX_HOST_PORTS) return PortName(wDx) + ": takovy port neni (jen COM1 az COM4)";
  return gPorts[wDx].sError;
}

void SetSerialTimeout(std::uint16_t wDx, unsigned ms) {
  if (wDx < MAX_HOST_PORTS) gPorts[wDx].wTimeoutMs = ms;
}

void CloseSerialPorts() {
  for (std::uint16_t n = 0; n < MAX_HOST_PORTS; ++n) {
    ClosePort(n);
    gPorts[n].lFailed = false;
    gPorts[n].sError.clear();
  }
}

std::uint16_t HostInt14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) {
  if (wDx >= MAX_HOST_PORTS) return Ax(kLineTimeout, 0);
  HostPort* port = Ready(wDx, bAh == kSerialInit);
  if (port == nullptr) return Ax(kLineTimeout, bAh == kSerialSend ? bAl : 0);
  switch (bAh) {
    case kSerialInit: {
      termios t{};
      if (::tcgetattr(port->fd, &t) == 0) {
        SerialInitTermios(bAl, &t);
        if (::tcsetattr(port->fd, TCSANOW, &t) != 0) {
          port->sError = Where(wDx) + ": nelze nastavit: " + std::strerror(errno);
          return Ax(kLineTimeout, 0);
        }
      }
      port->lSendTimedOut = false;
      return Status(*port);
    }
    case kSerialSend: {
      for (;;) {
        ssize_t w = ::write(port->fd, &bAl, 1);
        if (w == 1) break;
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN && WaitFor(port->fd, POLLOUT, port->wTimeoutMs)) continue;
        port->lSendTimedOut = true;
        return Ax(static_cast<std::uint8_t>(kLineTimeout | LineStatus(*port)), bAl);
      }
      port->lSendTimedOut = false;
      return Ax(static_cast<std::uint8_t>(LineStatus(*port) & ~kLineDataReady), bAl);
    }
    case kSerialReceive: {
      std::uint8_t b = 0;
      for (;;) {
        ssize_t got = ::read(port->fd, &b, 1);
        if (got == 1) return Ax(0, b);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 && (got == 0 || errno == EAGAIN) &&
            WaitFor(port->fd, POLLIN, port->wTimeoutMs)) {
          // Something came, or the line hung up: one more read tells which.
          got = ::read(port->fd, &b, 1);
          if (got == 1) return Ax(0, b);
        }
        return Ax(kLineTimeout, 0);
      }
    }
    case kSerialStatus:
      return Status(*port);
    case kSerialPurgeInput:
      return Ax(::tcflush(port->fd, TCIFLUSH) == 0 ? 0 : kLineTimeout, 0);
    default:
      return Ax(bAh, bAl);  // the BIOS knows nothing else; AX as it came
  }
}

}  // namespace dos
