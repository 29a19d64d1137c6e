/*
 * Turns decoded requests into actions on a Controller and builds the frames that answer them.
 * Receive stores the watch list, queues one-off mechanism replies and edits the breakpoint set
 * that is handed over with each cycle or resume. NextFrame drains the queue first, then alternates
 * status and watch replies while the program stands. The two sides meet in lStatusNext_, which
 * NoteStop raises when a run ends in a stop.
 */
#include "sim/monitor.h"

namespace sim {

Monitor::Monitor(Controller& program) : program_(program) {}

// owned_ is declared before program_ in the class, so the reference binds to a controller that
// already exists.
Monitor::Monitor(Project& p, const Scenario& sc)
    : owned_(std::make_unique<ScriptedController>(p, sc)), program_(*owned_) {
  std::vector<std::string> ignored;
  owned_->Start(ignored);
}

// A stop shows first as a status reply.
void Monitor::NoteStop(bool lWasStopped) {
  if (!lWasStopped && program_.Stopped()) lStatusNext_ = true;
}

void Monitor::RunOn(std::vector<std::string>& asEvent) {
  if (!program_.Stopped()) return;
  program_.Resume(aBreak_, asEvent);
  NoteStop(false);
}

void Monitor::RunCycle(std::vector<std::string>& asEvent) {
  bool lWas = program_.Stopped();
  if (!lWas) program_.RunCycle(aBreak_, asEvent);
  NoteStop(lWas);
}

void Monitor::Receive(const Request& r, std::vector<std::string>& asEvent) {
  switch (r.bType) {
    case kWatchFrame:
      awWatch_ = r.awAddress;
      bWatchChecksum_ = r.bChecksum;
      break;
    case kWriteFrame:
      program_.Write(r.wAddress, r.bValue, r.bMask);
      break;
    case kMechFrame: {
      std::vector<std::uint16_t> aw;
      // Low byte first: bytes 34 12 at a give 1234H. The cast takes a + 1 from 0FFFFH round to 0.
      for (std::uint16_t a : r.awAddress)
        aw.push_back(static_cast<std::uint16_t>(
            program_.Read(a) | program_.Read(static_cast<std::uint16_t>(a + 1)) << 8));
      aOnce_.push_back(EncodeMechReply(aw));
      break;
    }
    case kStatusFrame:
      switch (r.bCommand) {
        case kBreakSet: {
          if (aBreak_.count(r.liLine)) break;
          if (aBreak_.size() == MAX_BREAK) {
            asEvent.push_back("breakpoint table full, line " + std::to_string(r.liLine) +
                              " not set");
            break;
          }
          aBreak_.insert(r.liLine);
          if (!program_.Stoppable(r.liLine))
            asEvent.push_back("line " + std::to_string(r.liLine) +
                              " has no trace code: the program never stops there");
          break;
        }
        case kBreakClear:
          // Erased before RunOn, which resumes with aBreak_ as it then stands.
          aBreak_.erase(r.liLine);
          if (program_.Stopped() && program_.StopLine() == r.liLine) RunOn(asEvent);
          break;
        case kBreakRun:
          RunOn(asEvent);
          break;
        case kBreakClearAll:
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
  if (program_.Stopped() && lStatusNext_) {
    lStatusNext_ = false;
    return EncodeStatusReply(program_.StopLine(), program_.Rlo(), program_.Dr());
  }
  // After a watch reply the status is due again, if the program still stands.
  lStatusNext_ = program_.Stopped();
  std::vector<std::uint8_t> abValue;
  for (std::uint16_t a : awWatch_) abValue.push_back(program_.Read(a));
  return EncodeWatchReply(abValue, bWatchChecksum_);
}

}  // namespace sim
