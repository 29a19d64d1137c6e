/*
 * Walks the program line by line and turns its state into frames. RunCycle and RunOn move it
 * through Execute, which picks the next line and hands over to Arrive, where RLO and DR are set
 * and a breakpoint may stop it. Receive changes the watch list, memory and breakpoints, and
 * NextFrame reads them back when a frame is wanted. lStopped_ ties these together: Arrive sets it,
 * RunOn clears it, and RunCycle stands still while it is set. With an empty program it stays
 * false, which keeps Line() from being called.
 */
#include "sim/monitor.h"

namespace sim {

namespace {

// A draw that depends on nothing but the seed, the line and its pass.
std::uint64_t Draw(std::uint32_t liSeed, std::uint32_t liLine, std::uint64_t pass) {
  // The sums and products wrap modulo 2^64 as intended. The shifts and multiplications that follow
  // spread every input over the whole word, which matters because Arrive takes RLO from the top
  // bit and DR from the low 16.
  std::uint64_t x = liSeed * 0x9E3779B97F4A7C15u + liLine * 0xBF58476D1CE4E5B9u +
                    (pass + 1) * 0x94D049BB133111EBu;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

// Mechanism values are stored before the first arrival, as at each later cycle. No breakpoint
// exists yet, so this arrival cannot stop and its event list stays empty. Both references must
// outlive the monitor.
Monitor::Monitor(Project& p, const Scenario& sc) : p_(p), sc_(sc) {
  NewCycle();
  std::vector<std::string> ignored;
  if (!p_.aProgram.empty()) Arrive(ignored);
}

// Each mechanism repeats its list: with three values, cycle 4 takes index 1. The word is stored
// low byte first, and the second address wraps from FFFF to 0.
void Monitor::NewCycle() {
  for (const MechValues& m : sc_.aMech) {
    std::uint16_t w = m.awBcd[liCycle_ % m.awBcd.size()];
    p_.abMemory[m.wAddress] = static_cast<std::uint8_t>(w);
    p_.abMemory[static_cast<std::uint16_t>(m.wAddress + 1)] = static_cast<std::uint8_t>(w >> 8);
  }
}

std::string Monitor::StopText() const {
  return "line " + std::to_string(Line().liNumber) + " (RLO " + std::to_string(bRlo_) + ", DR " +
         std::to_string(wDr_) + ")";
}

void Monitor::Arrive(std::vector<std::string>& asEvent) {
  const ProgramLine& line = Line();
  // Passes count only while a breakpoint is set: without one the program's
  // path cannot be seen, and a session then replays the same way however
  // long the program ran before it.
  std::uint64_t& passes = mPass_[line.liNumber];
  // The index is the count before the increment, so the first counted pass takes value 0.
  std::uint64_t pass = aBreak_.empty() ? passes : passes++;
  auto it = sc_.mLine.find(line.liNumber);
  if (it != sc_.mLine.end()) {
    const LineValues& v = it->second;
    // The two lists repeat independently: with two RLO and three DR values, pass 4 takes indexes 0
    // and 1. An empty list leaves the register as it was.
    if (!v.abRlo.empty()) bRlo_ = v.abRlo[pass % v.abRlo.size()];
    if (!v.awDr.empty()) wDr_ = v.awDr[pass % v.awDr.size()];
  } else if (sc_.lRandom) {
    std::uint64_t x = Draw(sc_.liSeed, line.liNumber, pass);
    bRlo_ = x >> 63;
    wDr_ = static_cast<std::uint16_t>(x);
  }
  if (line.lTraced && aBreak_.count(line.liNumber)) {
    lStopped_ = true;
    lStatusNext_ = true;
    asEvent.push_back("program stops at " + StopText());
  }
}

void Monitor::Execute(std::vector<std::string>& asEvent) {
  const ProgramLine& line = Line();
  bool lTaken = line.bJump == kJumpAlways || (line.bJump == kJumpIf0 && bRlo_ == 0) ||
                (line.bJump == kJumpIf1 && bRlo_ == 1);
  if (lTaken) {
    iLine_ = line.iTarget;
  } else if (++iLine_ == p_.aProgram.size()) {
    iLine_ = 0;
    ++liCycle_;
    NewCycle();
  }
  Arrive(asEvent);
}

// lStopped_ is cleared before Execute because the arrival it leads to may set it again.
void Monitor::RunOn(std::vector<std::string>& asEvent) {
  if (!lStopped_) return;
  asEvent.push_back("program runs on from line " + std::to_string(Line().liNumber));
  lStopped_ = false;
  Execute(asEvent);
}

void Monitor::RunCycle(std::vector<std::string>& asEvent) {
  // The count bounds the walk, so a loop of jumps in the listing cannot hold the caller.
  for (std::size_t n = 0; n < p_.aProgram.size() && !lStopped_; ++n) Execute(asEvent);
}

void Monitor::Receive(const Request& r, std::vector<std::string>& asEvent) {
  switch (r.bType) {
    case kWatchFrame:
      awWatch_ = r.awAddress;
      bWatchChecksum_ = r.bChecksum;
      break;
    case kWriteFrame: {
      std::uint8_t& b = p_.abMemory[r.wAddress];
      // Bits outside the mask survive: F0 with mask 0F and value 05 becomes F5.
      b = static_cast<std::uint8_t>((b & ~r.bMask) | (r.bValue & r.bMask));
      break;
    }
    case kMechFrame: {
      std::vector<std::uint16_t> aw;
      for (std::uint16_t a : r.awAddress)
        aw.push_back(static_cast<std::uint16_t>(
            p_.abMemory[a] | p_.abMemory[static_cast<std::uint16_t>(a + 1)] << 8));
      // The words are read when the request arrives, not when the reply goes out.
      aOnce_.push_back(EncodeMechReply(aw));
      break;
    }
    case kStatusFrame:
      switch (r.bCommand) {
        case kBreakSet: {
          // This comes before the size test, so setting a breakpoint again is no error even in a
          // full table.
          if (aBreak_.count(r.liLine)) break;
          if (aBreak_.size() == MAX_BREAK) {
            asEvent.push_back("breakpoint table full, line " + std::to_string(r.liLine) +
                              " not set");
            break;
          }
          aBreak_.insert(r.liLine);
          bool lTraced = false;
          for (const ProgramLine& line : p_.aProgram)
            if (line.liNumber == r.liLine && line.lTraced) lTraced = true;
          if (!lTraced)
            asEvent.push_back("line " + std::to_string(r.liLine) +
                              " has no trace code: the program never stops there");
          break;
        }
        case kBreakClear:
          aBreak_.erase(r.liLine);
          if (lStopped_ && Line().liNumber == r.liLine) RunOn(asEvent);
          break;
        case kBreakRun:
          RunOn(asEvent);
          break;
        case kBreakClearAll:
          // Emptying the set first keeps the program from stopping at another old breakpoint as it
          // runs on.
          aBreak_.clear();
          RunOn(asEvent);
          break;
      }
      break;
  }
}

std::vector<std::uint8_t> Monitor::NextFrame() {
  if (!aOnce_.empty()) {
    std::vector<std::uint8_t> ab = std::move(aOnce_.front());
    aOnce_.pop_front();
    return ab;
  }
  if (lStopped_ && lStatusNext_) {
    lStatusNext_ = false;
    return EncodeStatusReply(Line().liNumber, bRlo_ != 0, wDr_);
  }
  // While the program stands this makes the frame after the watch reply a status reply; while it
  // runs, watch replies simply repeat.
  lStatusNext_ = lStopped_;
  std::vector<std::uint8_t> abValue;
  for (std::uint16_t a : awWatch_) abValue.push_back(p_.abMemory[a]);
  return EncodeWatchReply(abValue, bWatchChecksum_);
}

}  // namespace sim
