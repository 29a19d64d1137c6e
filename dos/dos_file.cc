#include "dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "dos/dos_path.h"

namespace dos {

File::~File() {
  Close();
}

// The source is left at -1, so its destructor closes nothing.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_(std::move(other.host_)) {}

File& File::operator=(File&& other) noexcept {
  // Moving a File onto itself would otherwise close the descriptor it is to keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
  }
  return *this;
}

int File::Open(std::string_view dosName, OpenMode mode) {
  std::string host = HostPath(dosName);
  if (host.empty()) {
    Close();
    host_.clear();
    return kFileNotFound;
  }
  return OpenHost(host, mode);
}

// Ownership passes here: this object closes fd, so the caller must not.
void File::Attach(int fd, std::string hostPath) {
  Close();
  fd_ = fd;
  host_ = std::move(hostPath);
}

int File::OpenHost(const std::string& hostPath, OpenMode mode) {
  Close();
  host_ = hostPath;
  if (!LinksTrusted(host_)) return kAccessDenied;
  int flags = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  int fd = ::open(host_.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return IoResultFromErrno(errno, IoOp::kOpen, host_.c_str());
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;  // DOS cannot open a directory as a file
  }
  fd_ = fd;
  return kOk;
}

int File::Create(std::string_view dosName) {
  Close();
  host_ = HostPath(dosName);
  if (host_.empty()) return kPathNotFound;
  if (!LinksTrusted(host_)) return kAccessDenied;
  int fd = ::open(host_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return IoResultFromErrno(errno, IoOp::kOpen, host_.c_str());
  fd_ = fd;
  return kOk;
}

int File::Close() {
  if (fd_ < 0) return kOk;
  int rc = ::close(fd_);
  // Cleared even when close fails, so the destructor does not close a number that may by then
  // belong to another file.
  fd_ = -1;
  return rc == 0 ? kOk : IoResultFromErrno(errno, IoOp::kWrite);
}

int File::Read(void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return kFileNotOpen;
  char* p = static_cast<char*>(buf);
  // A read may return less than asked, as from a pipe, so only 0 or an error ends the loop early.
  // With 60 bytes left and n = 100, the result is kOk with *got = 60.
  while (*got < n) {
    ssize_t r = ::read(fd_, p + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return IoResultFromErrno(errno, IoOp::kRead);
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return kOk;
}

int File::Write(const void* buf, std::size_t n) {
  if (fd_ < 0) return kFileNotOpen;
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno == ENOSPC ? kDiskWriteError : IoResultFromErrno(errno, IoOp::kWrite);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return kOk;
}

int File::Seek(std::int64_t pos) {
  if (fd_ < 0) return kFileNotOpen;
  if (pos < 0) return kDiskReadError;
  if (::lseek(fd_, pos, SEEK_SET) < 0) return IoResultFromErrno(errno, IoOp::kOther);
  return kOk;
}

int File::Position(std::int64_t* pos) const {
  if (fd_ < 0) return kFileNotOpen;
  off_t p = ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) return IoResultFromErrno(errno, IoOp::kOther);
  *pos = p;
  return kOk;
}

int File::Size(std::int64_t* size) const {
  if (fd_ < 0) return kFileNotOpen;
  struct stat st;
  if (fstat(fd_, &st) != 0) return IoResultFromErrno(errno, IoOp::kOther);
  *size = st.st_size;
  return kOk;
}

// When the position is past the end, ftruncate extends the file with zeros instead: position 100
// in a 40-byte file makes it 100 bytes long.
int File::Truncate() {
  std::int64_t pos = 0;
  if (int rc = Position(&pos)) return rc;
  if (::ftruncate(fd_, pos) != 0) return IoResultFromErrno(errno, IoOp::kWrite);
  return kOk;
}

int DeleteFile(std::string_view dosName) {
  std::string host = HostPath(dosName);
  if (host.empty()) return kFileNotFound;
  struct stat st;
  // lstat looks at the name itself, so a link to a directory is removed as a link, not refused.
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  if (::unlink(host.c_str()) != 0) return IoResultFromErrno(errno, IoOp::kOther, host.c_str());
  return kOk;
}

int RenameFile(std::string_view fromDos, std::string_view toDos) {
  std::string from = HostPath(fromDos);
  std::string to = HostPath(toDos);
  if (from.empty()) return kFileNotFound;
  struct stat st;
  // DOS refuses to rename onto an existing name; keep that, so no file is
  // silently replaced.
  if (lstat(to.c_str(), &st) == 0) return kAccessDenied;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return IoResultFromErrno(errno, IoOp::kOther, from.c_str());
  }
  return kOk;
}

bool FileExists(std::string_view dosName) {
  std::string host = HostPath(dosName);
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDevice(std::string_view dosName) {
  std::string host = HostPath(dosName);
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

FileKey KeyOfFile(std::string_view dosName) {
  FileKey key;
  std::string host = HostPath(dosName);
  if (host.empty()) return key;
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    key.exists = true;
    key.regular = S_ISREG(st.st_mode);
    key.device = st.st_dev;
    key.inode = st.st_ino;
  }
  key.canonical = CanonicalHostPath(dosName);
  return key;
}

bool SameFileKey(const FileKey& a, const FileKey& b) {
  if (a.canonical.empty() || b.canonical.empty()) return false;
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  // A file not made yet is one with another name that resolves to its place.
  return NamesEqual(a.canonical, b.canonical);
}

bool SameFile(std::string_view dosA, std::string_view dosB) {
  return SameFileKey(KeyOfFile(dosA), KeyOfFile(dosB));
}

std::string SameFileIn(std::string_view dosName, const std::vector<std::string>& names) {
  const FileKey key = KeyOfFile(dosName);
  for (const std::string& name : names)
    if (!name.empty() && SameFileKey(key, KeyOfFile(name))) return name;
  return {};
}

}  // namespace dos
