/*
 * Finds where the running program lies and the files beside it. A scoped override wins over the
 * link the kernel keeps, and argv[0] is the last resort; directory lookups build on that answer.
 */
#include "dos/dos_process.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "dos/dos_file.h"
#include "korvet_build_info.h"

namespace dos {

namespace {
std::string gArgv0;
std::string gOverride;
}  // namespace

void SetProgramArgs(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) gArgv0 = argv[0];
}

ScopedProgramPath::ScopedProgramPath(std::string_view path) : previous_(gOverride) {
  gOverride = std::string(path);
}

// Guards must end in reverse order of their making, or a stale path comes back.
ScopedProgramPath::~ScopedProgramPath() {
  gOverride = std::move(previous_);
}

std::string ProgramPath() {
  // An empty override counts as none.
  if (!gOverride.empty()) return gOverride;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating NUL, so the length must come from n.
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return gArgv0;
}

std::string ProgramDir() {
  std::string path = ProgramPath();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string ProgramFilesDir(std::string_view name) {
  const std::string dir = ProgramDir();
  if (FileExists(dir + std::string(name))) return dir;
  // Starts before the trailing slash: "/usr/bin/" searches from index 7, finds 4 and keeps
  // "/usr/"; "./" has no parent to find and returns as it is.
  std::size_t slash = dir.rfind('/', dir.size() >= 2 ? dir.size() - 2 : 0);
  if (slash == std::string::npos) return dir;
  std::string installed = dir.substr(0, slash + 1) + KORVET_DATA_DIR + "/";
  return FileExists(installed + std::string(name)) ? installed : dir;
}

std::optional<std::string> GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void Exit(int code) {
  std::exit(code);
}

}  // namespace dos
