#include "pc/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc {

namespace {
struct SpeedRow {
  std::uint32_t liRate;
  speed_t speed;
};
// clang-format off
constexpr SpeedRow kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200},
};
// clang-format on
std::uint64_t MonoMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}
}  // namespace

speed_t HostTtyLine::NearestSpeed(std::uint32_t liRate) {
  speed_t best = B9600;
  std::uint64_t liBestGap = UINT64_MAX;
  for (const SpeedRow& row : kSpeeds) {
    const std::uint64_t liGap = row.liRate > liRate ? row.liRate - liRate : liRate - row.liRate;
    if (liGap < liBestGap) {
      liBestGap = liGap;
      best = row.speed;
    }
  }
  return best;
}

HostTtyLine::~HostTtyLine() {
  Close();
}

bool HostTtyLine::Open(const std::string& sPath, Uart8250& uart, std::string* psError) {
  Close();
  sPath_ = sPath;
  // As the host serial service opens a port: an advisory lock and TIOCEXCL
  // keep every other program out.
  fd_ = ::open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *psError = sPath + (errno == EBUSY ? std::string(": port pouziva jiny program")
                                       : ": nelze otevrit: " + std::string(std::strerror(errno)));
    return false;
  }
  std::string sWhy;
  if (!::isatty(fd_)) {
    sWhy = "neni seriovy port (terminal)";
  } else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    sWhy = errno == EWOULDBLOCK ? std::string("port pouziva jiny program")
                                : "nelze zamknout: " + std::string(std::strerror(errno));
  } else if (::tcgetattr(fd_, &old_) != 0) {
    sWhy = "nelze cist nastaveni: " + std::string(std::strerror(errno));
  }
  if (!sWhy.empty()) {
    *psError = sPath + ": " + sWhy;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  ::ioctl(fd_, TIOCEXCL);
  lRestore_ = true;
  pUart_ = &uart;
  uart.SetLine(this);  // tells Configure the UART's present settings
  return true;
}

void HostTtyLine::Close() {
  if (pUart_ != nullptr) {
    pUart_->SetLine(nullptr);
    pUart_ = nullptr;
  }
  if (fd_ >= 0) {
    Flush();
    // Let what was sent leave before the old speed comes back; a line nobody
    // reads must not hold the end.
    const std::uint64_t liEnd = MonoMs() + 500;
    int iPending = 0;
    while (lRestore_ && ::ioctl(fd_, TIOCOUTQ, &iPending) == 0 && iPending > 0 &&
           MonoMs() < liEnd) {
      ::poll(nullptr, 0, 5);
    }
    if (lRestore_) {
      ::ioctl(fd_, TIOCNXCL);
      ::tcsetattr(fd_, TCSANOW, &old_);
    }
    ::close(fd_);
  }
  fd_ = -1;
  lRestore_ = false;
  sOut_.clear();
  iOutDone_ = 0;
}

termios HostTtyLine::MakeTermios(const termios& base, const LineSettings& s) {
  termios t = base;
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[s.DataBits() - 5] | CLOCAL | CREAD;
  if (s.TwoStopBits()) t.c_cflag |= CSTOPB;
  switch (s.Parity()) {
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'M':
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t speed = NearestSpeed(s.BitRate());
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return t;
}

void HostTtyLine::Configure(const LineSettings& s) {
  if (fd_ < 0) return;
  termios t = MakeTermios(old_, s);
  ::tcsetattr(fd_, TCSANOW, &t);  // a pseudo-terminal keeps only the speed
}

void HostTtyLine::ModemControl(std::uint8_t bMcr) {
  if (fd_ < 0) return;
  int iBits = 0;
  if (bMcr & kMcrDtr) iBits |= TIOCM_DTR;
  if (bMcr & kMcrRts) iBits |= TIOCM_RTS;
  int iClear = (TIOCM_DTR | TIOCM_RTS) & ~iBits;
  ::ioctl(fd_, TIOCMBIS, &iBits);  // fails on a pseudo-terminal, which has no lines
  ::ioctl(fd_, TIOCMBIC, &iClear);
}

void HostTtyLine::Transmit(std::uint8_t b, std::uint64_t /*liNs*/) {
  if (fd_ < 0 || OutputPending() >= kMaxOutput) return;  // nobody takes it: lost on the wire
  sOut_.push_back(static_cast<char>(b));
  Flush();
}

void HostTtyLine::Flush() {
  while (iOutDone_ < sOut_.size()) {
    const ssize_t n = ::write(fd_, sOut_.data() + iOutDone_, sOut_.size() - iOutDone_);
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
    sOut_.erase(0, iOutDone_);
    iOutDone_ = 0;
  }
}

void HostTtyLine::DiscardInput() {
  if (fd_ < 0) return;
  ::tcflush(fd_, TCIFLUSH);
  if (pUart_ != nullptr) pUart_->DropBacklog();
}

short HostTtyLine::Events(std::uint64_t liMonoNs) const {
  if (fd_ < 0) return 0;
  short events = 0;
  if (liMonoNs >= liHangupUntilNs_ && pUart_ != nullptr && pUart_->ReceiveBacklog() < kMaxBacklog) {
    events |= POLLIN;
  }
  if (OutputPending() > 0) events |= POLLOUT;
  return events;
}

void HostTtyLine::Pump(short revents, std::uint64_t liMonoNs) {
  if (fd_ < 0) return;
  if (revents & POLLOUT) Flush();
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char abBuf[kMaxBacklog];
    const std::size_t iRoom = kMaxBacklog - std::min(kMaxBacklog, pUart_->ReceiveBacklog());
    const ssize_t n = iRoom == 0 ? 0 : ::read(fd_, abBuf, iRoom);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) pUart_->Receive(static_cast<std::uint8_t>(abBuf[i]));
    } else if (iRoom > 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
      // The other end of a pseudo-terminal went away: look again later
      // rather than spin on the hang-up.
      liHangupUntilNs_ = liMonoNs + kHangupPauseNs;
      sOut_.clear();
      iOutDone_ = 0;
    }
  }
}

}  // namespace pc
