// The debugger's end of the line for the simulator's tests: runs the built
// korvet-sim, opens the pseudo-terminal it prints, and speaks the frames as
// the debugger does. The frames here are built and read from the protocol's
// tables on their own, not with the simulator's code, so the two sides check
// each other.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sim::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string SimBinary() {
  const char* dir = std::getenv("KORVET_BUILD_DIR");
  return dir ? std::string(dir) + "/sim/korvet-sim" : std::string();
}

inline std::string TestData(const std::string& name) {
  return std::filesystem::absolute("tests/testdata/" + name).string();
}

inline double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// ---- frames as the debugger sends them ----------------------------------------

inline std::uint8_t Sum(const Bytes& ab, std::size_t from) {
  unsigned s = 0;
  for (std::size_t i = from; i < ab.size(); ++i) s += ab[i];
  return static_cast<std::uint8_t>(s);
}

inline Bytes Header(std::uint8_t type) {
  return {0xFF, 0xF9, 0x00, 0xA5, type};
}

// Line 1234 goes as 34 12 00: tens and units first.
inline Bytes BreakFrame(unsigned line, std::uint8_t command) {
  Bytes ab = Header(0x03);
  ab.push_back(static_cast<std::uint8_t>((line / 10 % 10) << 4 | line % 10));
  ab.push_back(static_cast<std::uint8_t>((line / 1000 % 10) << 4 | line / 100 % 10));
  ab.push_back(static_cast<std::uint8_t>((line / 100000 % 10) << 4 | line / 10000 % 10));
  ab.push_back(command);
  ab.push_back(Sum(ab, 5));
  return ab;
}
inline Bytes SetBreak(unsigned line) {
  return BreakFrame(line, 0x01);
}
inline Bytes ClearBreak(unsigned line) {
  return BreakFrame(line, 0x00);
}
inline Bytes RunProgram() {
  return {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x02, 0x02};
}
inline Bytes ClearAllBreaks() {
  return {0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF};
}

inline Bytes ListFrame(std::uint8_t type, const std::vector<std::uint16_t>& addresses) {
  Bytes ab = Header(type);
  ab.push_back(static_cast<std::uint8_t>(addresses.size()));
  for (std::uint16_t a : addresses) {
    ab.push_back(static_cast<std::uint8_t>(a));
    ab.push_back(static_cast<std::uint8_t>(a >> 8));
  }
  ab.push_back(Sum(ab, 5));
  return ab;
}

inline Bytes WriteFrame(std::uint16_t address, std::uint8_t value, std::uint8_t mask) {
  Bytes ab = Header(0x02);
  ab.push_back(static_cast<std::uint8_t>(address));
  ab.push_back(static_cast<std::uint8_t>(address >> 8));
  ab.push_back(value);
  ab.push_back(mask);
  ab.push_back(Sum(ab, 5));
  return ab;
}

// Frames the debugger sends in a row, as they follow each other on the line.
inline Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the simulator and its line -----------------------------------------------

