#include "sim/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "dos/dos_path.h"
#include "dos/dos_serial_tty.h"

namespace sim {

namespace {

// A frame begun by the debugger and not finished within this is dropped.
constexpr double kInterByteLimitMs = 1000;
// Bytes the transmitter may send at once after a pause (a UART's FIFO).
constexpr double kBurstBytes = 16;
// Bytes written to a pseudo-terminal take a moment to show as unread on its
// far side; until then a frame counts as still on its way.
constexpr double kSettleMs = 2;
// After the debugger's last byte the monitor waits this long, and two byte
// times at least, before it starts a frame: requests that come in a row
// (set the next breakpoint, clear the old) are all taken first.
constexpr double kTurnaroundMs = 5;
// How long a request waits to see whether frames it made stale lie unread.
constexpr double kFlushSettleMs = 20;

volatile sig_atomic_t gSignalFd = -1;

void OnSignal(int) {
  if (gSignalFd >= 0) {
    char c = 1;
    ssize_t ignored = write(gSignalFd, &c, 1);
    (void)ignored;
  }
}

// The speeds a line can be opened with.
constexpr int kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::string SysError(const std::string& sWhat) {
  return sWhat + ": " + std::strerror(errno);
}

bool SetRaw(int fd, const LineOptions& o, std::string& sError, const std::string& sName) {
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    t = dos::RawTtySettings(
        t, dos::TtyLine{static_cast<std::uint32_t>(o.iSpeed), 8, o.cParity, o.iStopBits});
    if (tcsetattr(fd, TCSANOW, &t) == 0) return true;
  }
  sError = SysError(sName);
  return false;
}

using Clock = std::chrono::steady_clock;

// The line's two ends as the loop sees them.
struct Port {
  dos::Tty tty;       // a serial device: locked, its settings put back at the end
  int fd = -1;        // what the loop reads and writes
  int peerFd = -1;    // pseudo-terminal: its slave, held to see what is unread
  std::string sPath;  // what the debugger opens
  std::string sLink;  // the link made to it, removed at the end

  ~Port() {
    if (!sLink.empty()) {
      char buf[4096];
      ssize_t n = readlink(sLink.c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == sPath) unlink(sLink.c_str());
    }
    if (peerFd >= 0) close(peerFd);
    if (fd >= 0 && !tty.IsOpen()) close(fd);
  }

