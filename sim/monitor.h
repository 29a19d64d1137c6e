// The simulated controller: its memory, the monitor's breakpoints and the
// PIS program, which walks the statement lines of the listing cycle after
// cycle.
//
// Principles of operation: the program is always at a line. Arriving at a
// line takes the scenario's RLO and DR for it (one value per pass of the
// line, counted while a breakpoint is set); when the line has trace code
// (D) and a breakpoint, the program stops there, before the line's
// instruction. Running on executes the instruction: a jump whose condition
// holds (JL0 on RLO 0, JL1 on RLO 1, JUM always) goes to the first line from
// its label on, anything else to the next line; after the last line a new
// cycle begins at the first. Clearing the breakpoint the program stands at,
// clearing all, or the run command let it run on; a run keeps the
// breakpoints, so the program may stop at the same line in a later cycle.
//
// What goes on the line is asked of NextFrame whenever the line can take a
// frame: a MechReply once for each MechRequest, then WatchReply frames for
// the last WatchRequest over and over, alternating with StatusReply frames
// while the program stands. Nothing here knows of time: the caller runs a
// cycle every cycle period and after each request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/frames.h"
#include "sim/project.h"
#include "sim/scenario.h"

namespace sim {

// The monitor's breakpoint table.
inline constexpr std::size_t MAX_BREAK = 32;

class Monitor {
 public:
  Monitor(Project& p, const Scenario& sc);

  // Acts on a request; what it changed is appended to asEvent.
  void Receive(const Request& r, std::vector<std::string>& asEvent);
  // Runs the program for at most one cycle's worth of lines.
  void RunCycle(std::vector<std::string>& asEvent);
  // The next frame the monitor sends.
  std::vector<std::uint8_t> NextFrame();

  bool Stopped() const { return lStopped_; }
  std::uint32_t StopLine() const { return lStopped_ ? Line().liNumber : 0; }
  bool Rlo() const { return bRlo_ != 0; }
  std::uint16_t Dr() const { return wDr_; }
  std::uint32_t CycleCount() const { return liCycle_; }
  const std::set<std::uint32_t>& Breaks() const { return aBreak_; }

 private:
  const ProgramLine& Line() const { return p_.aProgram[iLine_]; }
  void Arrive(std::vector<std::string>& asEvent);
  void Execute(std::vector<std::string>& asEvent);
  void RunOn(std::vector<std::string>& asEvent);
  void NewCycle();
  std::string StopText() const;

  Project& p_;
  const Scenario& sc_;
  std::map<std::uint32_t, std::uint64_t> mPass_;  // passes of each line

  std::size_t iLine_ = 0;  // program line the program is at
  bool lStopped_ = false;  // standing at iLine_ by a breakpoint
  std::uint8_t bRlo_ = 0;  //
  std::uint16_t wDr_ = 0;  //
  std::uint32_t liCycle_ = 0;
  std::set<std::uint32_t> aBreak_;

  std::vector<std::uint16_t> awWatch_;           // the last WatchRequest's addresses
  std::uint8_t bWatchChecksum_ = 0;              // and its checksum
  std::deque<std::vector<std::uint8_t>> aOnce_;  // replies sent once, first
  bool lStatusNext_ = false;                     // the rotation's next frame while stopped
};

}  // namespace sim
