/*
 * Holds the text buffer's operations and, below them, the one buffer that the whole process
 * shares. The free functions reach it through S(), which opens it on first use; those whose change
 * may need drawing end in Changed(), which flushes unless a ScreenBatch is live. The buffer itself
 * draws nothing: it gathers a bit per touched row and a count of bells, and a flush hands it to
 * the renderer or, without one, throws those marks away. Console output joins the same path
 * through the callback that Attach registers.
 */
#include "dos/dos_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dos/dos_console.h"
#include "dos/dos_cp437.h"
#include "dos/dos_terminal.h"

namespace dos {

// ---------------------------------------------------------------------------
// The buffer.

TextScreen::TextScreen() = default;

void TextScreen::Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || left > right || top > bottom || right > kScreenCols ||
      bottom > kScreenRows) {
    return;
  }
  // Stored 0-based so that the bounds index cells_ directly: Window(1, 1, 80, 25) is kept as {0,
  // 0, 79, 24}.
  win_ = {left - 1, top - 1, right - 1, bottom - 1};
  x_ = win_.left;
  y_ = win_.top;
}

TextWindow TextScreen::GetWindow() const {
  return {win_.left + 1, win_.top + 1, win_.right + 1, win_.bottom + 1};
}

void TextScreen::GotoXY(int x, int y) {
  // With a window whose top-left is column 10, row 5, win_ holds 9 and 4, so GotoXY(3, 2) gives
  // col 11 and row 5, which is column 12, row 6 of the screen.
  int col = win_.left + x - 1;
  int row = win_.top + y - 1;
  if (x < 1 || y < 1 || col > win_.right || row > win_.bottom) return;
  x_ = col;
  y_ = row;
}

void TextScreen::BlankRow(int row, int from, int to) {
  // Blanks carry the current attribute, so clearing also paints the current background.
  for (int c = from; c <= to; ++c) cells_[row][c] = {' ', attr_};
  MarkRow(row);
}

void TextScreen::ClrScr() {
  for (int r = win_.top; r <= win_.bottom; ++r) BlankRow(r, win_.left, win_.right);
  x_ = win_.left;
  y_ = win_.top;
}

void TextScreen::ClrEol() {
  // The cell under the cursor is blanked too, and the cursor stays.
  BlankRow(y_, x_, win_.right);
}

// Rows fromRow..bottom of the window move up by one; the bottom row is blanked.
void TextScreen::ScrollUp(int fromRow) {
  // Just the window's columns move; cells to its left and right keep their place.
  const std::size_t width = static_cast<std::size_t>(win_.right - win_.left + 1);
  // Goes downwards so that each row is copied up before it is overwritten. With fromRow at the
  // bottom nothing is copied and the row is simply blanked.
  for (int r = fromRow; r < win_.bottom; ++r) {
    std::copy_n(&cells_[r + 1][win_.left], width, &cells_[r][win_.left]);
    MarkRow(r);
  }
  BlankRow(win_.bottom, win_.left, win_.right);
}

// Rows fromRow..bottom-1 of the window move down by one; fromRow is blanked.
void TextScreen::ScrollDown(int fromRow) {
  const std::size_t width = static_cast<std::size_t>(win_.right - win_.left + 1);
  // Goes upwards from the bottom, as the other direction would copy the first row over all the
  // rest.
  for (int r = win_.bottom; r > fromRow; --r) {
    std::copy_n(&cells_[r - 1][win_.left], width, &cells_[r][win_.left]);
    MarkRow(r);
  }
  BlankRow(fromRow, win_.left, win_.right);
}

void TextScreen::InsLine() {
  ScrollDown(y_);
}
void TextScreen::DelLine() {
  ScrollUp(y_);
}

void TextScreen::LineFeed() {
  // The column is kept, so text that should start at the left edge needs a CR as well.
  if (y_ < win_.bottom) {
    ++y_;
  } else {
    ScrollUp(win_.top);
  }
}

