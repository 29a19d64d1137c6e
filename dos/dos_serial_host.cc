// The host implementation of the serial service: a tty per port, opened and
// set as dos_serial_tty.h opens one, its settings put back on every exit.
// Nothing waits longer than the port's time-out. A port whose line has gone
// silent and whose device has gone or changed (the controller's adapter
// plugged in again, a simulator's pseudo-terminal made anew behind its link)
// is opened again by its name at the next call, with the settings the
// program initialised it with.
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_process.h"
#include "dos/dos_serial.h"
#include "dos/dos_serial_tty.h"

namespace dos {

namespace {

// How often a port that has gone is looked for again.
constexpr std::uint64_t kReopenEveryMs = 250;

struct HostPort {
  Tty tty;
  bool lFailed = false;                            // the last open failed
  bool lReopen = false;                            // gone: open it again by its name
  std::uint64_t liNextOpenMs = 0;                  // when to look for it again
  std::optional<std::uint8_t> bInit;               // the last initialisation asked for
  bool lSendTimedOut = false;                      // until the next byte sent
  unsigned wTimeoutMs = DIFOLT_SERIAL_TIMEOUT_MS;  // longest wait of a receive or send
  serial_icounter_struct count{};                  // the driver's counters, last looked at
  bool lCounted = false;                           // `count` holds them
  std::string sError;                              // why the port does not work
};

HostPort gPorts[MAX_HOST_PORTS];
bool gExitHookSet = false;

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

}  // namespace

void SerialInitTermios(std::uint8_t bInit, ::termios* pMode) {
  const SerialLine line = DecodeSerialInit(bInit);
  *pMode = RawTtySettings(*pMode, TtyLine{line.liBaud, static_cast<int>(line.bDataBits),
                                          line.cParity, static_cast<int>(line.bStopBits)});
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

bool Initialise(HostPort& port, std::uint16_t wDx, std::uint8_t bInit) {
  termios t = port.tty.Found();
  SerialInitTermios(bInit, &t);
  if (!port.tty.Set(t)) {
    port.sError = Where(wDx) + ": cannot be set: " + std::strerror(errno);
    return false;
  }
  port.bInit = bInit;
  return true;
}

bool OpenPort(std::uint16_t wDx) {
  HostPort& port = gPorts[wDx];
  TtyError e;
  if (!port.tty.Open(SerialDevice(wDx), &e)) return Fail(port, wDx, TtyReason(e));
  if (!gExitHookSet) {
    gExitHookSet = true;
    std::atexit(CloseSerialPorts);
  }
  const int fd = port.tty.Fd();
  port.lCounted = ::ioctl(fd, TIOCGICOUNT, &port.count) == 0;  // errors count from here
  port.lFailed = false;
  port.sError.clear();
  if (port.bInit) return Initialise(port, wDx, *port.bInit);  // opened again
  // Until the program initialises the port: raw, as found otherwise.
  termios t = port.tty.Found();
  t.c_cflag |= CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  port.tty.Set(t);
  return true;
}

void ClosePort(std::uint16_t wDx) {
  HostPort& port = gPorts[wDx];
  port.tty.Close();
  port.lSendTimedOut = false;
}

// An open port, opening it on first use; nullptr after a failed open (until
// the next initialise, or the next look for a port that has gone).
HostPort* Ready(std::uint16_t wDx, bool lInit) {
  HostPort& port = gPorts[wDx];
  if (port.tty.IsOpen()) return &port;
  if (port.lReopen && !lInit) {
    const std::uint64_t liNow = NowMs();
    if (liNow < port.liNextOpenMs) return nullptr;
    port.liNextOpenMs = liNow + kReopenEveryMs;
  } else if (port.lFailed && !lInit) {
    return nullptr;
  }
  if (!OpenPort(wDx)) return nullptr;
  port.lReopen = false;
  return &port;
}

// After a silent receive: a port whose device has gone or changed is closed,
// to be opened again by its name.
void LookWhetherGone(HostPort& port, std::uint16_t wDx) {
  if (!port.tty.Replaced(SerialDevice(wDx))) return;
  ClosePort(wDx);
  port.lReopen = true;
  port.liNextOpenMs = 0;
}

// Line errors and modem line changes since the last look, from the driver's
// counters, as a UART's status registers report them once. A UART driver
// keeps them; a pseudo-terminal or a USB adapter without them gives nothing.
void Changes(HostPort& port, std::uint8_t* pbLine, std::uint8_t* pbModem) {
  serial_icounter_struct now{};
  if (::ioctl(port.tty.Fd(), TIOCGICOUNT, &now) != 0) return;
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
  if (::ioctl(port.tty.Fd(), TIOCOUTQ, &pending) == 0 && pending == 0) {
    bAh |= kLineTxEmpty | kLineThrEmpty;
  } else {
    pollfd pfd{port.tty.Fd(), POLLOUT, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT)) bAh |= kLineThrEmpty;
  }
  int ready = 0;
  if (::ioctl(port.tty.Fd(), FIONREAD, &ready) == 0 && ready > 0) bAh |= kLineDataReady;
  return bAh;
}

std::uint8_t ModemStatus(const HostPort& port) {
  int bits = 0;
  if (::ioctl(port.tty.Fd(), TIOCMGET, &bits) != 0) return 0;  // a pty has no modem lines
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
  if (wDx >= MAX_HOST_PORTS) return PortName(wDx) + ": no such port (only COM1 to COM4)";
  return gPorts[wDx].sError;
}

void SetSerialTimeout(std::uint16_t wDx, unsigned ms) {
  if (wDx < MAX_HOST_PORTS) gPorts[wDx].wTimeoutMs = ms;
}

unsigned SerialTimeout(std::uint16_t wDx) {
  return wDx < MAX_HOST_PORTS ? gPorts[wDx].wTimeoutMs : DIFOLT_SERIAL_TIMEOUT_MS;
}

void CloseSerialPorts() {
  for (std::uint16_t n = 0; n < MAX_HOST_PORTS; ++n) {
    ClosePort(n);
    gPorts[n].lFailed = false;
    gPorts[n].lReopen = false;
    gPorts[n].bInit.reset();
    gPorts[n].sError.clear();
  }
}

std::uint16_t HostInt14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) {
  if (wDx >= MAX_HOST_PORTS) return Ax(kLineTimeout, 0);
  HostPort* port = Ready(wDx, bAh == kSerialInit);
  if (port == nullptr) return Ax(kLineTimeout, bAh == kSerialSend ? bAl : 0);
  switch (bAh) {
    case kSerialInit:
      if (!Initialise(*port, wDx, bAl)) return Ax(kLineTimeout, 0);
      port->lSendTimedOut = false;
      return Status(*port);
    case kSerialSend: {
      for (;;) {
        ssize_t w = ::write(port->tty.Fd(), &bAl, 1);
        if (w == 1) break;
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN && WaitFor(port->tty.Fd(), POLLOUT, port->wTimeoutMs))
          continue;
        port->lSendTimedOut = true;
        return Ax(static_cast<std::uint8_t>(kLineTimeout | LineStatus(*port)), bAl);
      }
      port->lSendTimedOut = false;
      return Ax(static_cast<std::uint8_t>(LineStatus(*port) & ~kLineDataReady), bAl);
    }
    case kSerialReceive: {
      std::uint8_t b = 0;
      for (;;) {
        ssize_t got = ::read(port->tty.Fd(), &b, 1);
        if (got == 1) return Ax(0, b);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 && (got == 0 || errno == EAGAIN) &&
            WaitFor(port->tty.Fd(), POLLIN, port->wTimeoutMs)) {
          // Something came, or the line hung up: one more read tells which.
          got = ::read(port->tty.Fd(), &b, 1);
          if (got == 1) return Ax(0, b);
        }
        LookWhetherGone(*port, wDx);
        return Ax(kLineTimeout, 0);
      }
    }
    case kSerialStatus:
      return Status(*port);
    case kSerialPurgeInput:
      return Ax(::tcflush(port->tty.Fd(), TCIFLUSH) == 0 ? 0 : kLineTimeout, 0);
    default:
      return Ax(bAh, bAl);  // the BIOS knows nothing else; AX as it came
  }
}

}  // namespace dos
