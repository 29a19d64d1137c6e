#include "dos/dos_output.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "dos/dos_path.h"

namespace dos {

namespace {

// The registry of pending temporaries. The signal handler reads it, so a
// slot's path is written before the slot is marked used, and the mark is
// cleared before the path may change.
struct PendingSlot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
PendingSlot gPending[MAX_PENDING_OUTPUTS];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[NSIG];
bool gInstalled = false;

// Safe in a signal handler.
void RemovePending() {
  for (PendingSlot& s : gPending) {
    if (s.used) ::unlink(s.path);
  }
}

void OnSignal(int sig) {
  RemovePending();
  // The signal comes again once this handler returns and does what it did
  // before we came: the previous handler, or the end of the process.
  ::sigaction(sig, &gPrevious[sig], nullptr);
  ::raise(sig);
}

void RemovePendingAtExit() {
  RemovePending();
  for (PendingSlot& s : gPending) s.used = 0;
}

void InstallCleanup() {
  if (gInstalled) return;
  gInstalled = true;
  std::atexit(RemovePendingAtExit);
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnSignal;
  for (int sig : kCleanupSignals) {
    ::sigaction(sig, nullptr, &gPrevious[sig]);
    if (gPrevious[sig].sa_handler == SIG_IGN) continue;  // nohup and the like stay
    ::sigaction(sig, &sa, nullptr);
  }
}

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  InstallCleanup();
  for (int i = 0; i < MAX_PENDING_OUTPUTS; ++i) {
    PendingSlot& s = gPending[i];
    if (s.used) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = 1;
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) gPending[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

OutputFile::~OutputFile() {
  Discard();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)),
      temp_(std::move(other.temp_)),
      final_(std::move(other.final_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    slot_ = std::exchange(other.slot_, -1);
    temp_ = std::move(other.temp_);
    final_ = std::move(other.final_);
  }
  return *this;
}

int OutputFile::Make(std::string_view dosName, bool scratch, File* file) {
  Discard();
  temp_.clear();
  final_.clear();
  std::string host = HostPath(dosName);
  if (host.empty()) return kPathNotFound;
  host = Absolute(host);
  // Someone else's link in a shared directory would lead the output (or the
  // scratch file's directory) to a file of theirs choosing. A scratch file
  // only takes its stem's name as the start of its own.
  if (!LinksTrusted(scratch ? host.substr(0, host.rfind('/') + 1) : host)) return kAccessDenied;
  struct stat st;
  bool exists = !scratch && ::stat(host.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return kAccessDenied;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe takes the bytes as they come; it is not ours to
    // replace or remove.
    int fd = ::open(host.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return IoResultFromErrno(errno, IoOp::kOpen, host.c_str());
    file->Attach(fd, host);
    temp_ = final_ = host;
    return kOk;
  }
  if (exists) {
    // Through a symbolic link the file it names is replaced, not the link.
    char real[PATH_MAX];
    if (::realpath(host.c_str(), real) != nullptr) host = real;
  }
  std::string tmpl = host + "~XXXXXX";
  int fd;
  {
    // Between its making and its entry in the registry a signal would leave
    // the temporary behind.
    InstallCleanup();
    SignalHold hold;
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return IoResultFromErrno(errno, IoOp::kOpen, host.c_str());
    slot_ = Register(tmpl);
  }
  if (slot_ < 0) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return kTooManyOpenFiles;
  }
  // The output keeps the permissions (and, where we may, the owner) of the
  // file it replaces; a new one gets what a plain create would give it.
  if (exists) {
    ::fchmod(fd, st.st_mode & 07777);
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
  } else {
    ::fchmod(fd, NewFileMode());
  }
  file->Attach(fd, tmpl);
  temp_ = tmpl;
  if (!scratch) final_ = host;
  return kOk;
}

bool OutputFile::IsOutput(std::string_view dosName) const {
  if (final_.empty()) return false;
  std::string host = HostPath(dosName);
  if (host.empty()) return false;
  host = Absolute(host);
  char real[PATH_MAX];
  if (::realpath(host.c_str(), real) != nullptr) host = real;
  return host == final_;
}

int OutputFile::Create(std::string_view dosName, File* file) {
  return Make(dosName, false, file);
}

int OutputFile::CreateAppend(std::string_view dosName, File* file) {
  File old;
  if (int rc = old.Open(dosName, OpenMode::kRead)) return rc;
  if (int rc = Make(dosName, false, file)) return rc;
  if (!IsPending()) return kAccessDenied;  // appending to a device is not a copy
  char buf[64 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (int rc = old.Read(buf, sizeof buf, &got)) {
      Discard();
      return rc;
    }
    if (got == 0) break;
    if (int rc = file->Write(buf, got)) {
      Discard();
      return rc;
    }
  }
  return kOk;
}

int OutputFile::CreateScratch(std::string_view dosStem, File* file) {
  return Make(dosStem, true, file);
}

int OutputFile::Commit() {
  if (!IsPending() || final_.empty()) return kOk;
  if (::rename(temp_.c_str(), final_.c_str()) != 0) {
    return IoResultFromErrno(errno, IoOp::kOther, final_.c_str());
  }
  Unregister(slot_);
  slot_ = -1;
  return kOk;
}

void OutputFile::Discard() {
  if (!IsPending()) return;
  Unregister(slot_);
  slot_ = -1;
  ::unlink(temp_.c_str());
}

SignalHold::SignalHold() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  held_ = ::sigprocmask(SIG_BLOCK, &set, &saved_) == 0;
}

SignalHold::~SignalHold() {
  if (held_) ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool DirectoryLock::TryLockDirectoryOf(std::string_view dosFileName) {
  Unlock();
  std::string host = HostPath(dosFileName);
  std::size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return !busy;
  }
  fd_ = fd;
  return true;
}

void DirectoryLock::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::FILE* OpenLogStream(const std::string& hostPath, bool append, std::string* psWhy) {
  if (!LinksTrusted(hostPath)) {
    *psWhy = "a link another user owns in a directory others may write to; not followed";
    return nullptr;
  }
  const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(hostPath.c_str(), flags, 0666);
  if (fd < 0) {
    *psWhy = std::strerror(errno);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, append ? "a" : "w");
  if (f == nullptr) {
    *psWhy = std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace dos
