// A directory that several users share (mode 1777, as /tmp) and a link that
// another user plants in it, for the tests of what the programs follow. A
// second user needs root: without it the tests that want one skip.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace dos::testing {

// The user that plants the links: nobody.
inline constexpr uid_t kOtherUid = 65534;

inline bool RunningAsRoot() {
  return ::geteuid() == 0;
}

// A directory at path that everyone may write to, in one everyone may pass.
inline bool MakeSharedDir(const std::string& parent, const std::string& path) {
  if (::chmod(parent.c_str(), 0755) != 0) return false;
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return ::chmod(path.c_str(), 01777) == 0;
}

// The other user makes the link at linkPath, naming target.
inline bool PlantLinkAs(uid_t uid, const std::string& target, const std::string& linkPath) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(::symlink(target.c_str(), linkPath.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace dos::testing
