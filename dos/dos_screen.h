// The text screen: 80 x 25 cells of a code page 437 character and an
// attribute, a cursor with its shape, and the text window of the DOS
// run-time library.
//
// Principles of operation. The cell buffer is the truth. Its operations are
// those of the run-time library's console unit (a text window, the cursor
// relative to it, clearing, writes that wrap and scroll inside the window,
// the current text attribute) and of the video BIOS (read the cell at the
// cursor, set the cursor shape), with their DOS behaviour: a window or a
// position outside the screen or the window is ignored, as there.
//
// A backend shows the buffer. When standard output is a terminal, the
// terminal backend (ncurses) draws what changed at the end of each call; else,
// or when the environment holds KORVET_SCREEN=headless, the screen is
// headless: the buffer only, nothing is drawn anywhere. A terminal without
// colours, or NO_COLOR set, gives the monochrome video mode, headless too.
// A terminal smaller than 80 x 25 shows a message saying so instead of a cut
// screen until it is enlarged. Tests make a fresh
// headless screen with ScopedHeadlessScreen and read it back with the dumps.
//
// The screen of the process opens on first use. From then on console output
// (dos_console.h) is also written at the cursor, as the run-time library
// sends standard output through its console unit. On a terminal the screen
// replaces standard output; a headless screen passes console output on to
// standard output as well, so that logs and pipes lose nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

// The 16 text colours of the PC. A background takes the low three bits; the
// attribute's top bit is blink.
enum Color : std::uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGray = 7,
  kDarkGray = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};
inline constexpr std::uint8_t kBlink = 0x80;
inline constexpr std::uint8_t kNormalAttr = 0x07;  // light grey on black

constexpr std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg) {
  return static_cast<std::uint8_t>(((bg & 7) << 4) | (fg & 0x0F));
}

// Video modes as the run-time library reports them; the terminal backend
// gives the monochrome mode when the terminal has no colours.
inline constexpr int kVideoModeColor = 3;  // 80 x 25 colour text
inline constexpr int kVideoModeMono = 7;   // 80 x 25 monochrome text

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kNormalAttr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A text window: absolute screen columns and rows, 1-based, both ends in.
struct TextWindow {
  int left = 1;
  int top = 1;
  int right = kScreenCols;
  int bottom = kScreenRows;
  friend bool operator==(const TextWindow&, const TextWindow&) = default;
};

// The video BIOS cursor shape: the first and last scan line of the block.
// Bit 5 of the start line hides the cursor.
struct CursorShape {
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool Hidden() const { return (start & 0x20) != 0; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};
inline constexpr CursorShape kCursorNormal{6, 7};
inline constexpr CursorShape kCursorHidden{0x20, 7};

// The buffer and its state. One of these is the screen of the process (the
// free functions below act on it); tests may also use one directly.
class TextScreen {
 public:
  TextScreen();

  // --- the console unit of the run-time library (positions are 1-based;
  //     x, y relative to the window) ---
  // Sets the window and puts the cursor at its top-left; ignored unless
  // 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25.
  void Window(int left, int top, int right, int bottom);
  TextWindow GetWindow() const;
  // Ignored when (x, y) lies outside the window.
  void GotoXY(int x, int y);
  int WhereX() const { return x_ - win_.left + 1; }
  int WhereY() const { return y_ - win_.top + 1; }
  // Blanks in the text attribute; ClrScr also homes the cursor.
  void ClrScr();
  void ClrEol();
  // Insert or delete the cursor's row inside the window.
  void InsLine();
  void DelLine();
  // Writes at the cursor in the text attribute. BEL (7) rings the bell, BS
  // (8) moves left within the row, LF (10) moves down, CR (13) to the left
  // edge; every other byte is a character. Past the right edge the cursor
  // wraps; past the bottom the window scrolls up at once.
  void Write(std::string_view text);

  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }
  // Colours 0..15; a colour above 15 (such as one plus kBlink) sets blink.
  void TextColor(std::uint8_t color);
  void TextBackground(std::uint8_t color);

  // --- the video BIOS ---
  // Function 08h: the character and attribute under the cursor.
  Cell ReadCharAttr() const { return cells_[y_][x_]; }
  // Function 01h.
  void SetCursorType(std::uint8_t start, std::uint8_t end);
  CursorShape CursorType() const { return shape_; }
  // The cursor on the whole screen, 1-based.
  int CursorCol() const { return x_ + 1; }
  int CursorRow() const { return y_ + 1; }

  // --- video memory: absolute cells, 1-based; out-of-screen reads give a
  //     blank and writes are dropped. The cursor stays. ---
  Cell At(int col, int row) const;
  void Put(int col, int row, Cell cell);

