// Scratch places of the fuzz targets: one file or one directory in /tmp per
// process, named for the target (korvet_<what>_fuzz_XXXXXX), made once,
// reused by every input, and removed when the process exits.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dos::testing {

// The scratch places of the process, removed at its exit.
inline std::vector<std::string>& FuzzScratchPaths() {
  static std::vector<std::string> paths;
  return paths;
}

inline void RemoveFuzzScratch() {
  std::error_code ec;
  for (const std::string& path : FuzzScratchPaths()) std::filesystem::remove_all(path, ec);
}

// Removes path (a file, or a directory with all in it) when the process exits.
inline void RemoveAtExit(const std::string& path) {
  std::vector<std::string>& paths = FuzzScratchPaths();
  if (paths.empty()) std::atexit(RemoveFuzzScratch);
  paths.push_back(path);
}

// A new empty file; its path.
inline std::string MakeFuzzScratchFile(std::string_view what) {
  std::string tmpl = "/tmp/korvet_" + std::string(what) + "_fuzz_XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd >= 0) close(fd);
  RemoveAtExit(tmpl);
  return tmpl;
}

// A new directory, made the current directory; its path. A target cannot
// run without it, so failing to make it ends the process.
inline std::string MakeFuzzScratchDir(std::string_view what) {
  std::string tmpl = "/tmp/korvet_" + std::string(what) + "_fuzz_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) std::abort();
  RemoveAtExit(tmpl);
  return tmpl;
}

// Writes an input to the file at path; false when it cannot be written.
inline bool WriteFuzzInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return true;
}

}  // namespace dos::testing
