// Whole programs run as child processes by the tests: started in the
// current directory with their console to /dev/null, and interrupted by a
// signal once they are writing a given output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace dos::testing {

// Starts argv[0] with its arguments; SIGINT and SIGTERM take their default
// action in the child even where the test runner ignores them. -1 when it
// cannot be started.
inline pid_t StartChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child's wait status.
inline int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Sends sig to the child once a file whose name begins with prefix is in
// the current directory, and waits for its end (*status). False when the
// child ended before the file came or ended normally after all.
inline bool InterruptWhenWriting(pid_t pid, std::string_view prefix, int sig, int* status) {
  if (pid <= 0) return false;
  for (;;) {
    bool writing = false;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      writing = writing || e.path().filename().string().starts_with(prefix);
    }
    if (writing) break;
    if (waitpid(pid, status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, sig);
  *status = WaitChild(pid);
  return !WIFEXITED(*status);
}

}  // namespace dos::testing
