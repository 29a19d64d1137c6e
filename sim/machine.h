// The executor (program.h) as the monitor and the scenario see it: the
// controller that runs the loaded program, its memory and ports as the
// outside world reaches them, and the names of the scenario resolved by the
// program's own declarations.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/program.h"
#include "sim/scenario.h"
#include "sim/world.h"

namespace sim {

class ExecutorController : public Controller {
 public:
  explicit ExecutorController(Program& program) : program_(program) {}
  void RunCycle(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent) override;
  void Resume(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent) override;
  bool Stopped() const override { return program_.Stopped(); }
  std::uint32_t StopLine() const override {
    return program_.Stopped() ? program_.CurrentLine() : 0;
  }
  bool Rlo() const override { return program_.Rlo(); }
  std::uint16_t Dr() const override { return program_.Dr(); }
  std::uint32_t CycleCount() const override {
    return static_cast<std::uint32_t>(program_.Cycles());
  }
  bool Stoppable(std::uint32_t liLine) const override;
  // PELIKAN's signal changes (bits set or cleared, as Signals sends them)
  // go where the program's DEB_XCHG stands, or at once without one. The
  // program's change cell holds one: further changes wait here, in order,
  // and go one a cycle. A value written whole (Insert NAME=VALUE sets and
  // clears) is no one change: it is written at once.
  void Write(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) override;
  std::uint8_t Read(std::uint16_t wAddress) const override { return program_.Byte(wAddress); }
  bool RequestSection(TimedKind kind) override;
  std::string FaultText() const override { return sFault_; }
  // Its cycles keep their time, however often the debugger asks.
  bool RunsAfterRequest() const override { return false; }
  std::uint32_t CycleMs() const override { return program_.CycleTime(); }

 private:
  void Run(const std::set<std::uint32_t>& aBreak, std::vector<std::string>& asEvent);
  void PostChanges();

  struct Change {
    std::uint16_t wAddress;
    std::uint8_t bMask;
    bool lSet;
  };
  Program& program_;
  std::deque<Change> aChange_;
  std::string sFault_;
};

// Memory, ports and last writers of the executor. Inputs are set as the
// machine gives them: a byte an INP statement fills changes its port too.
class ProgramIo : public WorldIo {
 public:
  ProgramIo(Program& program, const Project& p) : program_(program), p_(p) {}
  std::uint32_t Read(const Operand& o) const override;
  void Write(const Operand& o, std::uint32_t liValue) override;
  std::uint32_t LastWriter(const Operand& o) const override;
  std::string LineText(std::uint32_t liLine) const override;

 private:
  Program& program_;
  const Project& p_;  // the listing's text of each line
};

// The memory files and the scenario's bytes and words (in p's memory) as
// the program's memory at power on.
void SetPowerOnMemory(const Project& p, Program& program);

// "NAME", "NAME.BIT", a mechanism: the program's declarations; "WORD." and
// the other size prefixes, "NAME.n", "PORTnnH" and addresses as
// DefaultOperand does. A constant (EQUI) is no operand.
bool ProgramOperand(const Program& program, const Project& p, const std::string& sText, Operand& o);

}  // namespace sim
