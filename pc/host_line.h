// The line side on a host tty: the tty's speed, data bits, parity and stop
// bits follow what the driver programmed into the UART, bytes the UART sends
// are written to it, and bytes read from it arrive at the UART at the
// programmed rate.
//
// The tty is opened, set and put back as dos/dos_serial_tty.h does it for
// every program. The owner polls Fd() for Events() and calls Pump with what
// poll reported.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "dos/dos_serial_tty.h"
#include "pc/uart8250.h"

namespace pc {

class HostTtyLine final : public LineSide {
 public:
  HostTtyLine() = default;
  ~HostTtyLine() override;
  HostTtyLine(const HostTtyLine&) = delete;
  HostTtyLine& operator=(const HostTtyLine&) = delete;

  // Opens the tty at sPath and connects it to the UART. False with the
  // reason (naming the device) when it cannot be opened or is no tty.
  bool Open(const std::string& sPath, Uart8250& uart, std::string* psError);
  void Close();
  int Fd() const { return tty_.Fd(); }

  // What to poll for at host time liMonoNs (CLOCK_MONOTONIC): input while the
  // UART's backlog is short and the line has not hung up lately, output
  // while bytes wait.
  short Events(std::uint64_t liMonoNs) const;
  // Reads and writes what poll allowed.
  void Pump(short revents, std::uint64_t liMonoNs);
  // Drops what the tty received and the UART has not yet taken from it.
  void DiscardInput();
  // Bytes sent by the UART that the tty has not taken yet.
  std::size_t OutputPending() const { return sOut_.size() - iOutDone_; }

  void Configure(const LineSettings& s) override;
  void ModemControl(std::uint8_t bMcr) override;
  void Transmit(std::uint8_t b, std::uint64_t liNs) override;

  // The raw settings for what the UART was programmed with, on base.
  static termios MakeTermios(const termios& base, const LineSettings& s);

  static constexpr std::size_t kMaxBacklog = 64;              // bytes read ahead of the UART
  static constexpr std::size_t kMaxOutput = 64 * 1024;        // beyond it the line drops bytes
  static constexpr std::uint64_t kHangupPauseNs = 100000000;  // after EOF or EIO

 private:
  void Flush();

  dos::Tty tty_;
  Uart8250* pUart_ = nullptr;
  std::string sOut_;
  std::size_t iOutDone_ = 0;
  std::uint64_t liHangupUntilNs_ = 0;
};

}  // namespace pc
