// PELIKAN's watch lists ("plakety"): up to ten variables of the PIS program
// whose values are shown together, their file (.PLK) and their window.
//
// Principles of operation. The list is ten slots used from slot 1 upward
// without gaps; a slot holds the declaration line it was built from, the
// variable's address and the last value received. A list file is exactly 30
// CR LF lines: the ten declaration lines, then per slot the low and the high
// byte of the address, each a line holding that one raw byte. The bytes are
// not digits, so any value may stand there (0Ah, 0Dh and 1Ah too): the
// reader takes the first byte of an address line whatever it is and skips to
// the line's end, which reads the files the old tool wrote on DOS byte for
// byte the same.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelikan {

inline constexpr int MAX_WATCH = 10;                   // slots of a list
inline constexpr int MAX_WATCH_BITS = 8;               // bit names shown per variable
inline constexpr std::size_t LEN_WATCH_NAME = 8;       // a name is shown by its first 8
inline constexpr std::uint16_t kFreeAddress = 0xFFFF;  // address of a free slot

struct WatchSlot {
  std::string sDeclLine;                  // the declaration line; empty when free
  std::uint16_t wAddress = kFreeAddress;  // the variable's offset from the map
  std::uint8_t bValue = 0;                // the last value received
  bool lReceived = false;                 // a value came since the list was chosen
  bool lFailed = false;                   // it came in a reply that failed its check
};

struct WatchState {
  std::array<WatchSlot, MAX_WATCH> WatchList;          // slots 1..10 at [0..9]
  int WatchCount = 0;                                  // slots in use
  bool WatchValid = false;                             // a list is selected
  std::array<std::uint16_t, MAX_WATCH> MarkedLines{};  // extract lines marked in a build; 0 = free
};

// A list is selected and holds a variable: what the screens that show one
// need.
inline bool HasWatchList(const WatchState& w) {
  return w.WatchValid && w.WatchCount > 0;
}

// Empties every slot and the marks.
void ClearWatchList(WatchState& w);

// Puts a marked line into the list: its number into the first free mark, the
// declaration line into the first empty slot, the address into the first
// free address. False (nothing changed) when ten are marked already.
bool AddWatch(WatchState& w, std::uint16_t lineNumber, std::string_view declLine,
              std::uint16_t address);
// Takes a marked line out: its mark, the first slot whose text equals the
// line and the first slot holding the address, the slots behind each moving
// up one place.
void RemoveWatch(WatchState& w, std::uint16_t lineNumber, std::string_view declLine,
                 std::uint16_t address);
// The line is marked in the build.
bool IsMarked(const WatchState& w, std::uint16_t lineNumber);

// Writes the list file (30 CR LF lines). 0, or the DOS code of the failure.
int WriteWatchFile(std::string_view dosName, const WatchState& w);
// Reads a list file into the slots (values cleared) and counts the used
// ones into WatchCount. Lines missing at the end leave their slots free.
// 0, or the DOS code of the failure (the list is then empty).
int ReadWatchFile(std::string_view dosName, WatchState& w);

// A declaration line as the watch window shows it: the variable's name and,
// for a DFM byte, its bit names (bit 0 first), each cut to 8 characters.
struct WatchLabels {
  std::string sName;
  std::array<std::string, MAX_WATCH_BITS> asBits;
  int wBits = 0;  // bit names found (0 when the line is no DFM)
};
WatchLabels ParseWatchDeclaration(std::string_view declLine);

// The variable a slot's declaration line names (the text before its ":",
// blanks and tabs dropped, upper case); empty when there is no ":".
std::string WatchVariableName(std::string_view declLine);

// The slots (1-based) whose saved address is not the address the symbol
// map gives their variable now. lookup returns the current address, or -1
// for a name the map does not hold (such a slot counts as changed).
template <typename Lookup>
std::vector<int> ChangedWatchSlots(const WatchState& w, Lookup lookup) {
  std::vector<int> changed;
  for (int i = 0; i < MAX_WATCH; ++i) {
    const WatchSlot& s = w.WatchList[i];
    if (s.wAddress == kFreeAddress) continue;
    long now = lookup(WatchVariableName(s.sDeclLine));
    if (now != s.wAddress) changed.push_back(i + 1);
  }
  return changed;
}

// The names, bit names and their boxes of the first count slots: slot i on
// rows 2i+1 (names) and 2i+2 (values).
void DrawWatchWindow(const WatchState& w, int count);
// The values of the first count slots, white on black: hexadecimal, decimal
// and the eight bits under their names. A value from a reply that failed its
// check is shown in the stale colour; with lStale (the line is silent) all
// are, and a slot that never received a value shows "?" in each field.
void ShowWatchValues(const WatchState& w, int count, bool lStale = false);

// ---- the menu's watch-list screens -------------------------------------------

struct Config;
class Controller;

// TVORBA PLAKETY: the declaration extract in the work area; Insert marks and
// unmarks the variable under the cursor, Enter ends and offers to save.
void pBuildWatchList(WatchState& w, const Config& cfg);
// NACTENI PLAKETY (and F3 in tracing): a list file chosen in the load
// dialog. Slots whose address the current map no longer gives are named in
// a message box: the list was saved for another compilation.
void pLoadWatchList(WatchState& w, const Config& cfg);
// SLEDOVANI STAVU: the watch list live until Enter.
void pShowWatchStates(const Controller& c);

}  // namespace pelikan
