/*
 * Maps an errno in two stages: codes that mean the same for any operation are settled first, and
 * the rest depend on the operation. EIO, for example, gives 100 on a read, 101 on a write and 5 on
 * an open.
 */
#include "dos/dos_result.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace dos {

namespace {

bool ParentIsDirectory(const char* path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // With trailing slashes gone, "A/B/" has the parent A. A bare name has the current directory,
  // and "/X" the root.
  std::size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int IoResultFromErrno(int err, IoOp op, const char* path) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return (path != nullptr && !ParentIsDirectory(path)) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EXDEV:
      return 17;  // DOS: not the same device
    default:
      break;
  }
  switch (op) {
    case IoOp::kRead:
      return kDiskReadError;
    case IoOp::kWrite:
      return kDiskWriteError;
    default:
      return kAccessDenied;
  }
}

}  // namespace dos
