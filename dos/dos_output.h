// Outputs that appear whole or not at all, and scratch files of one run.
//
// An output is written under a temporary name in its own directory and
// renamed over its final name only when the program says it is complete
// (Commit), so a run that fails or is interrupted leaves the file that was
// there before. A scratch file gets a name no other run uses, created
// exclusively, and is never committed.
//
// Every temporary not yet committed is removed by Discard, by the
// destructor, at exit, and on SIGINT, SIGTERM and SIGHUP; after a signal the
// process then ends by that signal, as it would have without us (so a shell
// sees 130 or 143). A final name that exists and is not a regular file (a
// device, a pipe) is written directly and never removed. Temporaries and
// scratch files are created exclusively (O_EXCL: never through a link), and
// a link another user planted in a directory others may write to is never
// followed (dos_path.h, LinksTrusted); the user's own links are.
//
//   dos::OutputFile out;
//   dos::File file;
//   if (int rc = out.Create("PROG.ASM", &file)) return rc;  // PROG.ASM~x7Qa2c
//   ... write to file ...
//   if (int rc = file.Close()) return rc;                   // out discards it
//   if (int rc = out.Commit()) return rc;                   // now PROG.ASM
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "dos/dos_file.h"

namespace dos {

// Temporaries that can be pending at once in a process. The locater holds
// the most: a relocation file per record and an image per output file (128
// each), its listing and its symbol map, 258 at most; the rest is room.
inline constexpr int MAX_PENDING_OUTPUTS = 288;

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary of the output dosName, empty; *file is opened on it for
  // reading and writing. An earlier temporary of this object is discarded.
  int Create(std::string_view dosName, File* file);
  // The same, holding a copy of the existing output, *file at its end:
  // what is appended takes effect at Commit. The output must exist.
  int CreateAppend(std::string_view dosName, File* file);
  // A scratch file named dosStem + "~" + a unique suffix.
  int CreateScratch(std::string_view dosStem, File* file);

  // Renames the temporary over the final name (close the file first).
  int Commit();
  // Removes the temporary; nothing once committed, or for a direct output.
  void Discard();

  bool IsPending() const { return slot_ >= 0; }
  // True when dosName names the output this temporary becomes.
  bool IsOutput(std::string_view dosName) const;
  // Host path of the file being written, and of the output it becomes.
  const std::string& TempPath() const { return temp_; }
  const std::string& FinalPath() const { return final_; }

 private:
  int Make(std::string_view dosName, bool scratch, File* file);

  int slot_ = -1;      // registry slot while a temporary is pending
  std::string temp_;   // absolute host path of the temporary
  std::string final_;  // absolute host path of the output (empty for scratch)
};

// A file written in place as it goes, for whoever reads it meanwhile (a
// log, a trace): emptied first, or appended to. The rule of links holds as
// for every output (a link another user planted in a directory others may
// write to is not followed); a directory or a name that cannot be opened
// gives null and *psWhy.
std::FILE* OpenLogStream(const std::string& hostPath, bool append, std::string* psWhy);

// Holds SIGINT, SIGTERM and SIGHUP while alive, so a row of commits is done
// whole; a signal that came meanwhile acts when the hold ends.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  bool held_ = false;
  sigset_t saved_;  // the mask before the hold
};

// An advisory lock, exclusive, on the directory of a file (for work files
// that several runs share by name). False when another process holds it; a
// directory that cannot be opened is not locked and gives true, so that the
// files in it fail as they would have. Held until Unlock or the end of the
// process.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock() { Unlock(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool TryLockDirectoryOf(std::string_view dosFileName);
  void Unlock();

 private:
  int fd_ = -1;
};

}  // namespace dos
