// Messages, report lines, the debug file and the program end that the locater
// and the EPROM image builder share.
//
// Principles of operation. Every message goes to the listing file when one is
// open, and then either to standard output or, with the echo box on, only into
// the box's error and warning counts. When the box is on but the screen is not
// visible (standard output is a log or a pipe), messages still reach standard
// output so that nothing is lost.
//
// The program end is the one non-local exit: pEndProgram throws ProgramEnd,
// which only RunProgram catches; it then runs the end sequence (the program's
// own files, the listing totals, the debug file) and pHalt, which throws
// ProgramHalt with the exit code for RunProgram to return. Program code must
// not catch either (nor catch (...)).
//
// Legend: w word, b byte, l boolean, s string, up procedure variable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "control/texts.h"
#include "dos/dos_output.h"
#include "dos/dos_text.h"

namespace control {

void pOutErrorNl(std::string_view s);

// The listing and debug files. Destroyed, they close: the listing's
// temporary is dropped (declared first, so it goes after the writer has
// closed it), the debug file keeps what was written.
struct MessageFiles {
  dos::OutputFile Ls2Temp;  // the listing is written there; renamed over sNameLs2 when closed
  dos::TextWriter Ls2;      // the listing file
  dos::TextWriter Debug;    // the debug file
};

// The run state of messages and the program end; part of the run's
// ControlState (control/state.h).
struct MessageState {
  std::uint16_t wCountError = 0;    // counted errors of the run
  std::uint16_t wCountWarning = 0;  // counted warnings of the run
  std::uint8_t bErrorLevel = 0;     // exit code
  bool lEchoBox = false;            // echo box on (SET ECHOBOX, options)
  std::uint8_t bX = 10;             // screen column of the box's top-left corner
  std::uint8_t bY = 5;              // screen row of the box's top-left corner
  std::uint8_t bOldX = 1;           // cursor column saved when the box was drawn
  std::uint8_t bOldY = 1;           // cursor row saved when the box was drawn
  bool lEchoInit = false;           // the box has been drawn
  bool lOpenLs2 = false;            // the listing file is open
  std::string sNameLs2;             // its name, for failure messages
  std::string sNameDebug;           // debug file (FILEDEBUG); empty = standard output
  bool lOpenDebug = false;          // the debug file is open
  // Behind a pointer so that assigning a fresh state closes the files.
  std::unique_ptr<MessageFiles> files = std::make_unique<MessageFiles>();
  void (*upOutErrorNl)(std::string_view) = pOutErrorNl;  // writes an error line
};

extern MessageState& gMsg;  // gControl.msg

// Closes the listing and debug files and restores the start state of the
// messages alone.
void ResetMessages();

// ---- messages -------------------------------------------------------------------
// Errors and warnings; the forms with "_" are not counted (they continue a
// message whose first line was), the forms with "Nl" end the line.

void pOutError(std::string_view s);
void pOutError_(std::string_view s);
void pOutErrorNl_(std::string_view s);
void pOutWarning(std::string_view s);
void pOutWarning_(std::string_view s);
void pOutWarningNl(std::string_view s);
void pOutWarningNl_(std::string_view s);
// Counts an error whose line another route has written (StrToVal's line of a
// malformed number goes straight to standard output).
void pCountError();

// Report lines: standard output (without, or with, a line end) and the
// listing file as a line; not counted, the echo box does not matter.
void pOutReport(std::string_view s);
void pOutReportNl(std::string_view s);

// ---- start-up ------------------------------------------------------------------

// The buffers of a run could not be had: "*** ERROR Prilis mala hromada. " and
// the largest block allocate gives, up to the bytes wanted, in hexadecimal and
// decimal, straight to standard output.
void pReportSmallHeap(std::size_t wanted, void* (*allocate)(std::size_t));

// ---- listing file ------------------------------------------------------------------

// Creates (or empties) the listing file; a failure is fatal. It is written
// under a temporary name and takes its own when closed, so a fatal end
// leaves the listing of the run before.
void pOpenLs2(std::string_view sName);
void pOutLs2(std::string_view s);
void pOutLs2Nl(std::string_view s);
// Flushes, checks and closes the listing, then gives it its name.
void pCloseLs2();

// ---- debug file --------------------------------------------------------------------

// Writes a line to the debug file, opening it on first use; without a debug
// file name the line goes to standard output.
void pOutDebug(std::string_view s);
void pCloseDebug();

// ---- program end --------------------------------------------------------------------

struct ProgramEnd {};  // thrown by pEndProgram, caught by RunProgram only
struct ProgramHalt {   // thrown by pHalt, caught by RunProgram only
  int code;
};

// What a program closes in its end sequence.
struct EndSequence {
  void (*pCloseWorkFiles)() = nullptr;  // its work files, in its order
  void (*pEndListing)() = nullptr;      // after the totals, before the listing is closed
  // Once the listing too is flushed, checked and closed: the outputs take
  // their names (the listing last), so a failure before leaves the old set.
  void (*pCommitWorkFiles)() = nullptr;
};

// Runs the work, then the end sequence, and returns the exit code. The work
// may end normally or through pEndProgram from any depth.
int RunProgram(const EndSequence& end, const std::function<void()>& work);

// Leaves the work for the end sequence; the exit code becomes 1 when any
// error has been counted. The code is not used.
[[noreturn]] void pEndProgram(int code = 0);
// A failed operation on file sName: "***Fatal*** IO Error File: NAME Open",
// counted, exit code 1, and straight to pHalt (no end sequence). The run-time
// I/O error it leaves is taken: the run ends on it.
[[noreturn]] void pEndProgramFatal(std::string_view sName, FileOp op);
// An error that ends the run: written as a counted error line, then
// pEndProgram.
[[noreturn]] void pEndProgramError(std::string_view text);
// Writes the totals (unless the echo box shows them) and ends the process with
// bErrorLevel.
[[noreturn]] void pHalt();

// Checks for a waiting key: Esc interrupts the run ("*** Program Prerusen...",
// exit code 1), any other key is dropped.
void pCheckEsc();

}  // namespace control