  // --- dumps for tests and for what stays on the terminal at the end ---
  // The rows top..bottom of columns left..right as UTF-8 text, a line each
  // ending in '\n', trailing blanks cut unless keepBlanks.
  std::string Text(bool keepBlanks = false) const;
  std::string Text(int left, int top, int right, int bottom, bool keepBlanks = false) const;
  // The attributes of the same rectangle, a line a row of runs written as
  // hex attribute '*' count, e.g. "07*10 70*12 07*58".
  std::string Attributes() const;
  std::string Attributes(int left, int top, int right, int bottom) const;
  // The CP437 bytes of one row (80 of them).
  std::string RowBytes(int row) const;

  // --- what a backend needs to draw changes ---
  void RingBell() { ++bells_; }
  // Bit r-1 set: row r changed since the last TakeChangedRows().
  std::uint32_t TakeChangedRows();
  // The bell rang this many times since the last call.
  int TakeBells();
  int BellCount() const { return bells_; }

 private:
  void LineFeed();
  void ScrollUp(int fromRow);
  void ScrollDown(int fromRow);
  void BlankRow(int row, int from, int to);
  void MarkRow(int row) { changed_ |= 1u << row; }

  Cell cells_[kScreenRows][kScreenCols];                    // the buffer, [row][col], 0-based
  int x_ = 0;                                               // cursor column, 0-based absolute
  int y_ = 0;                                               // cursor row, 0-based absolute
  TextWindow win_{0, 0, kScreenCols - 1, kScreenRows - 1};  // 0-based here
  std::uint8_t attr_ = kNormalAttr;                         // the current text attribute
  CursorShape shape_ = kCursorNormal;                       // as set through the video BIOS
  std::uint32_t changed_ = (1u << kScreenRows) - 1;         // rows to draw
  int bells_ = 0;                                           // bells rung in the screen's life
  int bellsTaken_ = 0;                                      // bells a backend has rung
};

// ---------------------------------------------------------------------------
// The screen of the process, in the style of the run-time library. Each call
// opens the screen if needed and draws what it changed.

void Window(int left, int top, int right, int bottom);
TextWindow CurrentWindow();
void GotoXY(int x, int y);
int WhereX();
int WhereY();
void ClrScr();
void ClrEol();
void InsLine();
void DelLine();
void ScreenWrite(std::string_view text);
// The text followed by CR LF.
void ScreenWriteLine(std::string_view text);
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
void TextColor(std::uint8_t color);
void TextBackground(std::uint8_t color);
// The text attribute of the screen's start, and bit 3 of the foreground off/on.
void NormVideo();
void LowVideo();
void HighVideo();

// The terminal's bell; on a headless screen only counted (BellCount).
void Bell();

// Video BIOS.
Cell ReadCharAttr();
void SetCursorType(std::uint8_t start, std::uint8_t end);
CursorShape CursorType();
int VideoMode();

// Video memory (absolute, 1-based).
Cell ReadScreenCell(int col, int row);
void WriteScreenCell(int col, int row, Cell cell);

// The screen of the process itself, for dumps.
TextScreen& ActiveScreen();
// True when the screen is shown on a terminal.
bool ScreenOnTerminal();
// True unless the terminal shows the page's graphics (blocks, lines) only
// as ASCII stand-ins; a headless screen keeps them.
bool ScreenShowsGraphics();
// Why standard output is a terminal and yet the screen is headless (TERM
// unset, dumb or unknown); empty when the screen is drawn, is asked to be
// headless, or standard output is no terminal.
std::string ScreenTerminalFailure();
// True while the terminal is too small for the screen and shows a message
// in its place (the keyboard drops keys then).
bool ScreenTooSmall();

// Draws what changed now (the calls above do it themselves; this is for the
// end of a ScreenBatch-free stretch, before waiting for something else).
void ScreenFlush();

// While one lives, calls change the buffer only; the last one to end draws.
// For bursts of single-cell calls (saving and restoring areas).
class ScreenBatch {
 public:
  ScreenBatch();
  ~ScreenBatch();
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;
};

// Tests: while one lives, the screen of the process is a fresh headless one
// in the given video mode. The screen before (or none) comes back when it
// ends; the headless one is closed then, and so is any screen opened in its
// place meanwhile.
struct ProcessScreen;
class ScopedHeadlessScreen {
 public:
  explicit ScopedHeadlessScreen(int videoMode = kVideoModeColor);
  ~ScopedHeadlessScreen();
  ScopedHeadlessScreen(const ScopedHeadlessScreen&) = delete;
  ScopedHeadlessScreen& operator=(const ScopedHeadlessScreen&) = delete;

 private:
  ProcessScreen* previous_;
};

// Closes the screen: a terminal is restored and keeps the screen's text.
// Runs by itself at exit; the next call opens a new screen.
void CloseScreen();

}  // namespace dos
