// The controller running the PIS program, as the monitor drives it: run a
// cycle, stand at a breakpoint, go on from it, take the debugger's writes.
// Two stand behind it: the executor of the listing's statements (the
// default, program.h) and the scripted walk of the D lines (--scripted, for
// the debugger's own tests), whose RLO and DR come from the scenario.
//
// Principles of operation of the scripted walk: the program is always at a
// line. Arriving at a line takes the scenario's RLO and DR for it (one value
// per pass of the line, counted while a breakpoint is set); when the line
// has trace code (D) and a breakpoint, the program stops there, before the
// line's instruction. Running on executes the instruction: a jump whose
// condition holds (JL0 on RLO 0, JL1 on RLO 1, JUM always) goes to the first
// line from its label on, anything else to the next line; after the last
// line a new cycle begins at the first. A run of a cycle is one cycle's worth
// of lines, from wherever the program stands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/project.h"
#include "sim/scenario.h"

namespace sim {

class Controller {
 public:
  virtual ~Controller() = default;
  // Runs until a cycle's end or until the program stands before the
  // statement of a line in aBreak. What it did is appended to asEvent.
  virtual void RunCycle(const std::set<std::uint32_t>& aBreak,
                        std::vector<std::string>& asEvent) = 0;
  // Goes on from the breakpoint it stands at: the statements of that line
  // run, and it may stop at the next breakpoint at once.
  virtual void Resume(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent) = 0;
  virtual bool Stopped() const = 0;
  virtual std::uint32_t StopLine() const = 0;
  virtual bool Rlo() const = 0;
  virtual std::uint16_t Dr() const = 0;
  // Cycles begun since the start.
  virtual std::uint32_t CycleCount() const = 0;
  // Whether a breakpoint on the line can ever stop the program.
  virtual bool Stoppable(std::uint32_t liLine) const = 0;
  // The debugger's write: the bits of bMask take those of bValue.
  virtual void Write(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) = 0;
  virtual std::uint8_t Read(std::uint16_t wAddress) const = 0;
  // PIS_CLEAR or PIS_HALT before the next cycle; false when this
  // controller has no sections to run.
  virtual bool RequestSection(TimedKind kind) = 0;
  // Why the program can run no more (a fault of the machine), "" while it
  // can.
  virtual std::string FaultText() const { return {}; }
  // Whether a request from the line makes it run at once (so that a
  // breakpoint set is reached before the next frame) or only the cycles of
  // its own time go.
  virtual bool RunsAfterRequest() const = 0;
  // Milliseconds of simulated time per cycle.
  virtual std::uint32_t CycleMs() const = 0;
  // Runs before each cycle begins, with the simulated time of its start.
  std::function<void(std::int64_t)> onCycleStart;
};

class ScriptedController : public Controller {
 public:
  ScriptedController(Project& p, const Scenario& sc);
  void RunCycle(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent) override;
  void Resume(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent) override;
  bool Stopped() const override { return lStopped_; }
  std::uint32_t StopLine() const override { return lStopped_ ? Line().liNumber : 0; }
  bool Rlo() const override { return bRlo_ != 0; }
  std::uint16_t Dr() const override { return wDr_; }
  std::uint32_t CycleCount() const override { return liCycle_; }
  bool Stoppable(std::uint32_t liLine) const override;
  void Write(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) override;
  std::uint8_t Read(std::uint16_t wAddress) const override { return p_.abMemory[wAddress]; }
  bool RequestSection(TimedKind) override { return false; }
  bool RunsAfterRequest() const override { return true; }
  // The scenario's cycle, else the 10 ms the debugger's tests are timed by.
  std::uint32_t CycleMs() const override {
    return sc_.iCycleMs > 0 ? static_cast<std::uint32_t>(sc_.iCycleMs) : 10;
  }
  // Takes the first line's values (the first RunCycle does it when this was
  // not called).
  void Start(std::vector<std::string>& asEvent);

 private:
  const ProgramLine& Line() const { return p_.aProgram[iLine_]; }
  void Arrive(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent);
  void Execute(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent);
  void NewCycle();

  Project& p_;
  const Scenario& sc_;
  std::map<std::uint32_t, std::uint64_t> mPass_;  // passes of each line
  std::size_t iLine_ = 0;                         // program line the program is at
  bool lStopped_ = false;                         // standing at iLine_ by a breakpoint
  std::uint8_t bRlo_ = 0;                         //
  std::uint16_t wDr_ = 0;                         //
  std::uint32_t liCycle_ = 0;
  bool lStarted_ = false;
};

// "line 170 (RLO 1, DR 10)"
std::string StopText(const Controller& program);

}  // namespace sim
