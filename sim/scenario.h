// The scenario: the outside world of the program over simulated time
// (inputs set, inputs that follow outputs, expectations), initial memory
// values, the line faults to put on the debugger, and for the scripted walk
// what the RLO, DR and mechanism lines do.
//
// A scenario file is read line by line; ";" or "#" starts a comment. Line
// numbers, DR and mechanism lines are decimal, addresses and memory values
// hexadecimal (a trailing H allowed); an address may be a name of the map.
// Times are a number and s or ms ("1.5 s", "200ms").
//
//   at 1.5 s set START_BTN 1    an input bit, byte or word at a time
//   follow UPINAC_OK UPINAC 200 ms   a bit takes another's value (-NAME: its
//                               inverse) that long after it changed
//   at 2.5 s expect LAMPA 1     the value must be there at that time
//   from 3 s to 5 s expect LAMPA 0   and over all the cycles in between
//   at 4 s pis_clear            PIS_CLEAR (pis_halt: PIS_HALT) runs
//   end 6 s                     the scenario's length (else its last time)
//   byte STAV 5A 00             memory from the address on
//   word 1A2C 1234              16-bit words, low byte first
//   cycle 10                    milliseconds per program cycle
//   fault checksum type=status count=2
// For the scripted walk only (--scripted):
//   line 170 rlo 0 1 dr 10 20   values at line 170, one per pass, in turn
//   random 42                   other lines draw RLO and DR from seed 42
//   mech MAZANI 0 141           a mechanism's current line, one per cycle
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/frames.h"
#include "sim/project.h"

namespace sim {

struct LineValues {
  std::vector<std::uint8_t> abRlo;  // one per pass of the line, in turn
  std::vector<std::uint16_t> awDr;
};

struct MechValues {
  std::uint16_t wAddress = 0;        // the word that holds its current line
  std::vector<std::uint16_t> awBcd;  // one per program cycle, in turn
};

// What a name of a timed statement stands for.
enum class OperandKind : std::uint8_t {
  kBit,    // the bits of bMask in the byte at wAddress (one bit)
  kByte,   //
  kWord,   // low byte first
  kDword,  //
  kPort,   // an input or output port's image, wAddress its number
  kPortBit,
};

struct Operand {
  OperandKind kind = OperandKind::kByte;
  std::uint16_t wAddress = 0;
  std::uint8_t bMask = 0;  // kBit, kPortBit
  std::string sText;       // as the scenario wrote it
};

// The largest value an operand takes (1 for a bit).
std::uint32_t OperandMax(const Operand& o);

// Turns a name of the scenario into an operand; false when it names
// nothing. The executor's resolver knows the declarations; without one,
// DefaultOperand reads the map.
using OperandResolver = std::function<bool(const std::string& sText, Operand& o)>;

// "NAME" or a hexadecimal address: a byte; "WORD.NAME", "BYTE.", "DWRD." the
// size; "NAME+3" three bytes on (hexadecimal); "NAME.n" (n 0..7) bit n of
// the byte; "PORT80H" the image of port 80H, "PORT80H.n" one of its bits.
bool DefaultOperand(const Project& p, const std::string& sText, Operand& o);

// Takes a trailing "+HEX" off the name into wOffset (0 without one); false
// when what follows the + is no number.
bool fSplitOffset(std::string& sName, std::uint16_t& wOffset);

enum class TimedKind : std::uint8_t {
  kSet,       // the operand takes liValue
  kExpect,    // the operand holds liValue from liAtMs to liUntilMs
  kPisClear,  // the program's PIS_CLEAR runs
  kPisHalt,   // its PIS_HALT
};

struct Timed {
  TimedKind kind = TimedKind::kSet;
  std::int64_t liAtMs = 0;
  std::int64_t liUntilMs = 0;  // = liAtMs but for an interval
  Operand op;
  std::uint32_t liValue = 0;
  std::size_t iLine = 0;  // in the scenario file
  std::string sText;      // the statement as written
};

// A bit (or byte, word) that takes another's value a while after it changed.
struct Follow {
  Operand target;
  Operand source;
  bool lInvert = false;
  std::int64_t liDelayMs = 0;
  std::size_t iLine = 0;
  std::string sText;
};

struct Scenario {
  std::string sName;                        // the file
  std::vector<Timed> aTimed;                // in the order of their times, then of the file
  std::vector<Follow> aFollow;              //
  std::int64_t liEndMs = -1;                // end statement; -1: none
  std::vector<std::string> asScriptedOnly;  // "file:line: text" of line, random, mech
  std::map<std::uint32_t, LineValues> mLine;
  bool lRandom = false;  // lines without values draw them
  std::uint32_t liSeed = 0;
  std::vector<MechValues> aMech;
  std::vector<Fault> aFault;
  int iCycleMs = 0;  // the cycle statement's ms; 0: the controller's own
};

// Reads the file into sc; byte and word lines write p's memory. False with
// "file:line: what: text" in sError. Values for a line the program does not
// have are kept and warned of in asWarning. Names of timed statements go
// through resolve (DefaultOperand when it is empty).
bool LoadScenario(const std::string& sName, Project& p, Scenario& sc, std::string& sError,
                  std::vector<std::string>* asWarning = nullptr,
                  const OperandResolver& resolve = {});

// The time the scenario runs to: its end statement, else its last time.
std::int64_t ScenarioEndMs(const Scenario& sc);

// "1.5 s", "200 ms": the words from a[i] on, i moved past them. False
// when they are no time.
bool ParseTime(const std::vector<std::string>& a, std::size_t& i, std::int64_t& liMs);

// The word a mechanism's name stands for: its current-line word lies 3
// bytes behind the mechanism's symbol, except for the two words of the
// preparatory and final functions, which are their own.
bool fMechAddress(const Project& p, const std::string& sName, std::uint16_t& wAddress);

}  // namespace sim
