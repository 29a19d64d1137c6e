// The BIOS serial service (software interrupt 14h) on Linux.
//
// Principles of operation. Programs call Int14 exactly as they called the
// BIOS: AH the function, AL the data, DX the port number (0 = COM1); the
// result is AX. Three implementations can answer, looked up on every call as
// the interrupt vector was:
//
//   1. a test double installed with ScopedSerialService;
//   2. the registered resident handler (SERLINK): the symbolic link `int14`
//      in the per-user directory names its Unix stream socket, where the
//      call travels (the wire is below). A handler that does not answer
//      within the port's time-out is a silent line; one whose process is
//      gone is unregistered (TakeSerialNotice says so) and, like a port no
//      handler serves, leaves the call to the host implementation;
//   3. the host implementation: port n is the tty named by KORVET_COM<n+1>
//      (default /dev/ttyS<n>), opened as dos_serial_tty.h opens a tty, and
//      opened again by its name when its device has gone or changed.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct termios;

namespace dos {

// Functions (AH of the request).
inline constexpr std::uint8_t kSerialInit = 0;
inline constexpr std::uint8_t kSerialSend = 1;
inline constexpr std::uint8_t kSerialReceive = 2;
inline constexpr std::uint8_t kSerialStatus = 3;
// Beyond the BIOS, numbered as FOSSIL drivers number it: drops the bytes
// received for the port and not read yet (AH 0 when done, 80h when the port
// does not work), so that what comes next was sent after the call.
inline constexpr std::uint8_t kSerialPurgeInput = 0x0A;

// Line status (AH of the answer).
inline constexpr std::uint8_t kLineTimeout = 0x80;
inline constexpr std::uint8_t kLineTxEmpty = 0x40;   // nothing left to send
inline constexpr std::uint8_t kLineThrEmpty = 0x20;  // room to send
inline constexpr std::uint8_t kLineBreak = 0x10;
inline constexpr std::uint8_t kLineFraming = 0x08;
inline constexpr std::uint8_t kLineParity = 0x04;
inline constexpr std::uint8_t kLineOverrun = 0x02;
inline constexpr std::uint8_t kLineDataReady = 0x01;

// Modem status (AL of the initialise and status answers).
inline constexpr std::uint8_t kModemDcd = 0x80;
inline constexpr std::uint8_t kModemRing = 0x40;
inline constexpr std::uint8_t kModemDsr = 0x20;
inline constexpr std::uint8_t kModemCts = 0x10;
inline constexpr std::uint8_t kModemDeltaDcd = 0x08;   // changed since the last status
inline constexpr std::uint8_t kModemRingEnded = 0x04;  // the ring indicator went off
inline constexpr std::uint8_t kModemDeltaDsr = 0x02;
inline constexpr std::uint8_t kModemDeltaCts = 0x01;

// The host ports COM1..COM4.
inline constexpr std::uint16_t MAX_HOST_PORTS = 4;

// Receive time-out of a host port until SetSerialTimeout changes it.
inline constexpr unsigned DIFOLT_SERIAL_TIMEOUT_MS = 1000;

class SerialService {
 public:
  virtual ~SerialService() = default;
  virtual std::uint16_t Call(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) = 0;
};

// The serial service: returns AX (AH status, AL data or modem status).
std::uint16_t Int14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx);

// Installs a test double for its lifetime; the one before comes back after.
class ScopedSerialService {
 public:
  explicit ScopedSerialService(SerialService& service);
  ~ScopedSerialService();
  ScopedSerialService(const ScopedSerialService&) = delete;
  ScopedSerialService& operator=(const ScopedSerialService&) = delete;

 private:
  SerialService* pPrevious_;
};

// ---- The host implementation ----------------------------------------------

// What an initialisation byte asks for: bits 7..5 the speed (110 to 9600
// bit/s), 4..3 the parity (x0 none, 01 odd, 11 even), 2 two stop bits, 1..0
// the word length (5 to 8 bits).
struct SerialLine {
  unsigned liBaud;
  unsigned bDataBits;
  char cParity;  // 'N', 'O' or 'E'
  unsigned bStopBits;
};
SerialLine DecodeSerialInit(std::uint8_t bInit);
// The tty settings for it: raw, CLOCAL, no flow control, reads that never
// block (the waits are poll's).
void SerialInitTermios(std::uint8_t bInit, ::termios* pMode);

// The setting and the device of host port wDx ("KORVET_COM1", "/dev/ttyS0").
std::string SerialSetting(std::uint16_t wDx);
std::string SerialDevice(std::uint16_t wDx);

// What went wrong on host port wDx, naming the device and its setting; empty
// while the port works. A port that failed answers every call at once with
// the time-out bit; initialise tries to open it again.
std::string SerialError(std::uint16_t wDx);

// The longest a call for port wDx waits (the BIOS's time-out byte): a host
// receive or send, and a resident handler's answer.
void SetSerialTimeout(std::uint16_t wDx, unsigned ms);
unsigned SerialTimeout(std::uint16_t wDx);

// Puts back the settings of every open host port and closes it. Also done at
// exit and on the signals that end the program.
void CloseSerialPorts();

// The host implementation itself, bypassing any registered handler (what a
// resident handler passes its other ports on to).
std::uint16_t HostInt14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx);

// ---- Registration of resident handlers -------------------------------------
//
// A handler (a copy of SERLINK) registers in the per-user directory: its
// socket `serlink-<pid>.sock`, beside it `serlink-<pid>.reg` (the port it
// serves, its tty and the handler it stands in front of), and the link
// `int14` naming the socket of the handler in front. Nothing in the
// directory is read before the directory is found to be the user's own.

// The per-user directory: $XDG_RUNTIME_DIR/korvet, else /tmp/korvet-<uid>.
std::string SerialRuntimeDir();

