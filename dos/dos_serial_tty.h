// A serial line's tty, opened, set and put back the one way every program of
// the toolchain does it: the host serial service (dos_serial_host.cc),
// SERLINK's line (pc/host_line.h) and korvet-sim's --tty.
//
// Opening takes the tty without making it the controlling terminal, without
// blocking, closed on exec; it refuses what is no tty, and keeps every other
// program out: an advisory lock for programs that open the tty the same way
// (root and programs that came first included), TIOCEXCL for the others. The
// settings found are kept and put back by Close (after what was sent has
// left, 500 ms at most), and on the signals that end the program (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGABRT; the handler that was there runs after).
// The settings a line gets are raw: no echo, no line editing, no flow
// control, CLOCAL so that a dropped carrier never hangs it up, and reads that
// never block (the waits are poll's).
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dos {

// What a line carries.
struct TtyLine {
  std::uint32_t liRate = 9600;  // bit/s
  int iDataBits = 8;            // 5..8
  char cParity = 'N';           // 'N', 'O', 'E', 'M' (mark), 'S' (space)
  int iStopBits = 1;            // 1 or 2
};

// The host's code for a bit rate, when it has one for exactly that rate.
std::optional<speed_t> TtySpeed(std::uint32_t liRate);
// The host's code for the rate nearest to it.
speed_t NearestTtySpeed(std::uint32_t liRate);
// Raw settings for the line, on base (a tty's own) for what they leave.
termios RawTtySettings(const termios& base, const TtyLine& line);

// Why a tty could not be opened.
struct TtyError {
  enum Kind { kNone, kMissing, kBusy, kDenied, kNotTty, kOther } kind = kNone;
  int err = 0;  // errno of kOther
};
// The reason as the serial service words it ("does not exist", ...).
std::string TtyReason(const TtyError& e);

class Tty {
 public:
  Tty() = default;
  ~Tty() { Close(); }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  // False with the reason; nothing stays open then.
  bool Open(const std::string& sPath, TtyError* pError);
  // Puts back the settings found and closes; nothing when not open.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const termios& Found() const { return found_; }
  bool Set(const termios& t) const { return ::tcsetattr(fd_, TCSANOW, &t) == 0; }

  // The path no longer leads to this tty: it is gone, or names another
  // device now (a pseudo-terminal made anew behind a link, an adapter
  // plugged in again), or this one has hung up for good.
  bool Replaced(const std::string& sPath) const;

 private:
  int fd_ = -1;
  termios found_{};
  int iSlot_ = -1;  // its entry among what the signal handler puts back
};

}  // namespace dos
