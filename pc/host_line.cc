/*
 * Carries bytes between the emulated UART and a host tty. A sent byte goes from Transmit into
 * sOut_, and Flush writes it at once or, when the tty is full, later as Pump sees POLLOUT. In the
 * other direction Pump reads no more than the UART's backlog has room for. Events and Pump need
 * the same clock, since Pump stores the end of the hang-up pause that Events checks.
 */
#include "pc/host_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc {

HostTtyLine::~HostTtyLine() {
  Close();
}

bool HostTtyLine::Open(const std::string& sPath, Uart8250& uart, std::string* psError) {
  Close();
  dos::TtyError e;
  if (!tty_.Open(sPath, &e)) {
    *psError = sPath + ": " + dos::TtyReason(e);
    return false;
  }
  pUart_ = &uart;
  // The tty must be open by now, because Configure and ModemControl, both called from SetLine, do
  // nothing on a closed one.
  uart.SetLine(this);  // tells Configure the UART's present settings
  return true;
}

void HostTtyLine::Close() {
  // The UART lets go of this line first, since the destructor also comes through here and the
  // pointer would dangle.
  if (pUart_ != nullptr) {
    pUart_->SetLine(nullptr);
    pUart_ = nullptr;
  }
  if (tty_.IsOpen()) Flush();
  tty_.Close();
  sOut_.clear();
  iOutDone_ = 0;
}

termios HostTtyLine::MakeTermios(const termios& base, const LineSettings& s) {
  return dos::RawTtySettings(
      base, dos::TtyLine{s.BitRate(), s.DataBits(), s.Parity(), s.TwoStopBits() ? 2 : 1});
}

void HostTtyLine::Configure(const LineSettings& s) {
  if (!tty_.IsOpen()) return;
  tty_.Set(MakeTermios(tty_.Found(), s));  // a pseudo-terminal keeps only the speed
}

void HostTtyLine::ModemControl(std::uint8_t bMcr) {
  if (!tty_.IsOpen()) return;
  int iBits = 0;
  if (bMcr & kMcrDtr) iBits |= TIOCM_DTR;
  if (bMcr & kMcrRts) iBits |= TIOCM_RTS;
  // Both lines are always driven: bMcr 01h sets DTR and clears RTS.
  int iClear = (TIOCM_DTR | TIOCM_RTS) & ~iBits;
  ::ioctl(tty_.Fd(), TIOCMBIS, &iBits);  // fails on a pseudo-terminal, which has no lines
  ::ioctl(tty_.Fd(), TIOCMBIC, &iClear);
}

void HostTtyLine::Transmit(std::uint8_t b, std::uint64_t /*liNs*/) {
  if (!tty_.IsOpen() || OutputPending() >= kMaxOutput) return;  // nobody takes it: lost on the wire
  sOut_.push_back(static_cast<char>(b));
  Flush();
}

void HostTtyLine::Flush() {
  while (iOutDone_ < sOut_.size()) {
    const ssize_t n = ::write(tty_.Fd(), sOut_.data() + iOutDone_, sOut_.size() - iOutDone_);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      iOutDone_ = sOut_.size();  // the line is gone; what was sent is lost
      break;
    }
    iOutDone_ += static_cast<std::size_t>(n);
  }
  if (iOutDone_ == sOut_.size()) {
    sOut_.clear();
    iOutDone_ = 0;
  } else if (iOutDone_ > 4096) {
    // The written front is cut off only past 4096 bytes, so small partial writes do not each shift
    // the rest.
    sOut_.erase(0, iOutDone_);
    iOutDone_ = 0;
  }
}

void HostTtyLine::DiscardInput() {
  if (!tty_.IsOpen()) return;
  ::tcflush(tty_.Fd(), TCIFLUSH);
  if (pUart_ != nullptr) pUart_->DropBacklog();
}

short HostTtyLine::Events(std::uint64_t liMonoNs) const {
  if (!tty_.IsOpen()) return 0;
  short events = 0;
  if (liMonoNs >= liHangupUntilNs_ && pUart_ != nullptr && pUart_->ReceiveBacklog() < kMaxBacklog) {
    events |= POLLIN;
  }
  if (OutputPending() > 0) events |= POLLOUT;
  return events;
}

void HostTtyLine::Pump(short revents, std::uint64_t liMonoNs) {
  if (!tty_.IsOpen()) return;
  if (revents & POLLOUT) Flush();
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char abBuf[kMaxBacklog];
    const std::size_t iRoom = kMaxBacklog - std::min(kMaxBacklog, pUart_->ReceiveBacklog());
    // A full backlog skips the read, and the iRoom > 0 test below keeps that 0 from being taken
    // for end of file.
    const ssize_t n = iRoom == 0 ? 0 : ::read(tty_.Fd(), abBuf, iRoom);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) pUart_->Receive(static_cast<std::uint8_t>(abBuf[i]));
    } else if (iRoom > 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
      // The other end of a pseudo-terminal went away: look again later
      // rather than spin on the hang-up.
      liHangupUntilNs_ = liMonoNs + kHangupPauseNs;
      // With nothing pending, Events stops asking for POLLOUT during the pause.
      sOut_.clear();
      iOutDone_ = 0;
    }
  }
}

}  // namespace pc
