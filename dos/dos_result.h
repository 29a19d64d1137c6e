// DOS I/O result codes, as the programs report them.
#pragma once

namespace dos {

// The run-time I/O result of an operation: 0 is success, other values are
// the codes of DOS (1..) and of the run-time library (100..).
enum IoResult : int {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidDrive = 15,
  kNoMoreFiles = 18,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kInvalidNumericFormat = 106,
};

// What the operation was doing when the host failed: the same host error can
// mean a read fault or a write fault.
enum class IoOp { kOpen, kRead, kWrite, kOther };

// Maps a host errno to the DOS code. `path` (host form) lets "no such file"
// become 3 when the directory itself is missing.
int IoResultFromErrno(int err, IoOp op, const char* path = nullptr);

}  // namespace dos