  // Bytes sent that the far end has not taken yet.
  int Backlog() const {
    int n = 0;
    if (peerFd >= 0) {
      if (ioctl(peerFd, FIONREAD, &n) != 0) return 0;
    } else if (ioctl(fd, TIOCOUTQ, &n) != 0) {
      return 0;
    }
    return n;
  }
};

bool OpenPort(const LineOptions& o, Port& port, std::string& sError) {
  if (!o.sTty.empty()) {
    port.sPath = o.sTty;
    dos::TtyError e;
    if (!port.tty.Open(o.sTty, &e)) {
      errno = e.err;
      sError = e.kind == dos::TtyError::kNotTty ? o.sTty + ": not a terminal device"
               : e.kind == dos::TtyError::kBusy ? o.sTty + ": in use by another program"
                                                : SysError(o.sTty);
      return false;
    }
    port.fd = port.tty.Fd();
    return SetRaw(port.fd, o, sError, o.sTty);
  }
  port.fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (port.fd < 0 || grantpt(port.fd) != 0 || unlockpt(port.fd) != 0) {
    sError = SysError("pseudo-terminal");
    return false;
  }
  const char* name = ptsname(port.fd);
  if (!name) {
    sError = SysError("pseudo-terminal");
    return false;
  }
  port.sPath = name;
  port.peerFd = open(name, O_RDWR | O_NOCTTY);
  if (port.peerFd < 0) {
    sError = SysError(port.sPath);
    return false;
  }
  // Raw from the start: no echo of the requests, no line editing.
  if (!SetRaw(port.peerFd, o, sError, port.sPath)) return false;
  fcntl(port.fd, F_SETFL, fcntl(port.fd, F_GETFL) | O_NONBLOCK);
  if (!o.sLink.empty()) {
    struct stat st;
    if (lstat(o.sLink.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        sError = o.sLink + ": exists and is not a symbolic link; left as it is";
        return false;
      }
      // Another user's link in a shared directory is theirs, even to root.
      std::string sDir = o.sLink.substr(0, o.sLink.rfind('/') + 1);
      struct stat dir;
      if (stat(sDir.empty() ? "." : sDir.c_str(), &dir) != 0 ||
          !dos::LinkReplaceAllowed(st, dir, geteuid())) {
        sError =
            o.sLink + ": a link of another user in a directory others may write to; left as it is";
        return false;
      }
      if (unlink(o.sLink.c_str()) != 0) {
        sError = SysError(o.sLink);
        return false;
      }
    }
    if (symlink(port.sPath.c_str(), o.sLink.c_str()) != 0) {
      sError = SysError(o.sLink);
      return false;
    }
    port.sLink = o.sLink;
  }
  return true;
}

// The transmitter's state.
enum class TxState {
  kIdle,     // the line is free: the next frame may go
  kSending,  // bytes of the current frame are still to go
  kSilent,   // a silence fault holds the line quiet
};

class Simulator {
 public:
  Simulator(Project& p, Controller& c, const Scenario& sc, const LineOptions& o, Log& log,
            Port& port)
      : p_(p), controller_(c), monitor_(c), log_(log), port_(port), faults_(sc.aFault) {
    dCycleMs_ = c.CycleMs();
    int bits = 1 + 8 + (o.cParity == 'N' ? 0 : 1) + o.iStopBits;
    dBytesPerMs_ = o.iSpeed / static_cast<double>(bits) / 1000.0;
    dTurnaroundMs_ = std::max(kTurnaroundMs, 2 / dBytesPerMs_);
    lPolite_ = o.lPolite;
    t0_ = Clock::now();
  }

  int Run(int signalFd, std::string& sError);

 private:
  double Now() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
  }
  void Receive(double now, std::string& sError, bool& lFailed);
  void Handle(double now, const Request& r);
  void Events(double now, std::vector<std::string>& asEvent);
  void StartFrame(double now);
  void Transmit(double now, bool& lFailed, std::string& sError);
  // --polite: whether the far end has read all and a new frame may go;
  // drops frames a request made stale that lie unread whole.
  bool PoliteLineFree(double now);
  // Bytes the far end's full queue did not take (0: it took them all).
  void CountLost(double now, std::size_t n);
  double NextWakeMs(double now) const;
  std::string Name(std::uint16_t w) const {
    auto it = p_.mAddressName.find(w);
    return it == p_.mAddressName.end() ? std::string() : it->second;
  }

  Project& p_;
  Controller& controller_;
  Monitor monitor_;
  Log& log_;
  Port& port_;
  RequestParser parser_;
  FaultSet faults_;
  Clock::time_point t0_;

  double dCycleMs_ = 10;
  double dNextCycle_ = 0;
  double dLastByte_ = -1e9;  // when the last received byte came
  double dTurnaroundMs_ = kTurnaroundMs;
  double dBytesPerMs_ = 0.24;
  double dCredit_ = kBurstBytes;
  double dCreditAt_ = 0;

  TxState tx_ = TxState::kIdle;
  std::vector<std::uint8_t> abOut_;  // the frame going out, junk included
  std::size_t iOut_ = 0;             // bytes of it written
  double dSplitMs_ = 0;              // pause after each byte (0 = none)
  double dHoldUntil_ = 0;            // no byte before this
  double dSilentUntil_ = 0;
  int iFramesSent_ = 0;
  std::size_t iLastFrameSize_ = 0;    // bytes of the last frame written whole
  double dWrittenAt_ = -1e9;          // when it was
  bool lSeenUnread_ = false;          // its bytes have shown as unread since
  bool lFlushWanted_ = false;         // a request has made it stale
  std::vector<std::size_t> aRecent_;  // sizes of the frames written that may lie unread

  bool lPolite_ = false;      // --polite: wait for the far end to read
  std::size_t iLostRun_ = 0;  // bytes lost since the far end last took one
  std::size_t liLost_ = 0;    // bytes lost in all
};