class SimProcess {
 public:
  // Starts korvet-sim with the arguments; Path() is empty when it failed.
  // The line is the path it prints, or lineFd when the test holds the far
  // end of a device it gave with --tty.
  explicit SimProcess(const std::vector<std::string>& args, int lineFd = -1) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string bin = SimBinary();
      argv.push_back(bin.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
    if (path_.empty()) return;
    fd_ = lineFd >= 0 ? lineFd : open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios t;
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~SimProcess() {
    if (fd_ >= 0) close(fd_);
    Stop(SIGTERM);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& Path() const { return path_; }
  bool Ok() const { return fd_ >= 0; }

  // Sends the signal and returns the exit status (-1 when it did not end).
  int Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    pid_t got = waitpid(pid_, &status, 0);
    pid_ = 0;
    return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A request, as a debugger that keeps a rule of freshness sends it: what
  // the simulator streamed meanwhile is dropped first, so the frames read
  // after it are the simulator's answer (and the one frame it may have been
  // in the middle of).
  void Send(const Bytes& ab) {
    DropQueued();
    std::size_t done = 0;
    while (done < ab.size()) {
      ssize_t n = write(fd_, ab.data() + done, ab.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Throws away what the line has queued on this end, as a debugger does
  // before a request: the simulator streams whether or not it is read.
  void DropQueued() { tcflush(fd_, TCIFLUSH); }

  // Sends the signal and leaves the simulator to end on its own (Stop
  // waits for it).
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

  // How many bytes come within the time, or until the line closes (ms < 0:
  // no time limit), read in bulk.
  std::size_t CountFor(double ms) {
    std::size_t n = 0;
    const double end = NowMs() + ms;
    for (;;) {
      const double left = end - NowMs();
      if (ms >= 0 && left <= 0) return n;
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, ms < 0 ? 1000 : static_cast<int>(left) + 1) <= 0) {
        if (ms < 0) return n;
        continue;
      }
      std::uint8_t buf[4096];
      const ssize_t got = read(fd_, buf, sizeof buf);
      if (got <= 0) return n;
      n += static_cast<std::size_t>(got);
    }
  }

  // One byte, or -1 when none came within the time.
  int ReadByte(double timeoutMs) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutMs)) <= 0) return -1;
    std::uint8_t b;
    return read(fd_, &b, 1) == 1 ? b : -1;
  }

  // Every byte that comes within the time.
  Bytes ReadFor(double ms) {
    Bytes ab;
    double end = NowMs() + ms;
    for (double now = NowMs(); now < end; now = NowMs()) {
      int b = ReadByte(end - now);
      if (b >= 0) ab.push_back(static_cast<std::uint8_t>(b));
    }
    return ab;
  }

  // The next frame, header to final byte, read as the debugger reads it:
  // the header by its four bytes (a mismatch starts again with the next
  // byte), then the type and as many bytes as the type has. A watch reply
  // has watchCount values. Empty when the line stays quiet for a second.
  Bytes ReadFrame(std::size_t watchCount) {
    const std::uint8_t header[4] = {0xFF, 0xF9, 0x00, 0xA5};
    std::size_t matched = 0;
    while (matched < 4) {
      int b = ReadByte(1000);
      if (b < 0) return {};
      matched = b == header[matched] ? matched + 1 : 0;
    }
    Bytes ab(header, header + 4);
    auto next = [&]() {
      int b = ReadByte(1000);
      if (b >= 0) ab.push_back(static_cast<std::uint8_t>(b));
      return b;
    };
    int type = next();
    std::size_t rest = 0;
    if (type == 0x01) rest = watchCount + 1;
    if (type == 0x03) rest = 7;
    if (type == 0x04) {
      int count = next();
      rest = count < 0 ? 0 : 2u * static_cast<unsigned>(count) + 1;
    }
    for (std::size_t i = 0; i < rest; ++i)
      if (next() < 0) return {};
    return ab;
  }

  // As the debugger does after its breakpoint keys: send, pause, and take
  // what came meanwhile away, frames from before the request among it.
  void Request(const Bytes& ab) {
    Send(ab);
    ReadFor(80);
  }

  // The first status reply among the next frames, or empty when `frames`
  // other frames came first (the program is running).
  Bytes WaitStatus(std::size_t watchCount = 0, int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      Bytes ab = ReadFrame(watchCount);
      if (ab.size() == 12 && ab[4] == 0x03) return ab;
    }
    return {};
  }

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string path_;
};

// The stop line of a status reply (BCD, low byte first), its RLO and DR.
struct Status {
  unsigned line = 0;
  int rlo = -1;
  unsigned dr = 0;
  bool sumOk = false;
};
inline Status Decode(const Bytes& ab) {
  Status s;
  if (ab.size() != 12) return s;
  unsigned bcd = ab[5] | ab[6] << 8;
  s.line = (bcd >> 12 & 15) * 1000 + (bcd >> 8 & 15) * 100 + (bcd >> 4 & 15) * 10 + (bcd & 15);
  s.rlo = ab[8] >> 6 & 1;
  s.dr = ab[9] | ab[10] << 8;
  s.sumOk = ab[11] == static_cast<std::uint8_t>(ab[5] + ab[6] + ab[7] + ab[8] + ab[9] + ab[10]);
  return s;
}

}  // namespace sim::testing
