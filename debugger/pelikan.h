// PELIKAN: the full-screen interface debugger. It reads the configuration
// PELIKAN.KNF, the check listing and the symbol map of a PIS program, and
// watches and steps that program in the controller over the serial line.
//
// Principles of operation. Everything PELIKAN knows during a run lives in one
// instance, `g`, grouped by the part of the program that owns it; a test can
// reset it with ResetState() and drive the program's screens in one process.
// The screens are drawn by the window library (debugger/windows.h) on the
// text screen of the DOS layer, and keys come from its keyboard.
//
// Legend of the prefixes of names:
//   p  procedure          pMainMenu, pHelp
//   f  function           (its result is the point)
//   s  string             sName;  as  array of strings  asMenuItems
//   b  byte               bWorkBack
//   w  word (16 bits)     wDepth, wListingTop
//   li 32-bit integer     liOffset
//   l  boolean            lEnterAtOnce
//   c  character          cRadix
//   ab byte array         abBuffer
//   Canel                 a file variable
//   MAX_ / DIFOLT_        limits and defaults
// The system's own names (WatchList, BreakTable, ConfigSlot, ...) are kept
// exactly, without a prefix.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/listing.h"
#include "debugger/project.h"
#include "debugger/trace.h"
#include "debugger/watch.h"
#include "dos/dos_screen.h"

namespace pelikan {

// ---- screen, windows, menus --------------------------------------------------

inline constexpr int MAX_KEY_LINES = 10;  // KeyLines 0..9 (5 and 7 unused)
// The key lines by the screen they belong to (their index in KeyLines).
enum class KeyLine {
  kMenu = 0,
  kBuildList = 1,
  kWatchStates = 2,
  kTrace = 3,
  kPathName = 4,
  kSignals = 6,
  kFileGrid = 8,
  kHelp = 9,
};
inline constexpr int LEN_KEY_LINE = 79;      // a key line is padded to this
inline constexpr int MAX_MENU_ITEMS = 7;     // the main menu
inline constexpr int LEN_MENU_ITEM = 35;     // a menu text is cut to this
inline constexpr int MAX_SAVE_LEVELS = 16;   // saved areas per stack
inline constexpr int MAX_SAVE_CELLS = 2000;  // a whole screen: 4000 bytes

// The colours of the screen's roles, chosen once at start from the video mode.
struct ColorScheme {
  std::uint8_t bWorkBack = dos::kLightGray;  // work area
  std::uint8_t bNameBack = dos::kRed;        // watch name boxes
  std::uint8_t bBitBack = dos::kGreen;       // watch bit boxes
  std::uint8_t bTitleBack = dos::kBlue;      // title line
  std::uint8_t bTitleText = dos::kWhite;     // title text, watch text
  std::uint8_t bDosErrorBack = dos::kRed;    // the CHYBA MS DOS box
};

// One saved rectangle: its place and its cells in row order.
struct SavedArea {
  int left = 0, top = 0, right = 0, bottom = 0;  // absolute, 1-based, ends included
  dos::Cell abCells[MAX_SAVE_CELLS];             // the rectangle's cells, row by row
};

// A stack of saved areas. Saves and restores nest strictly; a save beyond
// MAX_SAVE_LEVELS keeps nothing and its restore does nothing.
struct AreaStack {
  SavedArea aLevel[MAX_SAVE_LEVELS];  // levels 0..wDepth-1 hold saved areas
  int wDepth = 0;                     // levels in use
  int wLost = 0;                      // saves beyond the last level, not kept
};

// Which of the two stacks a save uses: the dialogs of the program itself, or
// the boxes and dialogs inside the window library.
enum class Stack { kMain, kWidget };

struct PelikanState {
  // ---- screen, windows, menus ----
  int wWidth = dos::kScreenCols;                        // screen width, from the window at start
  int wHeight = dos::kScreenRows;                       // screen height
  ColorScheme colors;                                   // the colours of the roles
  std::array<std::string, MAX_KEY_LINES> KeyLines;      // the key lines, each 79 characters
  std::array<std::string, MAX_MENU_ITEMS> asMenuItems;  // the main menu's texts
  std::array<std::string, 2> asOverwriteItems;          // " PREPSAT", " ZMENIT"
  bool lEnterAtOnce = false;                            // LineEdit takes its first key as Enter
  AreaStack stMain;                                     // areas saved by the program's dialogs
  AreaStack stWidget;                                   // areas saved by the window library's boxes

  // ---- start-up: configuration, working files, listing, mechanism view ----
  Config cfg;       // PELIKAN.KNF (debugger/project.h)
  Listing listing;  // the check listing, its index and window (debugger/listing.h)

  // ---- serial link to the controller ----
  MonitorLink link;                // the port, the clock, the trace (debugger/link.h)
  ControllerMirror controller;     // the mirrored controller data (debugger/controller.h)
  TopRow topRow = TopRow::kTitle;  // what row 1 shows, and so where the link's mark goes

  // ---- watch lists ----
  WatchState watch;  // the list, its marks and values (debugger/watch.h)

  // ---- tracing, breakpoints and signals ----
  TraceState trace;  // the breakpoints and the RLO stepping follows (debugger/trace.h)
};

extern PelikanState g;

// A fresh state, as at the start of a run.
void ResetState();

}  // namespace pelikan
