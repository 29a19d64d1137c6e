// The echo box: a fixed panel of the text screen that shows the mode, the
// files in use, the current segment and the running error and warning counts
// while the locater or the EPROM image builder works.
//
// Layout, 13 rows of 58 columns from (bX, bY) in the frame characters of code
// page 437 (row 0 is the top border):
//
//   ┌────────────────────────────────────────────────────────┐  0
//   │ Rezim                                                  │  1
//   │ CfgFile                                                │  2
//   │ ExeFile                                                │  3
//   │ MapFile                                                │  4
//   │ ReloFile                                               │  5
//   │ OutFile                                                │  6
//   │ Ls2File                                                │  7
//   │ Segment                                                │  8
//   ├────────────────────────────────────────────────────────┤  9
//   │ WARING : 0                                             │ 10
//   │ ERROR  : 0                                             │ 11
//   └────────────────────────────────────────────────────────┘ 12
//
// A row's value fields, as columns relative to bX: 0 = 11..56 (the whole value
// area), 1 = 11..25, 2 = 26..37, 3 = 38..43, 4 = 44..56.
//
// Everything here does nothing while the box is off (gMsg.lEchoBox).
#pragma once

#include <cstdint>
#include <string_view>

namespace control {

enum EchoRow : std::uint8_t {
  kRowRezim = 1,
  kRowCfgFile = 2,
  kRowExeFile = 3,
  kRowMapFile = 4,
  kRowReloFile = 5,
  kRowOutFile = 6,
  kRowLs2File = 7,
  kRowSegment = 8,
  kRowWarning = 10,
  kRowError = 11,
};

// Saves the cursor, clears the screen, draws the box and restores the cursor.
void EchoInit();
// bMode 0 blanks the field; bMode 1 writes the text at its first column (not
// cut). The cursor is put back where it was saved.
void EchoOut(std::uint8_t bRow, std::uint8_t bField, std::uint8_t bMode, std::string_view s);

// Field setters: each blanks its field and writes the value.
void EchoRezim(std::string_view s);
void EchoExeFile1(std::string_view s);
void EchoExeFile2(std::string_view s);
void EchoExeFile3(std::string_view s);
void EchoExeFile4(std::int32_t liVal);
void EchoReloFile1(std::string_view s);
void EchoReloFile2(std::string_view s);
void EchoReloFile3(std::string_view s);
void EchoReloFile4(std::int32_t liVal);
void EchoOutFile1(std::string_view s);
void EchoOutFile2(std::string_view s);
void EchoOutFile3(std::string_view s);
void EchoLs2File1(std::string_view s);
void EchoLs2File2(std::string_view s);
void EchoSegment0(std::string_view s);
void EchoWarning1();  // the warning count
void EchoError1();    // the error count

// The box is on and its screen can be seen (the terminal, not the headless
// buffer kept when standard output is redirected).
bool fEchoShown();
// Puts the cursor at column 1 of the window's bottom row index (line 24 of
// 25), where the end messages are written while the box is on.
void EchoCursorToEnd();
// While the box is on but nobody sees the screen (standard output is a log or
// a pipe), a copy of a message that only the box would count goes to
// standard output, so that nothing is lost.
void EchoCopyToStdout(std::string_view s, bool lNewLine);

}  // namespace control
