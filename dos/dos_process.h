// The process: its own path, the environment and the exit code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Records argv[0]; call first thing in main.
void SetProgramArgs(int argc, char** argv);
// The full path of the running program (what DOS gives as parameter 0).
std::string ProgramPath();
// The directory of the program with a trailing separator.
std::string ProgramDir();
// The directory that holds `name`, one of the files a program reads beside
// itself (its .USE text, its default configuration), with a trailing
// separator: the program's own directory (the build tree), else the data
// directory of the prefix it is installed in (bin/../share/korvet-pis/);
// the program's own directory when neither has the file.
std::string ProgramFilesDir(std::string_view name);
// Tests run a program's code in-process with a chosen path while one
// lives; the path before (or the real one) comes back when it ends.
class ScopedProgramPath {
 public:
  explicit ScopedProgramPath(std::string_view path);
  ~ScopedProgramPath();
  ScopedProgramPath(const ScopedProgramPath&) = delete;
  ScopedProgramPath& operator=(const ScopedProgramPath&) = delete;

 private:
  std::string previous_;
};

std::optional<std::string> GetEnv(std::string_view name);

// Flushes nothing (the console is unbuffered) and ends the process.
[[noreturn]] void Exit(int code);

}  // namespace dos
