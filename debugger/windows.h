// PELIKAN's window library: the screen layout and colours, the key lines,
// framed boxes that save and restore what they cover, a vertical menu, a
// one-line editor, the path/name dialog, the file grid and the error boxes.
//
// Principles of operation. Everything is drawn on the DOS layer's text screen
// (dos/dos_screen.h) through its text window, cursor and attribute, and keys
// are read through ReadKeyCode. Positions are 1-based screen columns and
// rows. A widget that covers the screen saves the area first and restores it
// before it returns; SaveArea and RestoreArea nest strictly on each of the
// two stacks (Stack::kMain for the program's dialogs, Stack::kWidget for the
// boxes inside this library). Widgets report nothing themselves except
// PathNameDialog, which shows DOS errors in a box and goes back to its fields.
//
// Screen layout: row 1 the title line (the status line in tracing), rows
// 2..24 the work area, row 25 the key line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "debugger/pelikan.h"
#include "dos/dos_keyboard.h"

namespace pelikan {

// ---- key codes ---------------------------------------------------------------

// What ReadKeyCode gives: an ordinary key as its character, an extended key
// as its scan code plus 128.
inline constexpr std::uint8_t kExtendedKey = 128;
constexpr std::uint8_t Extended(dos::ScanCode scan) {
  return static_cast<std::uint8_t>(kExtendedKey + scan);
}
enum KeyCode : std::uint8_t {
  kCodeBackspace = dos::kKeyBackspace,
  kCodeLineFeed = '\n',
  kCodeEnter = dos::kKeyEnter,
  kCodeEsc = dos::kKeyEsc,
  kCodeSpace = ' ',
  kCodeF1 = Extended(dos::kScanF1),
  kCodeF2 = Extended(dos::kScanF2),
  kCodeF3 = Extended(dos::kScanF3),
  kCodeF4 = Extended(dos::kScanF4),
  kCodeF5 = Extended(dos::kScanF5),
  kCodeF6 = Extended(dos::kScanF6),
  kCodeF7 = Extended(dos::kScanF7),
  kCodeF8 = Extended(dos::kScanF8),
  kCodeF9 = Extended(dos::kScanF9),
  kCodeF10 = Extended(dos::kScanF10),
  kCodeHome = Extended(dos::kScanHome),
  kCodeUp = Extended(dos::kScanUp),
  kCodePgUp = Extended(dos::kScanPgUp),
  kCodeLeft = Extended(dos::kScanLeft),
  kCodeRight = Extended(dos::kScanRight),
  kCodeEnd = Extended(dos::kScanEnd),
  kCodeDown = Extended(dos::kScanDown),
  kCodePgDn = Extended(dos::kScanPgDn),
  kCodeIns = Extended(dos::kScanIns),
  kCodeDel = Extended(dos::kScanDel),
};

// Waits for a key; an extended key arrives as its second code plus 128.
std::uint8_t ReadKeyCode();

// The bottom row of WaitAnyKey: "Stisknete libovolnou klavesu ...".
void ShowAnyKeyLine();

// The live displays: poll, show, until a key waits (at least once, so a key
// typed ahead still shows one reply). The key is left to be read.
template <typename Poll>
void RepeatUntilKey(Poll poll) {
  do {
    poll();
  } while (!dos::KeyPressed() && !dos::KeyInputEnded());
}

// ---- screen ------------------------------------------------------------------

// Colours 0..15 of the attributes the screens use.
inline constexpr std::uint8_t kAttrWhiteOnBlack = dos::MakeAttr(dos::kWhite, dos::kBlack);
inline constexpr std::uint8_t kAttrBlackOnGray = dos::MakeAttr(dos::kBlack, dos::kLightGray);

// Takes the screen size from the text window, chooses the colour scheme from
// the video mode (monochrome in mode 7) and fills the key lines and the menu
// texts.
void ScreenStart();
// The colours of a video mode.
ColorScheme SchemeForMode(int videoMode);

// The title line: "Ladeni INTERFACE KORVET -" and the project name from
// column 28, white on the title background, and the link's mark when it has
// one.
void ShowTitleLine(std::string_view projectName, LinkMark mark);
// The link's mark at the right end of the title line, on the error
// background: " LINKA MLCI " while the line is silent, the communication
// error after ten failed passes; with neither, the title's own cells under
// the mark that stood before. Only those cells change; the cursor stays.
void ShowLinkIndicator(LinkMark mark, LinkMark before);
// The text cut or padded with blanks to width characters.
std::string Padded(std::string_view text, std::size_t width);
// Writes a text at an absolute place in an attribute, cut at the right edge
// of the screen, without moving the cursor or scrolling.
void PutText(int col, int row, std::string_view text, std::uint8_t attr);
// Rows 2..height-1 blank in the work-area colours (black on light grey).
void ClearWorkArea();
// The key line on the bottom row, white on black, with its arrows over
// its dots: down and up over the first two, left and right over the next two.
void ShowKeyLine(KeyLine line);
// The arrows down and up in columns 1 and 2 of the key line (tracing).
void ShowKeyLineCornerArrows();
// The whole screen as the text window.
void FullScreenWindow();

// The video BIOS cursor: scan lines 6..7, or hidden.
void CursorOn();
void CursorOff();
// 440 Hz for 100 ms.
void Beep();

// ---- saved areas -------------------------------------------------------------

// Saves the rectangle's cells and hides the cursor. The text window and the
// cursor's place stay as they were.
void SaveArea(int left, int top, int right, int bottom, Stack stack = Stack::kMain);
// Writes the cells of the last area saved on the stack back, every one of
// them (the bottom-right corner too) and without scrolling, and releases the
// level.
void RestoreArea(Stack stack = Stack::kMain);

// SaveArea for a scope: the area comes back when the guard ends, so saves
// and restores nest as the scopes do.
class AreaGuard {
 public:
  AreaGuard(int left, int top, int right, int bottom, Stack stack = Stack::kMain) : stack_(stack) {
    SaveArea(left, top, right, bottom, stack);
  }
  ~AreaGuard() { RestoreArea(stack_); }
  AreaGuard(const AreaGuard&) = delete;
  AreaGuard& operator=(const AreaGuard&) = delete;