// Creates the directory (mode 0700) when it is missing and checks it.
bool PrepareSerialRuntimeDir(std::string* psError);
// The check: a directory (not a link to one) of this user that nobody else
// may enter. False with the reason.
bool CheckSerialRuntimeDir(const std::string& sDir, std::string* psError);

// The link `int14` in the directory and its target (none when absent).
std::string Int14LinkPath(const std::string& sDir);
std::optional<std::string> ReadInt14Link(const std::string& sDir);

// Points `int14` at sTarget atomically (a temporary link renamed over it).
bool InstallInt14Link(const std::string& sDir, const std::string& sTarget, std::string* psError);

// On exit of the handler whose socket is sOwnTarget: when the link still
// points there, puts back sPrevious, or removes the link when there was none.
void RestoreInt14Link(const std::string& sDir, const std::string& sOwnTarget,
                      const std::optional<std::string>& sPrevious);

// "serlink-<pid>.sock", and the pid of such a name (none for any other:
// a registration names a socket in its own directory, never a path).
std::string HandlerSocketName(int pid);
std::optional<int> ParseHandlerSocketName(std::string_view sName);

struct Int14Registration {
  std::string sPort;                     // "COM1" .. "COM4", or the UART's address
  std::string sTty;                      // the host device it drives
  std::optional<std::string> sPrevious;  // the socket of the handler behind it
};
std::string EncodeRegistration(const Int14Registration& r);
std::optional<Int14Registration> DecodeRegistration(std::string_view sText);
bool WriteRegistration(const std::string& sDir, int pid, const Int14Registration& r,
                       std::string* psError);
std::optional<Int14Registration> ReadRegistration(const std::string& sDir, int pid);
// Removes the socket and the registration of pid.
void RemoveRegistration(const std::string& sDir, int pid);

// Whether the process of a handler's socket is still there: false when the
// socket is missing or nobody listens on it (a stopped process still is).
bool HandlerRuns(const std::string& sDir, const std::string& sSocketName);

// The first handler of the chain from sTarget on whose process runs. The
// registrations of those that are gone are removed on the way (the link is
// pointed past them when it named them), each with a line in *pasNotices.
std::optional<std::string> LiveHandler(const std::string& sDir,
                                       const std::optional<std::string>& sTarget,
                                       std::vector<std::string>* pasNotices);

// What the serial service found wrong with the registration (a directory
// that is not the user's own, a handler that is gone), each once; empty when
// nothing. The program shows it; the calls went on to the host port.
std::string TakeSerialNotice();

// ---- The wire between a program and a handler ------------------------------
//
// A request is AH, AL, DX (low byte first) and the longest the caller waits
// (milliseconds, 32 bits, low byte first), which a handler passing the
// request on waits for the handler behind it. The reply is AL, AH and its
// kind: answered, or not served (no handler behind serves the port: the
// caller's own host service does, as if no handler were there).
inline constexpr int kInt14RequestSize = 8;
inline constexpr int kInt14ReplySize = 3;
inline constexpr std::uint8_t kInt14Answered = 0;
inline constexpr std::uint8_t kInt14NotServed = 1;

struct Int14Request {
  std::uint8_t bAh = 0;
  std::uint8_t bAl = 0;
  std::uint16_t wDx = 0;
  std::uint32_t liWaitMs = 0;
};
void EncodeInt14Request(const Int14Request& r, std::uint8_t abOut[kInt14RequestSize]);
Int14Request DecodeInt14Request(const std::uint8_t abIn[kInt14RequestSize]);
void EncodeInt14Reply(std::uint16_t wAx, std::uint8_t bKind, std::uint8_t abOut[kInt14ReplySize]);

// Gathers requests from the bytes of a connection as they come.
class Int14RequestReader {
 public:
  // Takes bytes from p (up to n) until a request is whole: true with it.
  // *pnUsed says how many bytes were taken.
  bool Feed(const std::uint8_t* p, std::size_t n, std::size_t* pnUsed, Int14Request* pRequest);

 private:
  std::uint8_t abHave_[kInt14RequestSize] = {};
  std::size_t nHave_ = 0;
};

// True when the process at the other end of the Unix socket fd runs as this
// user (SO_PEERCRED).
bool PeerIsSameUser(int fd);

// *pAddr for the Unix socket at sPath; false when the path is too long for one.
bool UnixSocketAddress(const std::string& sPath, sockaddr_un* pAddr);

// A kept-open connection to a handler's socket. Every step (connecting,
// sending, the answer) waits no longer than the request's wait; a handler
// gets kLeastReplyWaitMs at least, so that a call made at its caller's
// deadline does not throw away a live handler's answer.
inline constexpr unsigned kLeastReplyWaitMs = 20;
class Int14Client {
 public:
  enum class Outcome {
    kAnswered,   // ax holds the answer
    kNotServed,  // the handlers do not serve the port
    kTimedOut,   // no answer in time: a silent line
    kGone,       // nobody there, or the connection broke
  };
  struct Result {
    Outcome outcome;
    std::uint16_t wAx;
  };

  Int14Client() = default;
  ~Int14Client();
  Int14Client(const Int14Client&) = delete;
  Int14Client& operator=(const Int14Client&) = delete;

  Result Call(const std::string& sSocket, const Int14Request& r);
  void Close();
  bool ConnectedTo(const std::string& sSocket) const { return fd_ >= 0 && sConnected_ == sSocket; }
  // Takes fd as its connection to sSocket (a test's or a fuzzer's end).
  void Attach(int fd, const std::string& sSocket);

 private:
  int fd_ = -1;
  std::string sConnected_;  // the socket fd_ is connected to
  bool lFresh_ = false;     // connected and not used yet
};

}  // namespace dos