void Simulator::Events(double now, std::vector<std::string>& asEvent) {
  for (const std::string& s : asEvent) log_.Event(now, s);
  asEvent.clear();
}

void Simulator::Handle(double now, const Request& r) {
  log_.Frame(now, "<-", r.abBytes, DescribeRequest(r, [this](std::uint16_t w) { return Name(w); }));
  // A frame that lies unread whole on the line describes what this request
  // changes; the debugger would only read it and throw it away.
  if (lPolite_ && (r.bType == kWatchFrame || r.bType == kStatusFrame) && port_.peerFd >= 0 &&
      tx_ == TxState::kIdle && iLastFrameSize_ != 0)
    lFlushWanted_ = true;
  std::vector<std::string> asEvent;
  monitor_.Receive(r, asEvent);
  if (controller_.RunsAfterRequest()) monitor_.RunCycle(asEvent);
  Events(now, asEvent);
}

void Simulator::Receive(double now, std::string& sError, bool& lFailed) {
  std::uint8_t buf[256];
  for (;;) {
    ssize_t n = read(port_.fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      sError = n == 0 ? port_.sPath + ": the line has closed" : SysError(port_.sPath);
      lFailed = true;
      return;
    }
    dLastByte_ = now;
    std::size_t skipped = 0;
    auto noteSkipped = [&]() {
      if (skipped)
        log_.Event(now, std::to_string(skipped) + " byte" + (skipped == 1 ? "" : "s") +
                            " outside any frame passed over");
      skipped = 0;
    };
    for (ssize_t i = 0; i < n; ++i) {
      ParseResult res = parser_.Feed(buf[i]);
      skipped += parser_.TakeSkipped();
      if (res == ParseResult::kNone) continue;
      noteSkipped();
      if (res == ParseResult::kRequest) Handle(now, parser_.Request());
      if (res == ParseResult::kDropped)
        log_.Frame(now, "<-", parser_.Bytes(), "dropped: " + parser_.Error());
    }
    noteSkipped();
  }
}

void Simulator::StartFrame(double now) {
  Outgoing out;
  out.abFrame = monitor_.NextFrame();
  std::string text = DescribeReply(out.abFrame);
  faults_.OnFrame(iFramesSent_, out, text);
  dSplitMs_ = out.iByteGapMs;
  if (!out.abBefore.empty()) log_.Frame(now, "->", out.abBefore, "junk [fault]");
  log_.Frame(now, "->", out.abFrame, text);
  abOut_ = std::move(out.abBefore);
  abOut_.insert(abOut_.end(), out.abFrame.begin(), out.abFrame.end());
  iOut_ = 0;
  ++iFramesSent_;
  tx_ = TxState::kSending;
}

void Simulator::Transmit(double now, bool& lFailed, std::string& sError) {
  // Streaming, the next frame follows the last at once while the line's
  // rate leaves room for a byte.
  for (;;) {
    if (tx_ == TxState::kSilent) {
      if (now < dSilentUntil_) return;
      log_.Event(now, "silence ends");
      tx_ = TxState::kIdle;
    }
    if (tx_ == TxState::kIdle) {
      if (int ms = 0; faults_.SilenceDue(iFramesSent_, ms)) {
        dSilentUntil_ = now + ms;
        tx_ = TxState::kSilent;
        log_.Event(now, "silence for " + std::to_string(ms) + " ms [fault]");
        return;
      }
      if (lPolite_ && !PoliteLineFree(now)) return;
      if (parser_.InFrame() || now < dLastByte_ + dTurnaroundMs_) return;
      StartFrame(now);
    }
    // Pace the bytes as the line's speed lets them go.
    dCredit_ = std::min(kBurstBytes, dCredit_ + (now - dCreditAt_) * dBytesPerMs_);
    dCreditAt_ = now;
    while (tx_ == TxState::kSending && now >= dHoldUntil_ && dCredit_ >= 1) {
      std::size_t n = std::min(abOut_.size() - iOut_, static_cast<std::size_t>(dCredit_));
      if (dSplitMs_ > 0) n = 1;
      ssize_t w = write(port_.fd, abOut_.data() + iOut_, n);
      if (w < 0 && errno == EINTR) return;
      if (w < 0 && errno == EAGAIN) {
        if (lPolite_) return;  // wait for room
        w = 0;
      }
      if (w < 0) {
        sError = SysError(port_.sPath);
        lFailed = true;
        return;
      }
      // The bytes go at the line's rate whether or not the far end takes
      // them; what its full queue cannot take is lost, as on a real line.
      const std::size_t sent = lPolite_ ? static_cast<std::size_t>(w) : n;
      CountLost(now, sent - static_cast<std::size_t>(w));
      iOut_ += sent;
      dCredit_ -= static_cast<double>(sent);
      if (dSplitMs_ > 0) dHoldUntil_ = now + dSplitMs_;
      if (iOut_ == abOut_.size()) {
        iLastFrameSize_ = abOut_.size();
        if (aRecent_.size() == 64) aRecent_.erase(aRecent_.begin());
        aRecent_.push_back(abOut_.size());
        dWrittenAt_ = now;
        lSeenUnread_ = false;
        tx_ = TxState::kIdle;
      }
    }
    if (lPolite_ || lFailed || tx_ != TxState::kIdle || dCredit_ < 1) return;
  }
}

