/*
 * Walks the project's program lines without computing their logic: RLO and DR come from the
 * scenario, and RLO then decides the conditional jumps. RunCycle and Resume go through Execute,
 * which moves the position on and hands over to Arrive; Arrive loads the new line's values and may
 * stop there. The memory written by NewCycle and Write is the project's own, so it is shared with
 * whoever else holds that project.
 */
#include "sim/controller.h"

namespace sim {

namespace {

// A draw that depends on nothing but the seed, the line and its pass.
std::uint64_t Draw(std::uint32_t liSeed, std::uint32_t liLine, std::uint64_t pass) {
  std::uint64_t x = liSeed * 0x9E3779B97F4A7C15u + liLine * 0xBF58476D1CE4E5B9u +
                    (pass + 1) * 0x94D049BB133111EBu;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

std::string StopText(const Controller& program) {
  return "line " + std::to_string(program.StopLine()) + " (RLO " + (program.Rlo() ? "1" : "0") +
         ", DR " + std::to_string(program.Dr()) + ")";
}

ScriptedController::ScriptedController(Project& p, const Scenario& sc) : p_(p), sc_(sc) {}

void ScriptedController::Start(std::vector<std::string>& asEvent) {
  if (lStarted_) return;
  lStarted_ = true;
  if (onCycleStart) onCycleStart(0);
  NewCycle();
  // With no breakpoints passed, the first line takes its pass 0 values uncounted and cannot stop
  // here.
  if (!p_.aProgram.empty()) Arrive({}, asEvent);
}

void ScriptedController::NewCycle() {
  for (const MechValues& m : sc_.aMech) {
    // The list repeats over the cycles and must not be empty: with three values, cycle 4 takes
    // index 1.
    std::uint16_t w = m.awBcd[liCycle_ % m.awBcd.size()];
    p_.abMemory[m.wAddress] = static_cast<std::uint8_t>(w);
    p_.abMemory[static_cast<std::uint16_t>(m.wAddress + 1)] = static_cast<std::uint8_t>(w >> 8);
  }
}

bool ScriptedController::Stoppable(std::uint32_t liLine) const {
  for (const ProgramLine& line : p_.aProgram)
    if (line.liNumber == liLine && line.lTraced) return true;
  return false;
}

void ScriptedController::Write(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) {
  std::uint8_t& b = p_.abMemory[wAddress];
  // For example, F0h with value 0Fh and mask 3Ch becomes CCh.
  b = static_cast<std::uint8_t>((b & ~bMask) | (bValue & bMask));
}

void ScriptedController::Arrive(const std::set<std::uint32_t>& aBreak,
                                std::vector<std::string>& asEvent) {
  const ProgramLine& line = Line();
  // Passes count only while a breakpoint is set: without one the program's
  // path cannot be seen, and a session then replays the same way however
  // long the program ran before it.
  std::uint64_t& passes = mPass_[line.liNumber];
  std::uint64_t pass = aBreak.empty() ? passes : passes++;
  auto it = sc_.mLine.find(line.liNumber);
  if (it != sc_.mLine.end()) {
    const LineValues& v = it->second;
    // An empty list leaves the register as the line before left it, even when random values are
    // on.
    if (!v.abRlo.empty()) bRlo_ = v.abRlo[pass % v.abRlo.size()];
    if (!v.awDr.empty()) wDr_ = v.awDr[pass % v.awDr.size()];
  } else if (sc_.lRandom) {
    std::uint64_t x = Draw(sc_.liSeed, line.liNumber, pass);
    bRlo_ = x >> 63;
    wDr_ = static_cast<std::uint16_t>(x);
  }
  if (line.lTraced && aBreak.count(line.liNumber)) {
    // Set before the text is made, since StopLine gives 0 while the program is not stopped.
    lStopped_ = true;
    asEvent.push_back("program stops at " + StopText(*this));
  }
}

void ScriptedController::Execute(const std::set<std::uint32_t>& aBreak,
                                 std::vector<std::string>& asEvent) {
  const ProgramLine& line = Line();
  bool lTaken = line.bJump == kJumpAlways || (line.bJump == kJumpIf0 && bRlo_ == 0) ||
                (line.bJump == kJumpIf1 && bRlo_ == 1);
  if (lTaken) {
    // A taken jump begins no new cycle, even when it goes backward.
    iLine_ = line.iTarget;
  } else if (++iLine_ == p_.aProgram.size()) {
    iLine_ = 0;
    // Counted first, because the start time and the mechanism values both depend on the new
    // number.
    ++liCycle_;
    if (onCycleStart) onCycleStart(static_cast<std::int64_t>(liCycle_) * CycleMs());
    NewCycle();
  }
  Arrive(aBreak, asEvent);
}

void ScriptedController::Resume(const std::set<std::uint32_t>& aBreak,
                                std::vector<std::string>& asEvent) {
  if (!lStopped_) return;
  asEvent.push_back("program runs on from line " + std::to_string(Line().liNumber));
  // Cleared before Execute, whose Arrive may set it again at the next line.
  lStopped_ = false;
  Execute(aBreak, asEvent);
}

void ScriptedController::RunCycle(const std::set<std::uint32_t>& aBreak,
                                  std::vector<std::string>& asEvent) {
  if (!lStarted_) {
    Start(asEvent);
    if (lStopped_) return;
  }
  if (p_.aProgram.empty()) {
    // Nothing to walk: the cycles still go by.
    ++liCycle_;
    if (onCycleStart) onCycleStart(static_cast<std::int64_t>(liCycle_) * CycleMs());
    return;
  }
  // Counting lines bounds the run even when the program loops by jumps.
  for (std::size_t n = 0; n < p_.aProgram.size() && !lStopped_; ++n) Execute(aBreak, asEvent);
}

}  // namespace sim
