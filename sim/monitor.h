// The simulated controller's monitor: its breakpoints, the watch list and
// the frames it sends, over a program (controller.h) that it runs and stops.
//
// Clearing the breakpoint the program stands at, clearing all, or the run
// command let it run on; a run keeps the breakpoints, so the program may
// stop at the same line in a later cycle.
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
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/frames.h"
#include "sim/project.h"
#include "sim/scenario.h"

namespace sim {

// The monitor's breakpoint table.
inline constexpr std::size_t MAX_BREAK = 32;

class Monitor {
 public:
  explicit Monitor(Controller& program);
  // Over the scripted walk of the scenario's values.
  Monitor(Project& p, const Scenario& sc);

  // Acts on a request; what it changed is appended to asEvent.
  void Receive(const Request& r, std::vector<std::string>& asEvent);
  // Runs the program for at most one cycle.
  void RunCycle(std::vector<std::string>& asEvent);
  // The next frame the monitor sends.
  std::vector<std::uint8_t> NextFrame();

  bool Stopped() const { return program_.Stopped(); }
  std::uint32_t StopLine() const { return program_.StopLine(); }
  bool Rlo() const { return program_.Rlo(); }
  std::uint16_t Dr() const { return program_.Dr(); }
  std::uint32_t CycleCount() const { return program_.CycleCount(); }
  const std::set<std::uint32_t>& Breaks() const { return aBreak_; }

 private:
  void RunOn(std::vector<std::string>& asEvent);
  void NoteStop(bool lWasStopped);

  std::unique_ptr<ScriptedController> owned_;  // the scripted walk, when the monitor made it
  Controller& program_;
  std::set<std::uint32_t> aBreak_;

  std::vector<std::uint16_t> awWatch_;           // the last WatchRequest's addresses
  std::uint8_t bWatchChecksum_ = 0;              // and its checksum
  std::deque<std::vector<std::uint8_t>> aOnce_;  // replies sent once, first
  bool lStatusNext_ = false;                     // the rotation's next frame while stopped
};

}  // namespace sim
