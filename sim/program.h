// The PIS program executor: korvet-sim runs the interface program itself,
// statement by statement, on the controller's memory laid out by the symbol
// map, with the meaning the compiler's generated code gives each statement.
//
// Principles of operation. Load reads the check listing (.LS1), splits the
// source text of every statement line with the compiler's own line reader
// and statement table, and decodes it once into an operation with its
// operands resolved to addresses, masks and constants (exec.h); running is a
// loop over those operations, with no text work. A statement the executor
// does not know or cannot execute is named with its line at load, and the
// program does not run; statements of hardware the simulator has not got
// (axes, positioning, spindles, analog and fast inputs, sequences to the
// NC) are listed in the load report and act on plain memory only.
//
// The controller calls the program's sections: PIS_INIT once after power
// on; then every cycle VSTUP, the preparatory and final functions of a
// block while one is requested or in progress, PROVOZ_VYSTUP (with the far
// block behind it), PIS_FAST, PIS_SFAST and PIS_CONT; PIS_CLEAR and
// PIS_HALT when asked for, before the next cycle. Timers and time bases
// count executions, as the generated code does: a time base section
// (DFTM01/1/10/100) runs once every 5/50/500/5000 executions, so with a
// 20 ms cycle the bases are 0.1, 1, 10 and 100 s.
//
// The program is resumable between any two statements: a breakpoint stops
// before the statement of its line (a line with trace code, marker D),
// mid-cycle, with the RLO and DR the program has there, and the next Run
// goes on from that statement.
//
// Memory: 64 KiB addressed by the data offsets of the symbol map; a DFM
// name is a bit of its record byte (first name = bit 0). Without a map the
// executor lays out the frame's cells and the program's declarations in the
// order the compiler writes them, and says so in the load report. Cells of
// the controller's run-time software that the map cannot hold (the timer
// and condition memory ?PAMCD, the PLC stack, ports) are the executor's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "protocol/frames.h"

namespace sim {

struct ExecState;  // exec.h: the decoded program and the machine

inline constexpr std::size_t MAX_PROGRAM_MEMORY = 0x10000;
// A mechanism's record: the activation bit at its symbol, the resume word at
// +1, the word of the line it waits on at +3 (packed BCD, 0 = at its start).
inline constexpr std::uint16_t kMechResumeCell = 1;
inline constexpr std::uint16_t kMechLineCell = protocol::kMechLineOffset;

// Who last wrote a byte: a listing line number, or one of these.
inline constexpr std::uint32_t kWriterNone = 0;               // never written since power on
inline constexpr std::uint32_t kWriterOutside = 0xFFFFFFFFu;  // the scenario or the debugger

// What Load found. Every text names the file and line it is about:
// "SOUSTRUH.LS1:141: TIM T_MAZ,MAZ_CAS: what".
struct LoadReport {
  std::vector<std::string> asError;        // the program cannot run; Load returned false
  std::vector<std::string> asWarning;      // it runs, but look here
  std::vector<std::string> asPlainMemory;  // lines whose hardware the simulator has not got
  bool lLaidOut = false;                   // no map: the executor placed the variables itself
};

// A name the program knows: a variable (byte, word, buffer), a bit of a
// record (NAME or NAME.BIT), a constant (EQUI), a mechanism.
struct ProgramSymbol {
  std::uint16_t wAddress = 0;  // variable or the bit's byte; a constant's value
  std::uint8_t bSize = 0;      // 1 byte, 2 word, 4 double word, 0 constant or buffer
  std::uint8_t bMask = 0;      // a bit: its mask in the byte; 0 = the whole variable
  bool lConstant = false;      // EQUI: wAddress is the value, nothing in memory
};

// The hardware statements and what they do here; the README's table.
struct PlainStatement {
  const char* sNames;   // "POS_MODE_X .. POS_MODE_6"
  const char* sOnHere;  // what the executor does instead of driving the hardware
};
std::span<const PlainStatement> PlainMemoryStatements();

class Program {
 public:
  enum class Stop : std::uint8_t {
    kCycleEnd,    // the cycle ran to its end (PIS_INIT, PIS_CLEAR, PIS_HALT included)
    kBreakpoint,  // stands before the statement of a breakpoint's line
    kIdle,        // Run: no cycle was due
    kFault,       // the machine faulted (a division by zero, an endless cycle): FaultText
  };

  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads the listing and, when sMap is not empty, the symbol map (.MP2),
  // decodes every statement and powers on. False, with the reasons in
  // report.asError, when the program cannot run; the program is then empty.
  bool Load(const std::string& sListing, const std::string& sMap, LoadReport& report);

