// The project the simulated controller runs: the statement lines of the
// check listing (.LS1) with their trace markers and jumps, the addresses of
// the symbol map (.MP2) and the controller's 64 KiB of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t MAX_MEMORY = 0x10000;
inline constexpr std::size_t kNoTarget = static_cast<std::size_t>(-1);

enum JumpKind : std::uint8_t {
  kNoJump,
  kJumpIf0,     // JL0: taken when the RLO is 0
  kJumpIf1,     // JL1: taken when the RLO is 1
  kJumpAlways,  // JUM
};

// One statement line of the listing (marker D or blank; comment and
// pass-through lines, marker C, are not part of the program).
struct ProgramLine {
  std::uint32_t liNumber = 0;       // the listed line number
  bool lTraced = false;             // marker D: trace code, a breakpoint can stop here
  JumpKind bJump = kNoJump;         //
  std::string sTarget;              // the jump's label, with its colon
  std::size_t iTarget = kNoTarget;  // program line the jump goes to
  std::string sText;                // the listed source text
};

struct Project {
  std::string sListingName;
  std::vector<ProgramLine> aProgram;                  // in listing order
  std::map<std::string, std::uint16_t> mSymbol;       // map name (upper case) -> address
  std::map<std::uint16_t, std::string> mAddressName;  // the first name of each address
  std::vector<std::uint8_t> abMemory = std::vector<std::uint8_t>(MAX_MEMORY, 0);
};

// Each returns false with a message "file:line: what: text" (or "file: what")
// in sError. Warnings (a jump to a label the listing lacks) are appended to
// asWarning; such a jump is not taken.
bool LoadListing(const std::string& sName, Project& p, std::string& sError,
                 std::vector<std::string>& asWarning);
bool LoadMap(const std::string& sName, Project& p, std::string& sError);
// "FILE" or "FILE@ADDR" (hexadecimal): the bytes of the file from ADDR on.
bool LoadMemory(const std::string& sSpec, Project& p, std::string& sError);

// Digits in base 10 or 16 (where a trailing H is allowed), at most liMax.
bool fParseNumber(const std::string& s, int iBase, std::uint32_t liMax, std::uint32_t& liValue);

// A hexadecimal number (an optional trailing H), or a name of the map.
bool fAddressOf(const Project& p, const std::string& sText, std::uint16_t& wAddress);

// A line of the check listing: its number, marker (C, D or blank) and the
// listed text. False for anything else (the head, error lines).
bool fSplitListingLine(const std::string& s, std::uint32_t& liNumber, char& cMarker,
                       std::string& sText);

// Reads a whole input file, at most liMax bytes and one more to tell that
// it is longer (a device such as /dev/zero ends there too). False with the
// reason in sWhy for a file that cannot be opened or read, and for a
// directory; liFileSize gets a regular file's size (0 for others).
bool ReadInputFile(const std::string& sName, std::size_t liMax, std::vector<std::uint8_t>& ab,
                   std::string& sWhy, std::uint64_t* liFileSize);

// The largest listing, map or scenario read.
inline constexpr std::size_t kMaxTextFile = std::size_t{64} << 20;

// Reads a text file's lines without their CR LF or LF. False, with the
// reason in sWhy when given, when it cannot be read or is larger than
// kMaxTextFile.
bool ReadTextLines(const std::string& sName, std::vector<std::string>& asLine,
                   std::string* sWhy = nullptr);

}  // namespace sim
