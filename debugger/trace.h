// PELIKAN's tracing: the breakpoint table, the step along the D lines of the
// check listing, the status line's texts and the variable display.
//
// Principles of operation. Breakpoints live twice: in BreakTable (drawn
// inverse in the listing) and in the controller, which the break requests of
// the serial link keep in step. A step moves a single breakpoint to the line
// the program reaches next: the next D line, or the first D line from the
// target of a JUM, or of a JL0 / JL1 the last shown RLO takes. The pieces
// here are what those screens compute; they read files and bytes and give
// texts, so the screens only place them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "debugger/controller.h"
#include "debugger/listing.h"
#include "debugger/project.h"

namespace pelikan {

// ---- breakpoints -------------------------------------------------------------

inline constexpr int MAX_BREAKS = 10;              // BreakTable
inline constexpr std::uint16_t kNoBreak = 0xFFFF;  // CurrentBreak: none

enum class BreakToggle {
  kAdded,    // the line went into the first free slot
  kRemoved,  // the line was in the table: its slot is free again
  kFull,     // no free slot: nothing changed
  kCleared,  // line 0: every slot is free (the controller's are cleared too)
};

// ToggleBreak on the table alone; the caller sends the request that goes
// with the result.
BreakToggle ToggleBreakInTable(std::array<std::uint16_t, MAX_BREAKS>& table, std::uint16_t line);

// The line at which a step from `line` stops, read from the check listing:
// behind a JUM (or a JL0 with the RLO 0, a JL1 with the RLO 1) the first D
// line from the line that holds the target's label, else the next D line.
// When the listing ends first, the first D line (the next cycle's). 0 when
// the listing cannot be read, lacks the line or has no D line.
std::uint16_t FindNextStepLine(std::string_view listingName, std::uint16_t line, bool rloState);

// ---- the status line ---------------------------------------------------------

// The status record of the controller as the status line reads it.
struct StatusBytes {
  std::array<std::uint8_t, 6> ab{};  // status bytes 1..6 at [0..5]
};

// Column 17: "1" when bit 6 of status byte 4 is set.
bool StatusRlo(const StatusBytes& s);
// The stop line: status bytes 1 and 2 as packed BCD (byte 2 high).
std::uint16_t StatusStopLine(const StatusBytes& s);
// Column 26: DR in decimal and its 16 bits, high byte first.
std::string StatusDrText(const StatusBytes& s);
// Column 70: " EXEC     ", or " STOP " and the stop line, blank-padded to
// the same 10 columns.
std::string StatusRunText(const StatusBytes& s, bool execState);

// ---- the variable display (Insert) ---------------------------------------------

// The engineer's input split: "NAME", "NAME=VALUE", "NAME/W", "NAME.3", ...
struct VariableInput {
  std::string sName;
  std::string sValue;
  std::string sSuffix;
};
VariableInput ParseVariableInput(std::string_view text);

// What the display shows and writes, once the name is resolved.
struct ShownVariable {
  std::uint16_t wAddress = 0;
  VarKind Kind = VarKind::kByte;
  std::uint8_t BitIndex = 0;  // 1..8 = bit 8 - index; 0 = none
  std::string sVarName;       // empty when an address was typed
  std::string sBitName;
};

// The suffix's first character overrides the kind: B, W, D, I, or a digit,
// which also selects that bit (0..7).
void ApplyVariableSuffix(std::string_view suffix, ShownVariable* v);

// Row 2: "____:" + address, name and kind.
std::string DescribeVariable(const ShownVariable& v);
// Row 3: the value read from the reply's bytes (byte 1 first). A BIT kind
// gives the byte's text; the bit's own text is VariableBitText.
std::string VariableValueText(const ShownVariable& v, const std::array<std::uint8_t, 4>& bytes);
// " Bit:: " and the bit's state, written at column 40 of row 3 for a BIT.
std::string VariableBitText(const ShownVariable& v, std::uint8_t byte1);

// ---- the screens -------------------------------------------------------------

// Tracing's own state, kept for the run: the breakpoints and the RLO that
// stepping follows.
struct TraceState {
  std::array<std::uint16_t, MAX_BREAKS> BreakTable{};  // listing lines; 0 = a free slot
  std::uint16_t CurrentBreak = kNoBreak;               // the breakpoint set last
  bool RloState = false;                               // the RLO as the status line showed it last
  std::string sSearch;                                 // the text '/' searched for last
};

// TRASOVANI: the listing, the status line and the function keys (one table
// in trace.cc), until Enter. False when the listing cannot be shown: the run
// ends with its message.
bool pTrace(const Controller& c, Listing& listing, TraceState& t, const Config& cfg);
// The status line's fields from the mirrored data, with the link's mark:
// the silent line's "MLCI", or the communication error over DR.
// lFresh: the status came after the last request (else dark, with "?").
void ShowStatusLine(const ControllerMirror& m, LinkMark mark, bool lFresh);
// Signals' place for the communication error, in its mode row.
void ShowSignalsMark(LinkMark mark);
// F10: the watch list's values, and the bit under the cursor set with Space.
void pSignals(const Controller& c, const Config& cfg);

}  // namespace pelikan
