/*
 * Draws a fixed panel of labels on the text screen once, then overwrites single value fields in it
 * as the run goes on. EchoInit comes first: it stores the cursor position in gMsg, and EchoOut
 * puts the cursor back there after each write. The named setters go through Set, which blanks a
 * field and then fills it with two EchoOut calls. EchoCopyToStdout covers the case where the panel
 * is on but the screen is not on a terminal.
 */
#include "control/echo.h"

#include <string>

#include "control/messages.h"
#include "dos/dos_console.h"
#include "dos/dos_screen.h"
#include "support/zaklad.h"

namespace control {

namespace {

// Box drawing characters of code page 437.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTeeLeft = '\xC3';
constexpr char kTeeRight = '\xB4';

constexpr std::size_t kBoxWidth = 58;

// Field 0 covers the columns of fields 1 to 4 together, so setting it wipes them. Column 57 is
// left out because it holds the right border.
struct FieldColumns {
  std::uint8_t bFirst, bLast;  // relative to bX, both included
};
// ORDER FIELD: fields 0..4 of a row.
constexpr FieldColumns kFields[] = {{11, 56}, {11, 25}, {26, 37}, {38, 43}, {44, 56}};

std::string Border(char left, char right) {
  return left + std::string(kBoxWidth - 2, kHorizontal) + right;
}

std::string Row(std::string_view label) {
  std::string line = kVertical + std::string(" ") + std::string(label);
  // Padding or cutting to 57 before the border is added makes the row exactly 58 bytes, which
  // EchoInit relies on when it indexes the cells.
  line.resize(kBoxWidth - 1, ' ');
  return line + kVertical;
}

// The 13 rows of the box as drawn at the start.
const std::string* BoxLines() {
  // The index here is the screen row, so the order must match EchoRow. In the count rows the 0
  // lands at column 11, where field 1 starts, so the first count overwrites it.
  static const std::string lines[] = {
      Border(kTopLeft, kTopRight),
      Row("Rezim"),
      Row("CfgFile"),
      Row("ExeFile"),
      Row("MapFile"),
      Row("ReloFile"),
      Row("OutFile"),
      Row("Ls2File"),
      Row("Segment"),
      Border(kTeeLeft, kTeeRight),
      Row("WARING : 0"),
      Row("ERROR  : 0"),
      Border(kBottomLeft, kBottomRight),
  };
  return lines;
}

void Set(std::uint8_t bRow, std::uint8_t bField, std::string_view s) {
  if (!gMsg.lEchoBox) return;
  dos::ScreenBatch batch;
  // EchoOut does not pad, so without this step a 7 written over 12 would read 72.
  EchoOut(bRow, bField, 0, "");
  EchoOut(bRow, bField, 1, s);
}

}  // namespace

void EchoInit() {
  if (!gMsg.lEchoBox) return;
  dos::ScreenBatch batch;
  gMsg.bOldX = static_cast<std::uint8_t>(dos::WhereX());
  gMsg.bOldY = static_cast<std::uint8_t>(dos::WhereY());
  dos::ClrScr();
  const std::string* lines = BoxLines();
  for (int row = 0; row <= 12; ++row) {
    for (std::size_t i = 0; i < kBoxWidth; ++i) {
      dos::WriteScreenCell(gMsg.bX + static_cast<int>(i), gMsg.bY + row,
                           dos::Cell{static_cast<std::uint8_t>(lines[row][i]), dos::TextAttr()});
    }
  }
  dos::GotoXY(gMsg.bOldX, gMsg.bOldY);
  gMsg.lEchoInit = true;
}

void EchoOut(std::uint8_t bRow, std::uint8_t bField, std::uint8_t bMode, std::string_view s) {
  if (!gMsg.lEchoBox || bField >= std::size(kFields)) return;
  dos::ScreenBatch batch;
  const FieldColumns& f = kFields[bField];
  dos::GotoXY(gMsg.bX + f.bFirst, gMsg.bY + bRow);
  if (bMode == 0) {
    // Both ends are included: field 3, from 38 to 43, needs 6 blanks.
    dos::ScreenWrite(std::string(f.bLast - f.bFirst + 1u, ' '));
  } else {
    dos::ScreenWrite(s);
  }
  dos::GotoXY(gMsg.bOldX, gMsg.bOldY);
}

// clang-format off
void EchoRezim(std::string_view s) { Set(kRowRezim, 0, s); }
void EchoExeFile1(std::string_view s) { Set(kRowExeFile, 1, s); }
void EchoExeFile2(std::string_view s) { Set(kRowExeFile, 2, s); }
void EchoExeFile3(std::string_view s) { Set(kRowExeFile, 3, s); }
void EchoExeFile4(std::int32_t liVal) { Set(kRowExeFile, 4, zaklad::ValToStrD(liVal)); }
void EchoReloFile1(std::string_view s) { Set(kRowReloFile, 1, s); }
void EchoReloFile2(std::string_view s) { Set(kRowReloFile, 2, s); }
void EchoReloFile3(std::string_view s) { Set(kRowReloFile, 3, s); }
void EchoReloFile4(std::int32_t liVal) { Set(kRowReloFile, 4, zaklad::ValToStrD(liVal)); }
void EchoOutFile1(std::string_view s) { Set(kRowOutFile, 1, s); }
void EchoOutFile2(std::string_view s) { Set(kRowOutFile, 2, s); }
void EchoOutFile3(std::string_view s) { Set(kRowOutFile, 3, s); }
void EchoLs2File1(std::string_view s) { Set(kRowLs2File, 1, s); }
void EchoLs2File2(std::string_view s) { Set(kRowLs2File, 2, s); }
void EchoSegment0(std::string_view s) { Set(kRowSegment, 0, s); }
// The count is read here, so it must be raised before the call, as Route does.
void EchoWarning1() { Set(kRowWarning, 1, zaklad::ValToStrD(gMsg.wCountWarning)); }
void EchoError1() { Set(kRowError, 1, zaklad::ValToStrD(gMsg.wCountError)); }
// clang-format on

bool fEchoShown() {
  return gMsg.lEchoBox && dos::ScreenOnTerminal();
}

void EchoCursorToEnd() {
  // The window's bottom row as a zero-based index, taken as the 1-based row.
  dos::GotoXY(1, dos::CurrentWindow().bottom - 1);
}

void EchoCopyToStdout(std::string_view s, bool lNewLine) {
  // With the box off, Route writes the message to the console itself, and a copy here would double
  // it.
  if (gMsg.lEchoBox && !dos::ScreenOnTerminal())
    dos::ConsoleWriteStdout(zaklad::ConsoleText(s, lNewLine));
}

}  // namespace control