void Simulator::CountLost(double now, std::size_t n) {
  if (n == 0 && iLostRun_ != 0) {
    log_.Event(now, std::to_string(iLostRun_) + " byte" + (iLostRun_ == 1 ? "" : "s") +
                        " lost: the far end's queue was full");
    iLostRun_ = 0;
  } else if (n != 0 && iLostRun_ == 0) {
    log_.Event(now, "the far end's queue is full: bytes are lost until it reads");
  }
  iLostRun_ += n;
  liLost_ += n;
}

bool Simulator::PoliteLineFree(double now) {
  int unread = port_.Backlog();
  if (unread > 0) lSeenUnread_ = true;
  bool lSettled = now - dWrittenAt_ >= kFlushSettleMs;
  if (lSettled) {
    // What is unread now is all there is: the frames wholly read go.
    std::size_t sum = 0;
    for (std::size_t n : aRecent_) sum += n;
    while (!aRecent_.empty() && sum - aRecent_.front() >= static_cast<std::size_t>(unread)) {
      sum -= aRecent_.front();
      aRecent_.erase(aRecent_.begin());
    }
  }
  if (lFlushWanted_) {
    if (!lSettled) return false;
    lFlushWanted_ = false;
    // Whole frames only: the far end may be in the middle of one.
    std::size_t whole = 0;
    for (auto it = aRecent_.rbegin(); it != aRecent_.rend(); ++it) {
      whole += *it;
      if (static_cast<int>(whole) != unread) continue;
      tcflush(port_.peerFd, TCIFLUSH);
      log_.Event(now, std::to_string(unread) +
                          " unread bytes of frames a request made stale dropped from the line");
      aRecent_.clear();
      unread = 0;
      break;
    }
  }
  if (!lSeenUnread_ && now - dWrittenAt_ < kSettleMs) return false;  // still on its way
  return unread == 0;  // else the far end has not read the last one yet
}

double Simulator::NextWakeMs(double now) const {
  double wake = dNextCycle_;
  if (parser_.InFrame()) wake = std::min(wake, dLastByte_ + kInterByteLimitMs);
  switch (tx_) {
    case TxState::kSilent:
      wake = std::min(wake, dSilentUntil_);
      break;
    case TxState::kSending: {
      double credit = std::max(dHoldUntil_, now + (1 - std::min(dCredit_, 1.0)) / dBytesPerMs_);
      wake = std::min(wake, credit);
      break;
    }
    case TxState::kIdle:
      if (dLastByte_ + dTurnaroundMs_ > now) wake = std::min(wake, dLastByte_ + dTurnaroundMs_);
      if (lPolite_) {
        // Waiting for the far end to read: look again soon.
        wake = std::min(wake, now + std::clamp(1 / dBytesPerMs_, 2.0, 10.0));
      } else if (!parser_.InFrame() && dLastByte_ + dTurnaroundMs_ <= now) {
        // The next frame goes when the line has room for a byte (a request
        // coming in wakes the loop by its bytes).
        wake = std::min(wake, now + (1 - std::min(dCredit_, 1.0)) / dBytesPerMs_);
      }
      break;
  }
  return std::max(wake, now);
}

