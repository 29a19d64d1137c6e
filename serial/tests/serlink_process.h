// The built serlink run as a user runs it, and the copies it leaves.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dos/tests/temp_dir.h"

namespace serlink::testing {

struct RunResult {
  int iExit;
  std::string sOutput;  // standard output and error
};

inline std::string Binary() {
  const char* dir = std::getenv("KORVET_BUILD_DIR");
  return std::string(dir ? dir : "build") + "/serial/serlink";
}

// Runs serlink with the environment of the test plus asEnv.
inline RunResult Serlink(const std::vector<std::string>& asArg,
                         const std::vector<std::string>& asEnv = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    for (const std::string& e : asEnv) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    const std::string sBin = Binary();
    argv.push_back(const_cast<char*>(sBin.c_str()));
    for (const std::string& a : asArg) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(sBin.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The starting process ends once its copy serves; the copy has let go of
  // the pipe by then.
  std::string sOut;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) sOut.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, sOut};
}

inline pid_t PidOf(const std::string& sSocket) {
  return static_cast<pid_t>(std::atoi(sSocket.c_str() + std::string("serlink-").size()));
}

// Ended: no process, or one that only waits to be reaped (by init, whose
// turn may come late).
inline bool Gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    const std::string sStat = dos::testing::ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t iParen = sStat.rfind(')');
    if (iParen == std::string::npos || sStat.compare(iParen, 4, ") Z ") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace serlink::testing
