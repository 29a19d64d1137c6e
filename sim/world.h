// The program's outside world over simulated time: the scenario's settings
// of inputs, the inputs that follow outputs, the sections it asks for, and
// its expectations, checked as the cycles go by.
//
// Principles of operation: cycle k of the program begins at simulated time
// k times the cycle time. Before each cycle the caller hands the world the
// time; the world first checks the expectations due (what the cycles before
// left in memory), then samples the outputs that inputs follow, applies the
// settings and follow changes due, and names the sections due (PIS_CLEAR,
// PIS_HALT), which the caller runs before the cycle. A point expectation is
// checked at the first cycle start at or after its time, an interval one at
// every cycle start within it (and once at least); the first failure is
// kept. Nothing here knows of the executor or of wall time: WorldIo stands
// for the controller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "dos/dos_output.h"
#include "sim/project.h"
#include "sim/scenario.h"

namespace sim {

// LastWriter: nobody in the program; the scenario or the debugger.
inline constexpr std::uint32_t kWrittenByNone = 0;
inline constexpr std::uint32_t kWrittenOutside = 0xFFFFFFFFu;

// The controller as the world sees it.
class WorldIo {
 public:
  virtual ~WorldIo() = default;
  virtual std::uint32_t Read(const Operand& o) const = 0;
  virtual void Write(const Operand& o, std::uint32_t liValue) = 0;
  // The listing line of the statement that last wrote the operand, or one
  // of the two above.
  virtual std::uint32_t LastWriter(const Operand&) const { return kWrittenByNone; }
  // The source text of a listing line ("" when unknown).
  virtual std::string LineText(std::uint32_t) const { return {}; }
};

// Plain memory and port images, with nobody writing (the scripted walk).
class MemoryIo : public WorldIo {
 public:
  explicit MemoryIo(Project& p) : p_(p) {}
  std::uint32_t Read(const Operand& o) const override;
  void Write(const Operand& o, std::uint32_t liValue) override;

 private:
  Project& p_;
  std::vector<std::uint8_t> abPort_ = std::vector<std::uint8_t>(0x10000, 0);
};

// Reads and writes an operand's bytes in a 64 KiB memory (ports excepted).
std::uint32_t ReadMemoryOperand(const std::vector<std::uint8_t>& abMemory, const Operand& o);
void WriteMemoryOperand(std::vector<std::uint8_t>& abMemory, const Operand& o,
                        std::uint32_t liValue);

// An operand's value as the scenario writes it: a bit 0 or 1, a byte, word
// or double word in two, four or eight hexadecimal digits.
std::string OperandValueText(const Operand& o, std::uint32_t liValue);

// "2.500 s"
std::string TimeText(std::int64_t liMs);

struct Outcome {
  const Timed* pExpect = nullptr;
  bool lChecked = false;  // its time came
  bool lFailed = false;
  std::int64_t liFailMs = 0;
  std::uint32_t liFound = 0;
  std::uint32_t liWriter = 0;  // the line that last wrote what was found
  std::string sWriterText;
};

class World {
 public:
  World(const Scenario& sc, WorldIo& io);

  void BeginCycle(std::int64_t liNowMs, std::vector<TimedKind>& aSection);
  // One per expectation, in the order of the file.
  const std::vector<Outcome>& Outcomes() const { return aOutcome_; }
  std::size_t Failures() const;

 private:
  struct Pending {
    std::int64_t liAtMs;
    const Follow* pFollow;
    std::uint32_t liValue;
  };
  void Check(std::int64_t liNowMs, Outcome& o);

  const Scenario& sc_;
  WorldIo& io_;
  std::size_t iNextSet_ = 0;  // aTimed from here on not yet applied
  std::vector<Outcome> aOutcome_;
  std::vector<std::int64_t> aliSeen_;  // each follow's source as last seen; -1 none
  std::deque<Pending> aPending_;       // follow changes in the order of their times
};

// One line for an expectation that failed: "file:line: at 2.500 s NAME
// expected 1, found 0, last written by line 196:  WR NAME" (or "written by
// no statement").
std::string FailureText(const Scenario& sc, const Outcome& o);

// The results in the JUnit XML form, one test case per expectation: written
// under a temporary name beside sPath and renamed over it. False with the
// reason in sError.
bool WriteJUnit(const std::string& sPath, const Scenario& sc, const std::vector<Outcome>& aOutcome,
                double dSeconds, std::string& sError);

// Chosen operands as CSV, one row per cycle or only when one changed:
// "time_s,NAME,..." then "0.000,1,00FF". Written under a temporary name
// beside the file and renamed over it by Close.
class Recorder {
 public:
  ~Recorder();
  bool Open(const std::string& sPath, const std::vector<Operand>& aOperand, bool lOnChange,
            std::string& sError);
  void Sample(std::int64_t liNowMs, const WorldIo& io);
  bool Close(std::string& sError);

 private:
  std::string sPath_;
  dos::OutputFile out_;  // the record's temporary until Close
  std::FILE* f_ = nullptr;
  std::vector<Operand> aOperand_;
  std::vector<std::uint32_t> aliLast_;
  bool lOnChange_ = false;
  bool lFirst_ = true;
};

}  // namespace sim
