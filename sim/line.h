// The serial line of the simulator and its event loop.
//
// Principles of operation: one poll() loop over the line and a signal pipe,
// with explicit states. Received bytes go through the request parser to the
// monitor; the program runs one cycle every cycle period and once after each
// request, so a breakpoint set is reached before the next frame goes out.
// The transmitter behaves as the controller's: no flow control. It takes the
// monitor's next frame as soon as the last is out (and a turnaround after
// the debugger's last byte), paces the bytes at the line's speed whether or
// not the far end reads, and never touches the far end's queue: what a full
// queue cannot take is lost and counted in the log, as a real line loses
// it. With lPolite (--polite) it waits instead until the far end has read
// the last frame (the unread bytes of a pseudo-terminal, the output queue
// of a tty), and a request that changes what the monitor reports (watch
// list, breakpoints) drops a previous frame still lying unread whole: no
// controller can do that, but a debugger that keeps no rule of freshness
// then never reads frames that have gone stale. Faults change frames on
// their way out. SIGINT and SIGTERM end the loop cleanly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/monitor.h"
#include "sim/project.h"
#include "sim/scenario.h"

namespace sim {

struct LineOptions {
  std::string sTty;      // a serial device; empty: a new pseudo-terminal
  std::string sLink;     // a symbolic link made to point to the pseudo-terminal
  int iSpeed = 2400;     // bit/s
  char cParity = 'N';    // N, O, E
  int iStopBits = 1;     // 1 or 2
  bool lPolite = false;  // a frame only once the far end has read the last
};

// The time-stamped decoded log: one line per frame received or sent, and the
// monitor's events. A null file logs nothing.
class Log {
 public:
  explicit Log(std::FILE* f) : f_(f) {}
  void Frame(double ms, const char* sDirection, const std::vector<std::uint8_t>& ab,
             const std::string& sText);
  void Event(double ms, const std::string& sText);

 private:
  std::FILE* f_;
};

// The speeds a line can be opened with.
bool fValidSpeed(int iSpeed);

// Opens the line, writes its path and a line end to pathOut (flushed), a
// line for a person to infoOut when it is not null, and serves the line
// (the monitor over the controller c) until SIGINT or SIGTERM. Returns the exit code; on a failure
// the message (with the device's name) is in sError.
int RunLine(Project& p, Controller& c, const Scenario& sc, const LineOptions& o, Log& log,
            std::FILE* pathOut, std::FILE* infoOut, std::string& sError);

}  // namespace sim
