/*
 * Turns a DOS name into a host path in two passes: a textual rewrite of the drive and separators,
 * then a walk from the left that looks each component up on disk below the prefix resolved so far.
 * A component is tried as written first, and the directory is scanned only when that fails. After
 * the first component that matches nothing, the rest is copied without touching the disk.
 */
#include "dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace dos {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that matches name case-insensitively, by the case rule of
// the header; empty when there is none.
std::string FindInDirectory(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view candidate(e->d_name);
    if (!NamesEqual(candidate, name)) continue;
    // readdir gives entries in no fixed order; keeping the smallest makes the answer repeatable.
    // Looking for prog.pis among Prog.pis and PROG.PIS gives PROG.PIS, as 'R' sorts before 'r'.
    if (best.empty() || candidate < best) best = std::string(candidate);
  }
  closedir(d);
  return best;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string HostPathSyntax(std::string_view dosName) {
  std::string path(dosName);
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    // What follows the drive is kept: "C:\PLC" ends up as "/PLC", and "C:PROG.ASM" as the relative
    // "PROG.ASM".
    path.erase(0, 2);
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string HostPath(std::string_view dosName) {
  std::string syntax = HostPathSyntax(dosName);
  if (syntax.empty()) return syntax;

  // Walk the components; once one is missing the rest cannot exist either.
  std::string resolved;
  std::size_t pos = 0;
  if (syntax[0] == '/') {
    resolved.push_back('/');
    pos = 1;
  }
  bool searching = true;
  while (pos <= syntax.size()) {
    std::size_t slash = syntax.find('/', pos);
    std::string component =
        syntax.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // DOS drops the dots that end a name: "RAV_EVO." is the file RAV_EVO.
    if (component != "." && component != "..") {
      while (!component.empty() && component.back() == '.') component.pop_back();
    }
    // Doubled or trailing slashes, and names of three or more dots, give an empty component that
    // adds nothing.
    if (!component.empty()) {
      if (searching && component != "." && component != "..") {
        std::string exact = resolved + component;
        if (!Exists(exact)) {
          std::string found = FindInDirectory(resolved, component);
          if (found.empty()) {
            searching = false;
          } else {
            component = found;
          }
        }
      }
      resolved += component;
    }
    if (slash == std::string::npos) break;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    pos = slash + 1;
  }
  return resolved;
}

}  // namespace dos
