// The scenario: what the simulated program's RLO, DR and mechanism lines
// do, initial memory values, and the line faults to put on the debugger.
//
// A scenario file is read line by line; ";" or "#" starts a comment. Line
// numbers, DR and mechanism lines are decimal, addresses and memory values
// hexadecimal (a trailing H allowed); an address may be a name of the map.
//
//   line 170 rlo 0 1 dr 10 20   values at line 170, one per pass, in turn
//   random 42                   other lines draw RLO and DR from seed 42
//   mech MAZANI 0 141           a mechanism's current line, one per cycle
//   byte STAV 5A 00             memory from the address on
//   word 1A2C 1234              16-bit words, low byte first
//   cycle 10                    milliseconds per program cycle
//   fault checksum type=status count=2
#pragma once

#include <cstddef>
#include <cstdint>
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

struct Scenario {
  std::map<std::uint32_t, LineValues> mLine;
  bool lRandom = false;  // lines without values draw them
  std::uint32_t liSeed = 0;
  std::vector<MechValues> aMech;
  std::vector<Fault> aFault;
  int iCycleMs = 10;
};

// Reads the file into sc; byte and word lines write p's memory. False with
// "file:line: what: text" in sError. Values for a line the program does not
// have are kept and warned of in asWarning.
bool LoadScenario(const std::string& sName, Project& p, Scenario& sc, std::string& sError,
                  std::vector<std::string>* asWarning = nullptr);

// The word a mechanism's name stands for: its current-line word lies 3
// bytes behind the mechanism's symbol, except for the two words of the
// preparatory and final functions, which are their own.
bool fMechAddress(const Project& p, const std::string& sName, std::uint16_t& wAddress);

}  // namespace sim
