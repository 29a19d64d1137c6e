/*
 * Opens a tty for exclusive use, remembers the settings it was found with and puts them back when
 * it is closed or when a signal ends the program. Open saves those settings both in the object and
 * in a slot of a file-wide table, which is all the signal handler reads. Close frees the slot
 * before it restores the tty itself. The speed and settings functions touch no device: they work
 * out a termios that the caller then applies.
 */
#include "dos/dos_serial_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace dos {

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

// What the signal handler may touch: the descriptors and their settings.
constexpr int kSlots = 8;
// A descriptor of 0 or more tells the handler that gSlotMode at the same index is valid, so the
// mode is written before the descriptor.
volatile std::sig_atomic_t gSlotFd[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
termios gSlotMode[kSlots];
bool gHooksSet = false;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction gPrevious[NSIG];

// The signal stays blocked while its handler runs, so the raise takes effect on return, under the
// disposition just put back.
void OnEndSignal(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    const int fd = gSlotFd[i];
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &gSlotMode[i]);
  }
  // Then whatever was there before (the screen's own restore, or the end).
  ::sigaction(sig, &gPrevious[sig], nullptr);
  ::raise(sig);
}

void SetHooks() {
  if (gHooksSet) return;
  gHooksSet = true;
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  for (int sig : kEndSignals) {
    ::sigaction(sig, nullptr, &gPrevious[sig]);
    // A signal the program was started to ignore, as under nohup, stays ignored.
    if (gPrevious[sig].sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

std::uint64_t MonoMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

TtyError ErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return {TtyError::kMissing, err};
    case EBUSY:
    // What flock with LOCK_NB gives when another open of the device holds the lock.
    case EWOULDBLOCK:
      return {TtyError::kBusy, err};
    case EACCES:
    case EPERM:
      return {TtyError::kDenied, err};
    default:
      return {TtyError::kOther, err};
  }
}

}  // namespace

std::optional<speed_t> TtySpeed(std::uint32_t liRate) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.liRate == liRate) return row.speed;
  }
  return std::nullopt;
}

// A tie goes to the slower rate, because only a strictly smaller gap replaces the best: 14400 is
// 4800 away from both 9600 and 19200 and gives B9600.
speed_t NearestTtySpeed(std::uint32_t liRate) {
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

termios RawTtySettings(const termios& base, const TtyLine& line) {
  termios t = base;
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  // Keeps the index below within 0 to 3: 7 bits picks kSizes[2], CS7, while 0 or 9 counts as 8
  // bits.
  const int iBits = line.iDataBits < 5 || line.iDataBits > 8 ? 8 : line.iDataBits;
  t.c_cflag |= kSizes[iBits - 5] | CLOCAL | CREAD;
  if (line.iStopBits == 2) t.c_cflag |= CSTOPB;
  switch (line.cParity) {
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
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at zero a read returns at once, with 0 bytes when nothing has come.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t speed = NearestTtySpeed(line.liRate);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return t;
}

std::string TtyReason(const TtyError& e) {
  switch (e.kind) {
    case TtyError::kNone:
      return "";
    case TtyError::kMissing:
      return "does not exist";
    case TtyError::kBusy:
      return "in use by another program";
    case TtyError::kDenied:
      return "permission denied";
    case TtyError::kNotTty:
      return "not a serial port";
    case TtyError::kOther:
      break;
  }
  return std::strerror(e.err);
}

bool Tty::Open(const std::string& sPath, TtyError* pError) {
  Close();
  const int fd = ::open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *pError = ErrorOf(errno);
    return false;
  }
  TtyError e;
  // The lock is taken before the settings are read, so found_ cannot be the working mode of
  // another program that holds the lock.
  if (!::isatty(fd)) {
    e = {TtyError::kNotTty, 0};
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, &found_) != 0) {
    e = ErrorOf(errno);
  }
  if (e.kind != TtyError::kNone) {
    ::close(fd);
    *pError = e;
    return false;
  }
  ::ioctl(fd, TIOCEXCL);
  SetHooks();
  // With all slots taken iSlot_ stays -1; the port still opens, but only Close restores it.
  for (int i = 0; i < kSlots && iSlot_ < 0; ++i) {
    if (gSlotFd[i] >= 0) continue;
    gSlotMode[i] = found_;
    gSlotFd[i] = fd;
    iSlot_ = i;
  }
  fd_ = fd;
  return true;
}

void Tty::Close() {
  if (fd_ < 0) return;
  // Let what was sent leave before the old speed comes back; a line nobody
  // reads must not hold the end.
  const std::uint64_t liEnd = MonoMs() + 500;
  int iPending = 0;
  while (::ioctl(fd_, TIOCOUTQ, &iPending) == 0 && iPending > 0 && MonoMs() < liEnd) {
    ::poll(nullptr, 0, 5);
  }
  // Freed before the descriptor is closed, so the handler never sets a tty through a number that
  // has since been reused.
  if (iSlot_ >= 0) gSlotFd[iSlot_] = -1;
  iSlot_ = -1;
  ::tcsetattr(fd_, TCSANOW, &found_);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

bool Tty::Replaced(const std::string& sPath) const {
  if (fd_ < 0) return false;
  struct stat now {};
  struct stat mine {};
  if (::stat(sPath.c_str(), &now) != 0 || ::fstat(fd_, &mine) != 0) return true;
  if (now.st_rdev != mine.st_rdev || now.st_ino != mine.st_ino || now.st_dev != mine.st_dev)
    return true;
  // With no events asked for, poll still reports a hang-up or an error.
  pollfd p{fd_, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace dos
