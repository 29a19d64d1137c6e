#include "dos/dos_path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool LinkFollowAllowed(const struct stat& link, const struct stat& dir, uid_t follower) {
  if ((dir.st_mode & S_IWOTH) == 0) return true;
  return link.st_uid == follower || link.st_uid == dir.st_uid;
}

bool LinkReplaceAllowed(const struct stat& link, const struct stat& dir, uid_t user) {
  return link.st_uid == user || (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool LinksTrusted(const std::string& hostPath) {
  // A walk of the path as the kernel resolves it: a link's text takes its
  // place in front of the components still to go.
  std::string todo = hostPath;
  std::string done;  // resolved so far, no link in it
  if (todo.empty() || todo[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return true;
    done = cwd;
  }
  const uid_t follower = ::geteuid();
  for (int links = 0; links <= 40;) {
    std::size_t start = todo.find_first_not_of('/');
    if (start == std::string::npos) return true;
    std::size_t end = todo.find('/', start);
    std::string name =
        todo.substr(start, end == std::string::npos ? std::string::npos : end - start);
    todo.erase(0, end == std::string::npos ? todo.size() : end);
    if (name == ".") continue;
    if (name == "..") {
      std::size_t slash = done.rfind('/');
      done.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    std::string path = done + "/" + name;
    struct stat st;
    // What does not exist yet holds no link; what is no directory ends the way.
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISLNK(st.st_mode)) {
      done = path;
      continue;
    }
    struct stat dir;
    if (::stat(done.empty() ? "/" : done.c_str(), &dir) == 0 &&
        !LinkFollowAllowed(st, dir, follower))
      return false;
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return true;
    ++links;
    std::string text(target, static_cast<std::size_t>(n));
    // A link of the process's own table ("pipe:[12]") names no path.
    if (text[0] != '/' && text.find('/') == std::string::npos &&
        text.find(':') != std::string::npos)
      return true;
    if (text[0] == '/') done.clear();
    todo = text + "/" + todo;
  }
  return false;  // a loop of links: nothing is followed
}

std::string CanonicalHostPath(std::string_view dosName) {
  std::string host = HostPath(dosName);
  if (host.empty()) return host;
  if (host[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) host = std::string(cwd) + "/" + host;
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::size_t slash = host.rfind('/');
  std::string dir = host.substr(0, slash + 1);
  std::string name = host.substr(slash + 1);
  char real[PATH_MAX];
  if (name == "." || name == "..") {
    if (::realpath(host.c_str(), real) != nullptr) return real;
    return host;
  }
  // An existing file through a link is the file it names.
  if (::realpath(host.c_str(), real) != nullptr) return real;
  if (::realpath(dir.c_str(), real) != nullptr) {
    std::string d = real;
    if (d.back() != '/') d += '/';
    return d + name;
  }
  return host;
}

}  // namespace dos
