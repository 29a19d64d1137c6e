// Untyped files with DOS I/O result codes.
//
// Every operation returns an IoResult (0 = success). The file keeps no state
// beyond the host descriptor, so it can be moved but not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_result.h"

// Every open and create refuses a symbolic link another user planted in a
// directory others may write to (dos_path.h, LinksTrusted): access denied.

namespace dos {

enum class OpenMode {
  kRead,       // existing file, read only
  kWrite,      // existing file, write only
  kReadWrite,  // existing file, read and write
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int Open(std::string_view dosName, OpenMode mode);
  // Opens a host path as it stands, without the DOS name mapping.
  int OpenHost(const std::string& hostPath, OpenMode mode);
  // Takes over a descriptor the caller opened on hostPath.
  void Attach(int fd, std::string hostPath);
  // Creates the file, or empties an existing one; opened for read and write.
  int Create(std::string_view dosName);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to n bytes; *got tells how many came (0 at the end).
  int Read(void* buf, std::size_t n, std::size_t* got);
  // Writes all n bytes or fails.
  int Write(const void* buf, std::size_t n);
  int Write(std::string_view text) { return Write(text.data(), text.size()); }
  int Seek(std::int64_t pos);
  int Position(std::int64_t* pos) const;
  int Size(std::int64_t* size) const;
  // Cuts the file at the current position.
  int Truncate();

  const std::string& HostName() const { return host_; }
  // The host descriptor (-1 when closed): what DOS calls the file handle.
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
  std::string host_;
};

int DeleteFile(std::string_view dosName);
int RenameFile(std::string_view fromDos, std::string_view toDos);
bool FileExists(std::string_view dosName);
// The name is an existing file that is neither regular nor a directory (a
// device, a pipe).
bool IsDevice(std::string_view dosName);
// True when both names are the same file on the host: one file reached
// through two names, links included, or, for a name not made yet, a name
// that resolves to the same place (".\\NAME.ROM", "NAME.ROM.", "name.rom").
bool SameFile(std::string_view dosA, std::string_view dosB);

// What SameFile compares, taken once for names compared many times.
struct FileKey {
  bool exists = false;
  bool regular = false;  // exists as a regular file (not a device, a pipe)
  std::uint64_t device = 0, inode = 0;
  std::string canonical;  // CanonicalHostPath (dos_path.h); empty for an empty name
};
FileKey KeyOfFile(std::string_view dosName);
bool SameFileKey(const FileKey& a, const FileKey& b);
// The first of names that is the same file as dosName (SameFile); empty
// when none is. For an output checked against the inputs of a run.
std::string SameFileIn(std::string_view dosName, const std::vector<std::string>& names);

}  // namespace dos