  // Power on: memory, registers, the PLC stack and the run-time cells to 0,
  // the port images to FFh (every line inactive), time to 0; PIS_INIT runs
  // at the start of the next Run or RunCycle. Breakpoints stay.
  void PowerOn();

  // Runs the program to the end of the current cycle (beginning one when it
  // stands between cycles), or until it stands before the statement of a
  // breakpoint's line. Standing at a breakpoint, it goes on from there: the
  // statement it stands at runs first, without stopping again.
  Stop RunCycle();
  // Runs the cycles that simulated time has made due (one every cycle time,
  // see AdvanceTime), stopping before a breakpoint's statement as RunCycle;
  // kIdle when no cycle was due.
  Stop Run();
  // Simulated time passes. A cycle becomes due every CycleTime ms. While the
  // program stands at a breakpoint the controller stands too: time passes
  // without cycles becoming due, and the next is due when it runs on.
  void AdvanceTime(std::uint32_t wMs);
  void SetCycleTime(std::uint32_t wMs);  // default 20 ms; at least 1
  std::uint32_t CycleTime() const;
  std::uint64_t Now() const;     // simulated ms since power on
  std::uint64_t Cycles() const;  // cycles completed since power on
  bool Stopped() const;          // stands at a breakpoint
  // After kFault: "FILE:LINE: what"; the program stands until PowerOn.
  const std::string& FaultText() const;
  bool BetweenCycles() const;  // no cycle in progress

  // The breakpoint lines (listing line numbers). Only lines with trace code
  // can stop the program, as on the machine.
  void SetBreakpoints(const std::set<std::uint32_t>& aLine);

  // Where the program stands: the listing line of the statement it runs
  // next (0 between cycles), the RLO there (bit 6 of the flags byte AH, as
  // the status reply carries it), and DR, the word accumulator CX.
  std::uint32_t CurrentLine() const;
  std::uint8_t Flags() const;  // AH; the RLO is bit 6
  bool Rlo() const { return (Flags() & 0x40) != 0; }
  std::uint16_t Dr() const;

  // Requests the controller makes between cycles: PIS_CLEAR, PIS_HALT, and
  // the preparatory and final functions of an NC block. Each runs before the
  // next cycle (the block functions within it); a request made mid-cycle
  // waits for the cycle's end.
  void RequestClear();
  void RequestHalt();
  void RequestBlockPreparatory();
  void RequestBlockFinal();

  // Memory by data offset. Writes from here are the outside world's (the
  // scenario, the debugger): they change memory at once.
  std::span<const std::uint8_t> Memory() const;
  std::uint8_t Byte(std::uint16_t wAddress) const;
  std::uint16_t Word(std::uint16_t wAddress) const;
  void SetByte(std::uint16_t wAddress, std::uint8_t bValue);
  void SetWord(std::uint16_t wAddress, std::uint16_t wValue);
  // The bits of bMask take those of bValue (the debugger's write request).
  void WriteBits(std::uint16_t wAddress, std::uint8_t bMask, std::uint8_t bValue);
  // An input as the machine gives it: when an INP statement fills the byte
  // from a port, the port's image changes so that the next INP reads these
  // bits (the byte itself changes at once too); otherwise as WriteBits.
  void SetInput(std::uint16_t wAddress, std::uint8_t bMask, std::uint8_t bValue);
  // A change of signal bits as PELIKAN asks for it: with a DEB_XCHG
  // statement in the program it waits there (the statement applies it once,
  // where the program put it); without one it is written at once.
  void PostSignalChange(std::uint16_t wAddress, std::uint8_t bMask, bool lSet);
  bool HasSignalHook() const;  // the program has DEB_XCHG
  // A change waits for DEB_XCHG (the cell holds one: a second replaces it).
  bool SignalChangePending() const;

  // The port images: what OUTP wrote, what INP reads (FFh at power on:
  // every line inactive).
  std::uint8_t Port(std::uint16_t wPort) const;
  void SetPort(std::uint16_t wPort, std::uint8_t bValue);

  // The listing line whose statement last wrote the byte, kWriterOutside
  // for a write from here, kWriterNone when nothing wrote it since power on.
  std::uint32_t LastWriter(std::uint16_t wAddress) const;

  // Looks up "NAME", "NAME.BIT" or a mechanism name (upper or lower case).
  bool Lookup(const std::string& sName, ProgramSymbol& sym) const;

  // The program's statement lines in listing order, and whether each has
  // trace code (a breakpoint can stop there).
  std::size_t StatementCount() const;
  std::uint32_t StatementLine(std::size_t i) const;
  bool StatementTraced(std::size_t i) const;

 private:
  std::unique_ptr<ExecState> s_;
};

}  // namespace sim