void TextScreen::Write(std::string_view text) {
  for (char ch : text) {
    // Plain char may be signed; without the cast, codes from 128 up could turn negative.
    const auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case 7:
        RingBell();
        break;
      case 8:
        // Moves only: the character stays, and the cursor stops at the window's left edge.
        if (x_ > win_.left) --x_;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        x_ = win_.left;
        break;
      default:
        cells_[y_][x_] = {c, attr_};
        MarkRow(y_);
        // Wrapping is not put off until the next character, so one written in the window's bottom
        // right corner scrolls the window at once.
        if (++x_ > win_.right) {
          x_ = win_.left;
          LineFeed();
        }
    }
  }
}

void TextScreen::TextColor(std::uint8_t color) {
  // Keeps the background bits and sets blink afresh: from 0x17, colour 14 gives 0x1E and 14 +
  // kBlink gives 0x9E. A plain colour therefore ends blinking.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x0F) | (color > 15 ? kBlink : 0));
}

void TextScreen::TextBackground(std::uint8_t color) {
  // Keeps blink and foreground: background 4 turns 0x07 into 0x47.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 7) << 4));
}

void TextScreen::SetCursorType(std::uint8_t start, std::uint8_t end) {
  shape_ = {start, end};
}

Cell TextScreen::At(int col, int row) const {
  // The default cell is a blank in kNormalAttr, whatever the current attribute is.
  if (col < 1 || row < 1 || col > kScreenCols || row > kScreenRows) return {};
  return cells_[row - 1][col - 1];
}

void TextScreen::Put(int col, int row, Cell cell) {
  if (col < 1 || row < 1 || col > kScreenCols || row > kScreenRows) return;
  cells_[row - 1][col - 1] = cell;
  MarkRow(row - 1);
}

std::string TextScreen::Text(bool keepBlanks) const {
  return Text(1, 1, kScreenCols, kScreenRows, keepBlanks);
}

std::string TextScreen::Text(int left, int top, int right, int bottom, bool keepBlanks) const {
  // Clamped rather than refused. If no column is left after that, each row still gives its '\n'.
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenCols);
  bottom = std::min(bottom, kScreenRows);
  std::string out;
  for (int r = top; r <= bottom; ++r) {
    int last = right;
    if (!keepBlanks) {
      // A zero byte counts as blank here too, and a row of blanks alone shrinks to an empty line.
      while (last >= left && (cells_[r - 1][last - 1].ch == ' ' || cells_[r - 1][last - 1].ch == 0))
        --last;
    }
    for (int c = left; c <= last; ++c) AppendUtf8(Cp437ToUnicode(cells_[r - 1][c - 1].ch), &out);
    out.push_back('\n');
  }
  return out;
}

std::string TextScreen::Attributes() const {
  return Attributes(1, 1, kScreenCols, kScreenRows);
}

std::string TextScreen::Attributes(int left, int top, int right, int bottom) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenCols);
  bottom = std::min(bottom, kScreenRows);
  std::string out;
  for (int r = top; r <= bottom; ++r) {
    // Has no step of its own: the inner loop moves c, and by at least one, as the cell at c
    // matches its own attribute.
    for (int c = left; c <= right;) {
      const std::uint8_t a = cells_[r - 1][c - 1].attr;
      int n = 0;
      while (c <= right && cells_[r - 1][c - 1].attr == a) ++c, ++n;
      if (out.size() > 0 && out.back() != '\n') out.push_back(' ');
      // Five cells of attribute 0x1E come out as "1E*5".
      out.push_back(kHex[a >> 4]);
      out.push_back(kHex[a & 15]);
      out.push_back('*');
      out.append(std::to_string(n));
    }
    out.push_back('\n');
  }
  return out;
}

std::string TextScreen::RowBytes(int row) const {
  std::string out;
  if (row < 1 || row > kScreenRows) return out;
  for (const Cell& cell : cells_[row - 1]) out.push_back(static_cast<char>(cell.ch));
  return out;
}