 private:
  Stack stack_;
};
// Levels in use on a stack (tests).
int SavedAreaDepth(Stack stack);

// ---- boxes -------------------------------------------------------------------

// Clears the frame's rectangle widened by one column on each side and draws a
// double-line frame in it; the text window becomes its inside, with the text
// attribute black on the background when it is 15, else white. left 0 and
// top 0 centre the frame.
void DrawFrame(int left, int top, int innerWidth, int innerHeight, std::uint8_t background);

// " CHYBA:" box at row 17, centred, red; waits for a key.
void ErrorBox(std::string_view text);
// A framed one-line box, white on black, at the column (0 = centred) and row
// (0 = row 10); waits for a key.
void MessageBox(int column, int row, std::string_view text);
// "Stisknete libovolnou klavesu ..." on the bottom row, then one key.
void WaitAnyKey();
// The same over a live display: poll() until the key comes.
template <typename Poll>
void WaitAnyKey(Poll poll) {
  ShowAnyKeyLine();
  RepeatUntilKey(poll);
  ReadKeyCode();
}
// The "CHYBA MS DOS" box with the text of the code; waits for a key.
void DosErrorBox(int code);
// The text DosErrorBox shows for a code (empty for codes it has none for).
std::string_view DosErrorText(int code);

// ---- menu ----------------------------------------------------------------------

inline constexpr int kMenuEsc = -1;        // MenuSelect: left with Esc
inline constexpr int kMenuHelpBase = 100;  // MenuSelect: F1 on item i gives i + 100

// A vertical menu of n items in a frame at (x, y) (0 = centred). Returns the
// chosen item 1..n, kMenuEsc, or the item + kMenuHelpBase for F1. The frame
// stays on the screen until the caller restores the area it saved.
int MenuSelect(int x, int y, int n, const std::string* items);

// ---- line editor -----------------------------------------------------------------

// Which characters LineEdit takes.
enum class CharClass {
  kText = 0,     // digits, letters, blank, @ ! # $ % & ' ( ) * - . / : = ? \ _ `
  kLetters = 1,  // letters
  kDigits = 2,   // digits
  kAlnum = 3,    // letters and digits
};

// The keys that may end LineEdit; any other of them beeps.
enum ExitKeys : unsigned {
  kExitUp = 1u << 0,
  kExitDown = 1u << 1,
  kExitLeft = 1u << 2,
  kExitRight = 1u << 3,
  kExitEnter = 1u << 4,
  kExitHome = 1u << 5,
  kExitEnd = 1u << 6,
  kExitPgUp = 1u << 7,
  kExitPgDn = 1u << 8,
  kExitEsc = 1u << 9,
};

// Edits *text at the cursor, white on black, up to maxLen characters of the
// class. Returns the key that ended the input (kCodeEnter, kCodeEsc, kCodeUp,
// ...). With g.lEnterAtOnce set, the first key is taken as Enter without
// waiting and the flag is cleared.
std::uint8_t LineEdit(int maxLen, CharClass cls, unsigned exits, std::string* text);

// ---- files -----------------------------------------------------------------------

enum class DialogMode {
  kSave,  // an existing file only after PREPSAT
  kLoad,  // the file must exist
};

// The " Cesta:" and " Jmeno:" dialog at (x, y) (0 = column 7, row 13) with the
// default path and name. Returns the chosen file's full name, or empty when
// the user left with Esc. Directories chosen or typed are entered; in save
// mode an existing file is overwritten only after PREPSAT. With takeDefaults
// the first pass takes the defaults as if Enter had been pressed (a plain
// name is chosen at once, a mask opens the grid); without, the fields wait.
std::string PathNameDialog(DialogMode mode, int x, int y, std::string path, std::string name,
                           bool takeDefaults = true);

// What the file grid came to.
struct FileChoice {
  enum class Result {
    kChosen,     // sName is the entry under the cursor at Enter
    kEscaped,    // left with Esc: nothing to report
    kNoEntries,  // nothing matched the mask
  };
  Result result = Result::kNoEntries;
  std::string sName;
};

// The grid of the entries of path matching mask, cols x rows cells of 16
// columns at (x, y) (x 0 = centred).
FileChoice FileListBox(int x, int y, int cols, int rows, std::string_view path,
                       std::string_view mask);

}  // namespace pelikan