int Simulator::Run(int signalFd, std::string& sError) {
  bool lFailed = false;
  while (!lFailed) {
    double now = Now();
    if (now >= dNextCycle_) {
      std::vector<std::string> asEvent;
      if (!monitor_.Stopped()) monitor_.RunCycle(asEvent);
      Events(now, asEvent);
      // Cycles keep to the clock without drifting; one that came late does
      // not make the next ones crowd in.
      dNextCycle_ = std::max(dNextCycle_ + dCycleMs_, now);
    }
    if (parser_.InFrame() && now - dLastByte_ >= kInterByteLimitMs) {
      log_.Frame(now, "<-", parser_.Bytes(), "dropped: the frame stopped in its middle");
      parser_.Reset();
    }
    Transmit(now, lFailed, sError);
    if (lFailed) break;

    pollfd fds[2] = {{port_.fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (tx_ == TxState::kSending && now >= dHoldUntil_ && dCredit_ >= 1) fds[0].events |= POLLOUT;
    int timeout = static_cast<int>(NextWakeMs(now) - now + 0.999);
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      sError = SysError("poll");
      return 1;
    }
    if (fds[1].revents & POLLIN) {
      CountLost(Now(), 0);
      if (liLost_)
        log_.Event(Now(), std::to_string(liLost_) + " bytes lost in all: the far end did not read");
      log_.Event(Now(), "stopped by a signal");
      return 0;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) Receive(Now(), sError, lFailed);
  }
  return 1;
}

}  // namespace

void Log::Frame(double ms, const char* sDirection, const std::vector<std::uint8_t>& ab,
                const std::string& sText) {
  if (!f_) return;
  std::fprintf(f_, "%10.3f %s %s  %s\n", ms / 1000.0, sDirection,
               HexBytes(ab.data(), ab.size()).c_str(), sText.c_str());
  std::fflush(f_);
}

void Log::Event(double ms, const std::string& sText) {
  if (!f_) return;
  std::fprintf(f_, "%10.3f .. %s\n", ms / 1000.0, sText.c_str());
  std::fflush(f_);
}

bool fValidSpeed(int iSpeed) {
  for (int i : kSpeeds)
    if (i == iSpeed) return true;
  return false;
}

int RunLine(Project& p, Controller& c, const Scenario& sc, const LineOptions& o, Log& log,
            std::FILE* pathOut, std::FILE* infoOut, std::string& sError) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) {
    sError = SysError("pipe");
    return 1;
  }
  fcntl(pipeFd[1], F_SETFL, O_NONBLOCK);
  gSignalFd = pipeFd[1];
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int rc = 1;
  {
    Port port;
    if (OpenPort(o, port, sError)) {
      std::fprintf(pathOut, "%s\n", port.sPath.c_str());
      std::fflush(pathOut);
      if (infoOut) {
        std::size_t traced = 0;
        for (const ProgramLine& line : p.aProgram) traced += line.lTraced;
        std::fprintf(infoOut,
                     "korvet-sim: %s, %zu statement lines, %zu with trace code; serving %s at %d "
                     "bit/s%s%s; Ctrl+C ends\n",
                     p.sListingName.c_str(), p.aProgram.size(), traced, port.sPath.c_str(),
                     o.iSpeed, port.sLink.empty() ? "" : ", linked from ", port.sLink.c_str());
        std::fflush(infoOut);
      }
      Simulator simulator(p, c, sc, o, log, port);
      log.Event(0, "line " + port.sPath + " at " + std::to_string(o.iSpeed) + " bit/s, " +
                       std::to_string(p.aProgram.size()) + " program lines");
      rc = simulator.Run(pipeFd[0], sError);
    }
  }
  gSignalFd = -1;
  close(pipeFd[0]);
  close(pipeFd[1]);
  return rc;
}

}  // namespace sim