std::uint32_t TextScreen::TakeChangedRows() {
  // Reading clears the marks, so one caller alone gets each change. A new buffer starts with all
  // 25 bits set, which makes the first draw a full one.
  std::uint32_t rows = changed_;
  changed_ = 0;
  return rows;
}

int TextScreen::TakeBells() {
  // A difference, so that BellCount keeps the full total: 3 rung with 1 taken gives 2.
  int n = bells_ - bellsTaken_;
  bellsTaken_ = bells_;
  return n;
}

// ---------------------------------------------------------------------------
// The screen of the process.

struct ProcessScreen {
  TextScreen screen;                             // the buffer
  std::unique_ptr<terminal::Renderer> renderer;  // null: headless
  int videoMode = kVideoModeColor;               // what VideoMode() reports
  std::uint8_t startAttr = kNormalAttr;          // NormVideo's attribute
  int batchDepth = 0;                            // live ScreenBatch objects
  std::string terminalFailure;                   // why a terminal could not take it
};

namespace {

// Owned here and deleted by CloseScreen; null before first use and after closing.
ProcessScreen* gScreen = nullptr;
bool gExitHookSet = false;

void ConsoleToScreen(std::string_view text) {
  // Console lines end in LF; on the screen that is a new line at the left.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // "ab\ncd" is written as "ab", CR LF, "cd"; the bare LF never reaches the buffer, where it
      // would keep the column.
      gScreen->screen.Write(text.substr(from, i - from));
      gScreen->screen.Write("\r\n");
      from = i + 1;
    }
  }
  gScreen->screen.Write(text.substr(from));
  if (gScreen->batchDepth == 0) ScreenFlush();
}

void AtExit() {
  CloseScreen();
}

// Makes `screen` the screen of the process and gives it the console.
void Attach(ProcessScreen* screen) {
  gScreen = screen;
  if (gScreen == nullptr) {
    SetConsoleScreen(nullptr, true);
    return;
  }
  SetConsoleScreen(ConsoleToScreen, /*alsoStdout=*/gScreen->renderer == nullptr);
}

// Overwrites gScreen without freeing it, so callers come here with gScreen null.
void Install(std::unique_ptr<terminal::Renderer> renderer, int videoMode) {
  auto* screen = new ProcessScreen;
  screen->videoMode = videoMode;
  // The BIOS's cursor of the mode: the monochrome adapter has 14 scan lines.
  if (videoMode == kVideoModeMono) screen->screen.SetCursorType(11, 12);
  screen->renderer = std::move(renderer);
  // Comes after the renderer is in place, because Attach looks at it to decide about standard
  // output.
  Attach(screen);
  if (!gExitHookSet) {
    std::atexit(AtExit);
    gExitHookSet = true;
  }
}

ProcessScreen& Open() {
  if (gScreen == nullptr) {
    int mode = kVideoModeColor;
    std::unique_ptr<terminal::Renderer> renderer;
    std::string failure;
    const char* want = std::getenv("KORVET_SCREEN");
    if (want == nullptr || std::string_view(want) != "headless") {
      renderer = terminal::OpenRenderer(&mode, &failure);
    }
    const char* noColor = std::getenv("NO_COLOR");
    // Applies to a headless screen only; with a renderer the mode is the one OpenRenderer left. An
    // empty NO_COLOR counts as not set.
    if (renderer == nullptr && noColor != nullptr && *noColor != 0) mode = kVideoModeMono;
    Install(std::move(renderer), mode);
    gScreen->terminalFailure = failure;
  }
  return *gScreen;
}

// Every call ends here: the change is drawn unless a batch is open.
void Changed() {
  if (gScreen->batchDepth == 0) ScreenFlush();
}

TextScreen& S() {
  return Open().screen;
}

}  // namespace

void ScreenFlush() {
  if (gScreen == nullptr) return;
  if (gScreen->renderer == nullptr) {
    // Nothing draws, but the changes must not pile up as "to draw".
    gScreen->screen.TakeChangedRows();
    gScreen->screen.TakeBells();
    return;
  }
  gScreen->renderer->Draw(gScreen->screen);
}

