// The BIOS serial service (software interrupt 14h) on Linux.
//
// Principles of operation. Programs call Int14 exactly as they called the
// BIOS: AH the function, AL the data, DX the port number (0 = COM1); the
// result is AX. Three implementations can answer, looked up on every call as
// the interrupt vector was:
//
//   1. a test double installed with ScopedSerialService;
//   2. the registered resident handler (SERLINK): the symbolic link `int14`
//      in the per-user directory names its Unix stream socket, and the call
//      travels there as 4 bytes (AH, AL, DX low, DX high), the answer as 2
//      (AL, AH). A handler that cannot be reached answers nothing: the call
//      goes to the host implementation instead, silently;
//   3. the host implementation: port n is the tty named by KORVET_COM<n+1>
//      (default /dev/ttyS<n>), opened exclusively, raw, with CLOCAL, its old
//      settings put back on every exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// The longest a host receive waits for a byte (the BIOS's time-out byte).
void SetSerialTimeout(std::uint16_t wDx, unsigned ms);

// Puts back the settings of every open host port and closes it. Also done at
// exit and on the signals that end the program.
void CloseSerialPorts();

// The host implementation itself, bypassing any registered handler (what a
// resident handler passes its other ports on to).
std::uint16_t HostInt14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx);

// ---- Registration of resident handlers -------------------------------------

// The per-user directory: $XDG_RUNTIME_DIR/korvet, else /tmp/korvet-<uid>.
std::string SerialRuntimeDir();

// Creates the directory (mode 0700) when it is missing and checks that it is a
// directory of this user that nobody else may enter. False with the reason.
bool PrepareSerialRuntimeDir(std::string* psError);

// The link `int14` in the directory and its target (none when absent).
std::string Int14LinkPath(const std::string& sDir);
std::optional<std::string> ReadInt14Link(const std::string& sDir);

// Points `int14` at sTarget atomically (a temporary link renamed over it).
bool InstallInt14Link(const std::string& sDir, const std::string& sTarget, std::string* psError);

// On exit of the handler whose socket is sOwnTarget: when the link still
// points there, puts back sPrevious, or removes the link when there was none.
void RestoreInt14Link(const std::string& sDir, const std::string& sOwnTarget,
                      const std::optional<std::string>& sPrevious);

// The wire: request AH, AL, DX low, DX high; reply AL, AH.
inline constexpr int kInt14RequestSize = 4;
inline constexpr int kInt14ReplySize = 2;
void EncodeInt14Request(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx,
                        std::uint8_t abOut[kInt14RequestSize]);
void EncodeInt14Reply(std::uint16_t wAx, std::uint8_t abOut[kInt14ReplySize]);

// True when the process at the other end of the Unix socket fd runs as this
// user (SO_PEERCRED).
bool PeerIsSameUser(int fd);

// A kept-open connection to a handler's socket. Call gives the answer, or
// nothing when the handler cannot be reached or drops the connection (the
// connection is then closed; the next call connects again).
class Int14Client {
 public:
  Int14Client() = default;
  ~Int14Client();
  Int14Client(const Int14Client&) = delete;
  Int14Client& operator=(const Int14Client&) = delete;

  std::optional<std::uint16_t> Call(const std::string& sSocket, std::uint8_t bAh, std::uint8_t bAl,
                                    std::uint16_t wDx);
  void Close();

 private:
  int fd_ = -1;
  std::string sConnected_;  // the socket fd_ is connected to
};

}  // namespace dos
