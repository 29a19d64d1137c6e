// PELIKAN's project: the configuration PELIKAN.KNF, the working files it
// derives at start from the symbol map and the PIS source, and the lookups
// of a variable's address, kind and bit in them.
//
// Principles of operation. Nothing of the project is held in memory beyond
// the configuration texts: the reduced map (the map's symbol lines as
// "offset name "), the declaration extract "$$$I_O_" and its normalised
// form "$$$BEZKO" are written once at start into the current directory and
// read again, line by line, by every lookup. Engineers open them to see what
// PELIKAN found, so they stay on disk after the run.
//
// Files are DOS names through dos/ (found case-insensitively). Lines longer
// than 255 characters are cut when read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelikan {

// ---- configuration -----------------------------------------------------------

inline constexpr int MAX_CONFIG = 15;
inline constexpr std::string_view kConfigFileName = "PELIKAN.KNF";
inline constexpr std::string_view kConfigMarker = "$PELIKAN.KNF";

// The keys of PELIKAN.KNF that are used; 7..9, 14 and 15 are stored only.
enum ConfigKey : int {
  kProjectName = 1,    // PIS source as a path, without extension or ending in "."
  kMapFileName = 2,    // the .MP2 symbol map
  kWatchDir = 3,       // directory of the watch-list dialogs
  kWatchSaveName = 4,  // name offered when a watch list is saved
  kWatchLoadName = 5,  // name or mask offered when one is loaded
  kExtraDeclFile = 6,  // second declaration file, appended whole
  kComPort = 10,       // its fourth character selects the port
  kBaudRate = 11,      // its first character selects the speed
  kParityKey = 12,     // parity digit
  kStopBitsKey = 13,   // stop-bit digit
};

struct Config {
  std::array<std::string, MAX_CONFIG + 1> asConfigSlot;  // [1..15]; [0] unused

  Config();  // every slot empty except ComPort "COM1" and BaudRate "2400"
  const std::string& operator[](ConfigKey key) const { return asConfigSlot[key]; }
};

// Reads PELIKAN.KNF of the current directory into cfg (which keeps what a
// key does not set). 0 = read, else the DOS code of the failed open.
int ReadConfig(Config& cfg);

// ---- names derived from the configuration -------------------------------------

// ProjectName + ".LS1", or + "LS1" when it already ends in ".".
std::string ListingFileName(std::string_view projectName);
// The map name with its last character replaced by "_" (RAV_EVO.MP2 -> RAV_EVO.MP_).
std::string ReducedMapName(std::string_view mapName);
// The name part of ProjectName: no directory, no extension, as written.
std::string ProjectModuleName(std::string_view projectName);

inline constexpr std::string_view kDeclExtractName = "$$$I_O_";
inline constexpr std::string_view kDeclIndexName = "$$$BEZKO";

// ---- working files ----------------------------------------------------------------

enum class ReduceResult {
  kDone,
  kMapMissing,   // the map cannot be opened
  kNoHeader,     // no "BASE OFFSET TYPE SYMBOL" after the module's line
  kWriteFailed,  // the reduced map cannot be created or written
};

// Builds the reduced map from the map of cfg. On kWriteFailed *failedName
// names the file that could not be written.
ReduceResult ReduceMap(const Config& cfg, std::string* failedName = nullptr);

// Builds "$$$I_O_" from the source (up to its START line) and the extra
// declaration file, then "$$$BEZKO" from it. A source or extra file that
// cannot be opened contributes nothing. False when a working file cannot be
// written; *failedName then names it.
bool ExtractDeclarations(const Config& cfg, std::string* failedName = nullptr);

// ---- lookups ------------------------------------------------------------------------

// The offset of the first symbol of the reduced map whose line holds
// name + " " (so a longer symbol ending in name matches too); -1 when there
// is none or the reduced map cannot be read.
std::int32_t FindSymbolAddress(std::string_view reducedMapName, std::string_view name);

// The reduced map's line for the symbol of exactly that name: the first
// holding " " + name + " "; its offset or -1.
std::int32_t FindWholeSymbolAddress(std::string_view reducedMapName, std::string_view name);
// A mechanism's symbol, found so.
inline std::int32_t FindMechanismAddress(std::string_view reducedMapName, std::string_view name) {
  return FindWholeSymbolAddress(reducedMapName, name);
}

enum class VarKind : std::uint8_t { kNone, kBit, kByte, kWord, kDword };

// What a name stands for. The address is filled by the caller from the map.
struct VarRef {
  std::string sVarName;        // the declared variable; empty = not found
  std::string sBitName;        // the name looked up when it names a bit, else empty
  std::uint16_t wAddress = 0;  // offset of sVarName in the map
  VarKind Kind = VarKind::kNone;
  std::uint8_t BitIndex = 0;  // 1..8 = bit 8 - index; 0 = the whole byte
};

// The declaration that defines name in "$$$BEZKO" of the current directory
// (or the file given): kind, variable name, bit name and BitIndex.
VarRef LookupDeclaration(std::string_view name, std::string_view declIndexName = kDeclIndexName);

// The same on one normalised declaration line (what LookupDeclaration does
// with the first line that holds the name as a whole word). False when the
// name is not a whole word of the line.
bool MatchDeclarationLine(std::string_view line, std::string_view name, VarRef* ref);

// One line of "$$$I_O_" as "$$$BEZKO" holds it: upper case, runs of blanks
// and tabs as one blank, cut at ";"; empty when it is left out.
std::string NormaliseDeclaration(std::string_view line);

// One map line as the reduced map holds it.
std::string ReduceMapLine(std::string_view line);

}  // namespace pelikan