ScreenBatch::ScreenBatch() {
  // Opens the screen if need be, since the count lives in it.
  ++Open().batchDepth;
}
ScreenBatch::~ScreenBatch() {
  // The screen may have been replaced meanwhile; its count starts afresh.
  if (gScreen != nullptr && gScreen->batchDepth > 0 && --gScreen->batchDepth == 0) ScreenFlush();
}

ScopedHeadlessScreen::ScopedHeadlessScreen(int videoMode) : previous_(gScreen) {
  // The screen before stays as it is, undrawn, until it comes back.
  Attach(nullptr);
  Install(nullptr, videoMode);
}

ScopedHeadlessScreen::~ScopedHeadlessScreen() {
  // Must come first: Attach only replaces the pointer, and the headless screen would leak.
  CloseScreen();
  Attach(previous_);
}

void CloseScreen() {
  if (gScreen == nullptr) return;
  // The console is detached before the screen goes, as ConsoleToScreen uses gScreen unchecked.
  SetConsoleScreen(nullptr, true);
  if (gScreen->renderer != nullptr) {
    // Draws whatever batchDepth says, so changes held back by a live batch still show.
    gScreen->renderer->Draw(gScreen->screen);
    gScreen->renderer->Close(gScreen->screen);
  }
  delete gScreen;
  gScreen = nullptr;
}

TextScreen& ActiveScreen() {
  return S();
}
bool ScreenOnTerminal() {
  return Open().renderer != nullptr;
}
bool ScreenShowsGraphics() {
  return Open().renderer == nullptr || Open().renderer->Unicode();
}
std::string ScreenTerminalFailure() {
  return Open().terminalFailure;
}
bool ScreenTooSmall() {
  // Asks without opening a screen, unlike its neighbours.
  return gScreen != nullptr && gScreen->renderer != nullptr && gScreen->renderer->TooSmall();
}
int VideoMode() {
  return Open().videoMode;
}

void Window(int left, int top, int right, int bottom) {
  S().Window(left, top, right, bottom);
  Changed();
}
TextWindow CurrentWindow() {
  return S().GetWindow();
}
void GotoXY(int x, int y) {
  S().GotoXY(x, y);
  Changed();
}
int WhereX() {
  return S().WhereX();
}
int WhereY() {
  return S().WhereY();
}
void ClrScr() {
  S().ClrScr();
  Changed();
}
void ClrEol() {
  S().ClrEol();
  Changed();
}
void InsLine() {
  S().InsLine();
  Changed();
}
void DelLine() {
  S().DelLine();
  Changed();
}
void ScreenWrite(std::string_view text) {
  S().Write(text);
  Changed();
}
void ScreenWriteLine(std::string_view text) {
  S().Write(text);
  S().Write("\r\n");
  Changed();
}
std::uint8_t TextAttr() {
  return S().TextAttr();
}
void SetTextAttr(std::uint8_t attr) {
  // Nothing to draw: the attribute affects later writes, not cells already there.
  S().SetTextAttr(attr);
}
void TextColor(std::uint8_t color) {
  S().TextColor(color);
}
void TextBackground(std::uint8_t color) {
  S().TextBackground(color);
}
void NormVideo() {
  S().SetTextAttr(Open().startAttr);
}
void LowVideo() {
  // Clears the intensity bit alone: 0x1E becomes 0x16.
  S().SetTextAttr(S().TextAttr() & 0xF7);
}
void HighVideo() {
  S().SetTextAttr(S().TextAttr() | 0x08);
}

void Bell() {
  S().RingBell();
  Changed();
}

Cell ReadCharAttr() {
  return S().ReadCharAttr();
}
void SetCursorType(std::uint8_t start, std::uint8_t end) {
  S().SetCursorType(start, end);
  Changed();
}
CursorShape CursorType() {
  return S().CursorType();
}

Cell ReadScreenCell(int col, int row) {
  return S().At(col, row);
}
void WriteScreenCell(int col, int row, Cell cell) {
  S().Put(col, row, cell);
  Changed();
}

}  // namespace dos
