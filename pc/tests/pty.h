// A pseudo-terminal pair for tests: the slave's path is the "serial port",
// the master is the far end of the line.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace pc::testing {

class Pty {
 public:
  Pty() {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

  // Reads from the master until n bytes came or iMs passed.
  std::string ReadMaster(std::size_t n, int iMs = 5000) const {
    std::string s;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (s.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - s.size()));
      if (got > 0) s.append(buf, static_cast<std::size_t>(got));
    }
    return s;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace pc::testing
