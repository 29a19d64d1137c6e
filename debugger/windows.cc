/*
 * Draws the text screens' common parts (title row, key line, frames, boxes, menus, file grid, path
 * and name dialog) and turns keystrokes into one-byte codes, a line editor and menu choices.
 * ScreenStart has to run first: it fills the shared state g with the screen size, colours and
 * texts that the rest reads. Boxes save the cells under them on one of two stacks, draw a frame,
 * wait for a key and put the cells back, so saves and restores must nest. DrawFrame leaves the
 * text window set to the frame's inside, so its callers go back to the full screen with
 * FullScreenWindow. PathNameDialog joins the pieces: it edits two fields with LineEdit, opens the
 * grid for a wildcard name, and loops until a usable path or Esc.
 */
#include "debugger/windows.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_dir.h"
#include "dos/dos_file.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_result.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"

namespace pelikan {

namespace {

// Frame characters of code page 437.
constexpr char kFrameTopLeft = '\xC9';      // ╔
constexpr char kFrameTopRight = '\xBB';     // ╗
constexpr char kFrameBottomLeft = '\xC8';   // ╚
constexpr char kFrameBottomRight = '\xBC';  // ╝
constexpr char kFrameHorizontal = '\xCD';   // ═
constexpr char kFrameVertical = '\xBA';     // ║
// Codes 24 to 27 are arrows in code page 437 but control codes in a text stream (27 is Escape), so
// they are put on the screen as cells and not through ScreenWrite.
constexpr std::uint8_t kArrowUp = 24;
constexpr std::uint8_t kArrowDown = 25;
constexpr std::uint8_t kArrowRight = 26;
constexpr std::uint8_t kArrowLeft = 27;

// clang-format off
// The key lines by index; 5 and 7 are not used.
constexpr std::string_view kKeyLineTexts[MAX_KEY_LINES] = {
    "Vyber: . . ENTER",
    "Vyber: . .,PgUp,PgDn      Oznac/Zrus= INSERT       Konec tvorby plakety= ENTER ",
    "Konec sledovani = ENTER",
    "F2=ListR F3=Plk F4=Brk F5=Skok F6=Mech F7=Nul F8=Krok F9=Run F10=Sig ENTR=Menu ",
    "Vyber: . . ENTER    DEL    BS      Navrat= ESC",
    "",
    "Vyber: . . . .       Zmena bitu = MEZERA           Navrat do listingu=F10 (ESC)",
    "",
    "Vyber: . . . .  ENTER           PgUp  PgDn  Home  End            Navrat: ESC",
    "Vyber: . .                                                       Navrat: ENTER",
};

// MenuSelect answers with the 1-based position in this table, so moving a row changes the number
// its choice returns.
constexpr std::string_view kMenuTexts[MAX_MENU_ITEMS] = {
    " TVORBA  PLAKETY",
    " NACTENI PLAKETY",
    " SLEDOVANI STAVU",
    " TRASOVANI",
    " STAV MECHANISMU",
    " NAPOVEDA",
    " KONEC PROGRAMU",
};

// DosErrorBox's texts by DOS code.
struct DosErrorRow {
  int code;
  std::string_view text;
};
// The leading blanks centre each text in DosErrorBox's frame, which is 32 columns wide inside.
constexpr DosErrorRow kDosErrors[] = {
    {2, "     Soubor nebyl nalezen"},
    {3, "     Cesta nebyla nalezena"},
    {5, "      Znemozneny pristup"},
    {6, "Neplatne vnitrni cislo souboru"},
    {8, "       Nedostatek pameti"},
    {10, "     Nepripustne prostredi"},
    {11, "       Nepripustny format"},
    {12, "      Zadne dalsi soubory"},
};
// clang-format on

AreaStack& StackOf(Stack stack) {
  // Each stack has its own depth and its own count of lost saves, so a box on the widget stack
  // does not disturb the levels of the main one.
  return stack == Stack::kMain ? g.stMain : g.stWidget;
}

}  // namespace

// The result has exactly width bytes: a longer text is cut, a shorter one filled with blanks.
// Callers rely on the filling to wipe what stood in the field before.
std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// Takes screen coordinates, whatever text window is set, and drops what would pass the right edge
// instead of wrapping it. The column is not checked on the left, so it must be 1 or more. The cast
// to an unsigned byte keeps the frame characters above 7Fh from turning negative.
void PutText(int col, int row, std::string_view text, std::uint8_t attr) {
  dos::ScreenBatch batch;  // one drawing for the whole text
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= g.wWidth; ++i)
    dos::WriteScreenCell(col + static_cast<int>(i), row,
                         {static_cast<std::uint8_t>(text[i]), attr});
}

// ---- key codes -----------------------------------------------------------------

std::uint8_t ReadKeyCode() {
  // A first byte of 0 announces an extended key whose scan code follows. Both are read in one
  // call, otherwise the scan code would come back as a keystroke of its own the next time.
  const std::uint8_t c = dos::ReadKey();
  if (c != 0) return c;
  return static_cast<std::uint8_t>(dos::ReadKey() + kExtendedKey);
}

// ---- screen ----------------------------------------------------------------------

ColorScheme SchemeForMode(int videoMode) {
  // Starts from the scheme's default colours and turns four backgrounds black in the monochrome
  // mode; the other fields keep their defaults there.
  ColorScheme s;
  if (videoMode == dos::kVideoModeMono) {
    s.bNameBack = dos::kBlack;
    s.bBitBack = dos::kBlack;
    s.bTitleBack = dos::kBlack;
    s.bDosErrorBack = dos::kBlack;
  }
  return s;
}

void ScreenStart() {
  // The size is taken from the window in force, so the window must still cover the whole screen
  // when ScreenStart is called.
  const dos::TextWindow w = dos::CurrentWindow();
  g.wWidth = w.right - w.left + 1;
  g.wHeight = w.bottom - w.top + 1;
  g.colors = SchemeForMode(dos::VideoMode());
  for (int i = 0; i < MAX_KEY_LINES; ++i) g.KeyLines[i] = Padded(kKeyLineTexts[i], LEN_KEY_LINE);
  for (int i = 0; i < MAX_MENU_ITEMS; ++i) g.asMenuItems[i] = std::string(kMenuTexts[i]);
  g.asOverwriteItems = {" PREPSAT", " ZMENIT"};
}

// Undoes any narrower window left by DrawFrame or ClearWorkArea; positions given to GotoXY count
// from the whole screen again.
void FullScreenWindow() {
  dos::Window(1, 1, g.wWidth, g.wHeight);
}

namespace {

// The title row's text: the title and the project name from column 28.
std::string TitleText(std::string_view projectName) {
  // Index 27 is column 28, the column where ShowTitleLine puts the name. The text is as wide as
  // the screen, so a long project name is cut at the right edge and a part cut out by column
  // matches what is displayed.
  std::string text = Padded("Ladeni INTERFACE KORVET -", static_cast<std::size_t>(g.wWidth));
  for (std::size_t i = 0; i < projectName.size() && 27 + i < text.size(); ++i)
    text[27 + i] = projectName[i];
  return text;
}

// The link's marks at the right end of the title row, the longest first.
constexpr std::string_view kTitleCommError = " Chyba komunikace: PrijemDatZPC() ";

}  // namespace

// The row is drawn afresh, so the mark goes on with kNone as the one before it: there is nothing
// left to clear under it.
void ShowTitleLine(std::string_view projectName, LinkMark mark) {
  const std::uint8_t attr = dos::MakeAttr(g.colors.bTitleText, g.colors.bTitleBack);
  PutText(1, 1, Padded("Ladeni INTERFACE KORVET -", static_cast<std::size_t>(g.wWidth)), attr);
  PutText(28, 1, projectName, attr);
  if (mark != LinkMark::kNone) ShowLinkIndicator(mark, LinkMark::kNone);
}

namespace {

std::string_view MarkText(LinkMark mark) {
  switch (mark) {
    case LinkMark::kSilent:
      return kLinkSilentText;
    case LinkMark::kCommError:
      return kTitleCommError;
    case LinkMark::kNone:
      break;
  }
  return {};
}

}  // namespace

// Marks stand flush right, so their first column follows from their length: the 34 characters of
// kTitleCommError start at column 47 of an 80-column screen (80 - 34 + 1). before must name the
// mark now displayed, because its length decides how many title cells are put back.
void ShowLinkIndicator(LinkMark mark, LinkMark before) {
  if (mark == LinkMark::kNone) {
    // The title's own cells under the mark that stood there.
    const int col = std::max(1, g.wWidth - static_cast<int>(MarkText(before).size()) + 1);
    // Column col is index col - 1 of the title text. With kNone before as well, col is one past
    // the right edge and the substring is empty, so nothing is drawn.
    PutText(col, 1, std::string_view(TitleText(g.cfg[kProjectName])).substr(col - 1),
            dos::MakeAttr(g.colors.bTitleText, g.colors.bTitleBack));
    return;
  }
  // A shorter mark after a longer one: the title comes back under the rest.
  if (MarkText(before).size() > MarkText(mark).size()) ShowLinkIndicator(LinkMark::kNone, before);
  const std::string_view text = MarkText(mark);
  const int col = std::max(1, g.wWidth - static_cast<int>(text.size()) + 1);
  PutText(col, 1, text, dos::MakeAttr(g.colors.bTitleText, g.colors.bDosErrorBack));
}

// The window is narrowed to rows 2 up to the last but one so that ClrScr spares the title and the
// key line. The work colour stays behind as the text attribute.
void ClearWorkArea() {
  dos::Window(1, 2, g.wWidth, g.wHeight - 1);
  dos::SetTextAttr(dos::MakeAttr(dos::kBlack, g.colors.bWorkBack));
  dos::ClrScr();
  FullScreenWindow();
}

void ShowKeyLine(KeyLine keyLine) {
  // The enum's value is the index into g.KeyLines, so the order of KeyLine and that of
  // kKeyLineTexts must agree.
  const std::string& line = g.KeyLines[static_cast<std::size_t>(keyLine)];
  dos::ScreenBatch batch;
  FullScreenWindow();
  dos::SetTextAttr(kAttrWhiteOnBlack);
  dos::GotoXY(1, g.wHeight);
  dos::ScreenWrite(line);
  // The dots mark where the arrows go.
  constexpr struct {
    int col;
    std::uint8_t arrow;
  } kArrows[] = {{8, kArrowDown}, {10, kArrowUp}, {12, kArrowLeft}, {14, kArrowRight}};
  // A dot is replaced only where one stands in columns 8, 10, 12 or 14. "Vyber: . . ENTER" gets
  // the down and up arrows, while "Konec sledovani" has letters there and stays as it is. A new
  // key line with arrows must keep its dots in these columns.
  for (const auto& a : kArrows) {
    if (static_cast<int>(line.size()) >= a.col && line[a.col - 1] == '.')
      dos::WriteScreenCell(a.col, g.wHeight, {a.arrow, kAttrWhiteOnBlack});
  }
}

void ShowKeyLineCornerArrows() {
  dos::ScreenBatch batch;
  dos::WriteScreenCell(1, g.wHeight, {kArrowDown, kAttrWhiteOnBlack});
  dos::WriteScreenCell(2, g.wHeight, {kArrowUp, kAttrWhiteOnBlack});
}

void CursorOn() {
  dos::SetCursorType(dos::kCursorNormal.start, dos::kCursorNormal.end);
}
void CursorOff() {
  dos::SetCursorType(dos::kCursorHidden.start, dos::kCursorHidden.end);
}

// Holds the program for the tenth of a second the tone lasts; keys are not read meanwhile.
void Beep() {
  dos::Sound(440);
  dos::Delay(100);
  dos::NoSound();
}

// ---- saved areas -------------------------------------------------------------------

void SaveArea(int left, int top, int right, int bottom, Stack stack) {
  // Copies the cells row by row onto the stack. The rectangle is first cut to the screen, and the
  // cut corners are stored, so the restore walks the same cells in the same order. The cursor is
  // hidden here and RestoreArea does not show it again; a caller that needs it calls CursorOn.
  AreaStack& st = StackOf(stack);
  CursorOff();
  // A save on a full stack is only counted. RestoreArea uses that count up before it pops
  // anything, so pairs stay matched: after two lost saves the next two restores do nothing and the
  // third brings back the topmost real area.
  if (st.wDepth >= MAX_SAVE_LEVELS) {
    ++st.wLost;
    return;
  }
  SavedArea& a = st.aLevel[st.wDepth++];
  a.left = std::max(left, 1);
  a.top = std::max(top, 1);
  a.right = std::min(right, g.wWidth);
  a.bottom = std::min(bottom, g.wHeight);
  int n = 0;
  for (int r = a.top; r <= a.bottom; ++r)
    for (int c = a.left; c <= a.right; ++c) a.abCells[n++] = dos::ReadScreenCell(c, r);
}

void RestoreArea(Stack stack) {
  AreaStack& st = StackOf(stack);
  if (st.wLost > 0) {
    --st.wLost;
    return;
  }
  // A restore without a save is ignored, which keeps the depth from going below zero.
  if (st.wDepth == 0) return;
  const SavedArea& a = st.aLevel[--st.wDepth];
  dos::ScreenBatch batch;
  int n = 0;
  for (int r = a.top; r <= a.bottom; ++r)
    for (int c = a.left; c <= a.right; ++c) dos::WriteScreenCell(c, r, a.abCells[n++]);
}

int SavedAreaDepth(Stack stack) {
  return StackOf(stack).wDepth;
}

// ---- boxes ---------------------------------------------------------------------------

void DrawFrame(int left, int top, int innerWidth, int innerHeight, std::uint8_t background) {
  // Zero for left or top means centred. On an 80 x 25 screen a 32 x 3 inside gives left = (80 -
  // 33) / 2 = 23 and top = (25 - 4) / 2 = 10, so the frame spans columns 23 to 56 and rows 10 to
  // 14. One blank column is drawn on either side as well, and a saved area has to include both.
  if (left == 0) left = (g.wWidth - (innerWidth + 1)) / 2;
  if (top == 0) top = (g.wHeight - (innerHeight + 1)) / 2;
  const int right = left + innerWidth + 1;
  const int bottom = top + innerHeight + 1;
  const std::uint8_t text = background == dos::kWhite ? dos::kBlack : dos::kWhite;
  const std::uint8_t attr = dos::MakeAttr(text, background);
  dos::ScreenBatch batch;
  for (int r = top; r <= bottom; ++r)
    for (int c = left - 1; c <= right + 1; ++c) dos::WriteScreenCell(c, r, {' ', attr});
  std::string line(static_cast<std::size_t>(innerWidth), kFrameHorizontal);
  PutText(left, top, kFrameTopLeft + line + kFrameTopRight, attr);
  for (int r = top + 1; r < bottom; ++r) {
    PutText(left, r, std::string(1, kFrameVertical), attr);
    PutText(right, r, std::string(1, kFrameVertical), attr);
  }
  PutText(left, bottom, kFrameBottomLeft + line + kFrameBottomRight, attr);
  // The window and the attribute are left set for the caller: DosErrorBox writes straight into the
  // inside, and Box reads the attribute back for its own text.
  dos::Window(std::max(left + 1, 1), std::max(top + 1, 1), std::min(left + innerWidth, g.wWidth),
              std::min(top + innerHeight, g.wHeight));
  dos::SetTextAttr(attr);
}

namespace {

// An error or message box. The text's width is its length, at least 10; a
// text too long for a frame on the screen is cut to what fits, and its
// characters are shown as they are (a control character moves nothing).
void Box(int column, int row, std::string_view text, bool error) {
  // The limit of g.wWidth - 6 leaves room for the blanks and borders round the text: on 80 columns
  // w is at most 74, the frame then runs from column 2 to 79 and its blanks reach 1 and 80.
  int w = std::clamp(static_cast<int>(text.size()), 10, g.wWidth - 6);
  // A box at a given column can only get narrower. Its right border is at column + w + 3, so w is
  // limited to what puts that border on the last screen column.
  if (column != 0) w = std::clamp(g.wWidth - column - 3, 1, w);
  const int c = column != 0 ? column : (g.wWidth - w) / 2 - 1;
  const int height = error ? 3 : 1;
  const int saveBottom = error ? row + 6 : row + height + 1;
  const std::string shown(text.substr(0, static_cast<std::size_t>(w)));
  {
    // The bottom row is not part of this area, yet WaitAnyKey writes its prompt there. A caller
    // that goes on with its screen therefore shows its own key line again after the box.
    AreaGuard saved(c - 1, row, c + w + 4, saveBottom, Stack::kWidget);
    DrawFrame(c, row, w + 2, height, error ? dos::kRed : dos::kBlack);
    const std::uint8_t attr = dos::TextAttr();
    int line = row + 1;
    if (error) {
      PutText(c + 1, line++, " CHYBA:", attr);
      PutText(c + 1, line++, " ------", attr);
    }
    PutText(c + 1, line, " " + shown, attr);
    WaitAnyKey();
  }
  FullScreenWindow();
}

}  // namespace

void ErrorBox(std::string_view text) {
  Box(0, 17, text, /*error=*/true);
}

// Row 0 stands for row 10 and column 0 for a centred box; the text follows the limits in Box.
void MessageBox(int column, int row, std::string_view text) {
  Box(column, row != 0 ? row : 10, text, /*error=*/false);
}

void ShowAnyKeyLine() {
  FullScreenWindow();
  dos::SetTextAttr(kAttrWhiteOnBlack);
  dos::GotoXY(1, g.wHeight);
  dos::ScreenWrite(Padded("Stisknete libovolnou klavesu ...", LEN_KEY_LINE));
}

void WaitAnyKey() {
  ShowAnyKeyLine();
  ReadKeyCode();
}

// A code without a row gives an empty text; DosErrorBox then shows just the number.
std::string_view DosErrorText(int code) {
  for (const DosErrorRow& row : kDosErrors) {
    if (row.code == code) return row.text;
  }
  return {};
}

void DosErrorBox(int code) {
  {
    // Sized for the centred 32 x 3 frame on an 80 x 25 screen, with its side blanks: columns 22 to
    // 57 of rows 10 to 14.
    AreaGuard box(22, 10, 58, 14, Stack::kWidget);
    // The bottom row is saved too, since WaitAnyKey overwrites it. Unlike after Box, the caller's
    // key line comes back by itself. The guards end in reverse order, as the stack needs.
    AreaGuard keyLine(1, g.wHeight, g.wWidth, g.wHeight, Stack::kWidget);
    DrawFrame(0, 0, 32, 3, g.colors.bDosErrorBack);
    dos::ScreenWrite("       CHYBA MS DOS - " + std::to_string(code) + "\r\n");
    dos::ScreenWrite(" ------------------------------\r\n");
    dos::ScreenWrite(DosErrorText(code));
    WaitAnyKey();
  }
  FullScreenWindow();
}

// ---- menu ------------------------------------------------------------------------------

int MenuSelect(int x, int y, int n, const std::string* items) {
  // Returns 1 to n for Enter, kMenuEsc for Esc, and the item's number plus kMenuHelpBase for F1,
  // so the caller can show help on that item and call again. An empty menu counts as left with Esc
  // and draws nothing. The menu stays on the screen afterwards: saving and restoring the area is
  // the caller's part, as AskOverwrite does.
  if (n <= 0) return kMenuEsc;
  int width = 0;
  for (int i = 0; i < n; ++i) width = std::max(width, static_cast<int>(items[i].size()));
  if (x == 0) x = (g.wWidth - width - 1) / 2;
  if (y == 0) y = (g.wHeight - n) / 2;
  DrawFrame(x, y, width + 3, n, dos::kBlack);
  auto drawItem = [&](int i, bool selected) {
    PutText(x + 2, y + 1 + i, Padded(items[i], static_cast<std::size_t>(width)),
            selected ? kAttrBlackOnGray : kAttrWhiteOnBlack);
  };
  for (int i = 0; i < n; ++i) drawItem(i, i == 0);
  int cur = 0;
  int result = 0;
  while (result == 0) {
    const std::uint8_t key = ReadKeyCode();
    int next = cur;
    switch (key) {
      case kCodeDown:
        next = (cur + 1) % n;
        break;
      case kCodeUp:
        // Adding n before taking off 1 keeps the remainder from being negative: from the first of
        // 7 items, (0 + 7 - 1) % 7 goes to the last.
        next = (cur + n - 1) % n;
        break;
      case kCodeEnter:
        result = cur + 1;
        break;
      case kCodeEsc:
        result = kMenuEsc;
        break;
      case kCodeF1:
        result = cur + 1 + kMenuHelpBase;
        break;
      default:
        break;
    }
    // Just the two rows that change are redrawn; other keys leave next equal to cur and touch
    // nothing.
    if (next != cur) {
      drawItem(cur, false);
      drawItem(next, true);
      cur = next;
    }
  }
  FullScreenWindow();
  return result;
}

// ---- line editor -------------------------------------------------------------------------

namespace {

bool IsLetter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

bool InClass(std::uint8_t c, CharClass cls) {
  switch (cls) {
    // The set includes the wildcards, the colon and both slashes, so the name field accepts a mask
    // such as *.PLK. Bytes outside ASCII belong to no class.
    case CharClass::kText:
      return IsLetter(c) || IsDigit(c) ||
             (c != 0 && std::string_view(" @!#$%&'()*-./:=?\\_`").find(static_cast<char>(c)) !=
                            std::string_view::npos);
    case CharClass::kLetters:
      return IsLetter(c);
    case CharClass::kDigits:
      return IsDigit(c);
    case CharClass::kAlnum:
      return IsLetter(c) || IsDigit(c);
  }
  return false;
}

// The flag of an exit key, 0 for keys that are no exit key.
unsigned ExitFlag(std::uint8_t key) {
  switch (key) {
    case kCodeUp:
      return kExitUp;
    case kCodeDown:
      return kExitDown;
    case kCodeLeft:
      return kExitLeft;
    case kCodeRight:
      return kExitRight;
    case kCodeEnter:
    case kCodeLineFeed:
      return kExitEnter;
    case kCodeHome:
      return kExitHome;
    case kCodeEnd:
      return kExitEnd;
    case kCodePgUp:
      return kExitPgUp;
    case kCodePgDn:
      return kExitPgDn;
    case kCodeEsc:
      return kExitEsc;
    default:
      return 0;
  }
}

}  // namespace

std::uint8_t LineEdit(int maxLen, CharClass cls, unsigned exits, std::string* text) {
  // Edits *text in place at the cursor's position and returns the exit key that ended it. There is
  // no moving inside the text: Backspace takes the last character and Del empties the field. Edits
  // are kept on every exit, Esc included, so a caller that wants the old text back must hold a
  // copy.
  const std::size_t max = static_cast<std::size_t>(std::max(maxLen, 0));
  const int startX = dos::WhereX();
  const int startY = dos::WhereY();
  const dos::TextWindow win = dos::CurrentWindow();
  // WhereX and GotoXY count from the window's corner while PutText counts from the screen's, so
  // the start is converted once and both forms are kept.
  const int startCol = win.left + startX - 1;
  const int row = win.top + startY - 1;
  // A text longer than the field (a long host path) is kept whole; the
  // field shows its end.
  auto show = [&](std::size_t oldShown) {
    // A path of 60 characters in a field of 53 is shown from index 7.
    const std::size_t from = text->size() > max ? text->size() - max : 0;
    const std::string visible = text->substr(from);
    // Padding to the length shown last time blanks the characters a deletion leaves behind.
    PutText(startCol, row, Padded(visible, std::max(visible.size(), oldShown)), kAttrWhiteOnBlack);
    dos::GotoXY(std::min(startX + static_cast<int>(visible.size()), win.right - win.left + 1),
                startY);
    return visible.size();
  };
  dos::SetTextAttr(kAttrWhiteOnBlack);
  std::size_t shown = show(0);
  // A one-shot request set by PathNameDialog: the text is displayed and Enter reported without
  // reading a key. It is cleared at once so that the next field waits for the user.
  if (g.lEnterAtOnce) {
    g.lEnterAtOnce = false;
    return kCodeEnter;
  }
  for (;;) {
    const std::uint8_t key = ReadKeyCode();
    if (const unsigned flag = ExitFlag(key)) {
      // Exit keys are looked at before characters, and one the caller did not ask for only beeps.
      // A line feed is reported as Enter, so callers test a single code.
      if (exits & flag) return key == kCodeLineFeed ? std::uint8_t{kCodeEnter} : key;
      Beep();
    } else if (key == kCodeBackspace) {
      if (!text->empty()) text->pop_back();
      shown = show(shown);
    } else if (key == kCodeDel) {
      text->clear();
      shown = show(shown);
    } else if (key < 128 && InClass(key, cls)) {
      // A letter typed over the mask *.* begins a new name instead of being added to the mask.
      if (IsLetter(key) && *text == "*.*") text->clear();
      // A text that was too long from the start can be shortened but not extended: with a limit of
      // 12 and 13 characters, two Backspaces are needed before a new one fits.
      if (text->size() >= max) {
        Beep();
      } else {
        text->push_back(static_cast<char>(key));
        shown = show(shown);
      }
    } else {
      Beep();
    }
  }
}

// ---- files --------------------------------------------------------------------------------

namespace {

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// path + "\" + name, without a doubled separator; an empty path is the
// current directory.
std::string JoinPath(std::string_view path, std::string_view name) {
  if (path.empty()) return std::string(name);
  std::string full(path);
  if (full.back() != '\\' && full.back() != '/') full.push_back('\\');
  return full + std::string(name);
}

struct ListEntry {
  std::string name;  // as on the disk
  bool directory = false;
};

}  // namespace

namespace {

// The entries of path matching mask (every attribute) but ".", in ascending
// byte order.
std::vector<ListEntry> SortedEntries(std::string_view path, std::string_view mask) {
  std::vector<ListEntry> list;
  dos::Finder finder;
  dos::FindEntry e;
  for (int rc = finder.First(JoinPath(path, mask), dos::kAttrAny, &e); rc == dos::kOk;
       rc = finder.Next(&e)) {
    // The entry ".." is kept, which lets the user climb to the parent directory from the grid. A
    // failed search ends the loop like the end of the entries does, so it gives an empty or
    // shorter list and no error.
    if (e.name == ".") continue;
    list.push_back({e.name, (e.attr & dos::kAttrDirectory) != 0});
  }
  std::sort(list.begin(), list.end(),
            [](const ListEntry& a, const ListEntry& b) { return a.name < b.name; });
  return list;
}

// The grid's cells: cols x rows of 16 columns from (x, y), a page of
// entries from `top` (a row's first), the cursor on `cur`.
class FileGrid {
 public:
  // The list is held by reference and must outlive the grid. It must also have an entry, since the
  // cursor starts on the first; FileListBox turns an empty list away before building a grid.
  FileGrid(const std::vector<ListEntry>& list, int x, int y, int cols, int rows)
      : list_(list), x_(x), y_(y), cols_(cols), rows_(rows) {}

  const ListEntry& Current() const { return list_[static_cast<std::size_t>(cur_)]; }

  void Draw() const {
    dos::ScreenBatch batch;
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        // Cells past the last entry are drawn as blanks, which wipes the names of the page shown
        // before.
        const int i = top_ + r * cols_ + c;
        const std::string t = i < Count() ? CellText(i) : std::string(16, ' ');
        PutText(x_ - 1 + 16 * c, y_ + r, t, i == cur_ ? kAttrBlackOnGray : kAttrWhiteOnBlack);
      }
    }
  }

  // Left and right go on over the rows' ends; Up and Down scroll a row at
  // the page's edges; PgUp, PgDn, Home and End move by pages.
  void Move(std::uint8_t key) {
    // Keeps two rules: cur_ stays within 0 to n - 1, and top_ stays a multiple of cols_, so a page
    // starts with a whole row. Each case may move the cursor off the page; the two loops at the
    // end scroll until it is visible again.
    const int n = Count();
    const int page = cols_ * rows_;
    const int lastRow = (n - 1) / cols_;
    // The top of the last full page. With 50 entries in 4 x 9 cells the last row is 12, so maxTop
    // is (12 - 9 + 1) * 4 = 16; a list that fits on one page gives 0.
    const int maxTop = std::max(0, lastRow - rows_ + 1) * cols_;
    switch (key) {
      case kCodeRight:
        if (cur_ + 1 < n) ++cur_;
        break;
      case kCodeLeft:
        if (cur_ > 0) --cur_;
        break;
      case kCodeDown:
        if (cur_ + cols_ < n) {
          cur_ += cols_;
        } else if (cur_ / cols_ < lastRow) {
          cur_ = n - 1;  // the last row is shorter: its last entry
        }
        break;
      case kCodeUp:
        if (cur_ >= cols_) cur_ -= cols_;
        break;
      case kCodePgDn:
        // Page and cursor are limited separately. In the same grid PgDn from the top with the
        // cursor on 3 gives top 16 and cursor 39; a second one leaves the top and puts the cursor
        // on 49.
        top_ = std::min(top_ + page, maxTop);
        cur_ = std::min(cur_ + page, n - 1);
        break;
      case kCodePgUp:
        top_ = std::max(top_ - page, 0);
        cur_ = std::max(cur_ - page, 0);
        break;
      case kCodeHome:
        top_ = 0;
        cur_ = 0;
        break;
      case kCodeEnd:
        top_ = maxTop;
        cur_ = n - 1;
        break;
      default:
        break;
    }
    // The cursor's row is always on the page: scroll by rows to reach it.
    while (cur_ < top_) top_ -= cols_;
    while (cur_ >= top_ + page) top_ += cols_;
  }

 private:
  int Count() const { return static_cast<int>(list_.size()); }

  // File names in lower case, directories as listed, ".." with a "\".
  std::string CellText(int i) const {
    // Works on a copy, so the name handed back by FileListBox keeps its case from the disk. The
    // leading blank leaves 15 characters for the name; a longer one is cut on the screen only.
    const ListEntry& e = list_[static_cast<std::size_t>(i)];
    std::string shown = e.name;
    if (e.name == "..") {
      shown += '\\';
    } else if (!e.directory) {
      for (char& ch : shown)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return Padded(" " + shown, 16);
  }

  const std::vector<ListEntry>& list_;
  int x_, y_, cols_, rows_;
  int top_ = 0;  // the first entry shown
  int cur_ = 0;  // the entry under the cursor
};

}  // namespace

FileChoice FileListBox(int x, int y, int cols, int rows, std::string_view path,
                       std::string_view mask) {
  const std::vector<ListEntry> list = SortedEntries(path, mask);
  if (list.empty() || cols <= 0 || rows <= 0) return {FileChoice::Result::kNoEntries, {}};
  ShowKeyLine(KeyLine::kFileGrid);
  // With 4 columns on an 80-column screen x becomes (80 - 64 + 4) / 2 = 10. The frame then starts
  // at column 7 and, with its blanks, covers 6 to 74, the area NameFromGrid saves. Other grid
  // sizes need another saved area.
  if (x == 0) x = (g.wWidth - 16 * cols + 4) / 2;
  DrawFrame(x - 3, y - 1, 16 * cols + 1, rows, dos::kBlack);
  FullScreenWindow();
  FileGrid grid(list, x, y, cols, rows);
  for (;;) {
    grid.Draw();
    const std::uint8_t key = ReadKeyCode();
    if (key == kCodeEnter) return {FileChoice::Result::kChosen, grid.Current().name};
    if (key == kCodeEsc) return {FileChoice::Result::kEscaped, {}};
    grid.Move(key);
  }
}

namespace {

enum class Field { kPath, kName };

// The overwrite question of the save mode; true for PREPSAT.
bool AskOverwrite() {
  const int right = g.wWidth - 4;
  const int bottom = g.wHeight - 3;
  int choice = 0;
  {
    AreaGuard saved(4, 18, right, bottom, Stack::kWidget);
    dos::Window(4, 18, right, bottom);
    dos::SetTextAttr(kAttrBlackOnGray);
    dos::ClrScr();
    FullScreenWindow();
    constexpr std::string_view kQuestion = "Chcete jej prepsat nebo zmenit jmeno ? ............";
    PutText(6, 19, "Soubor jiz existuje !", kAttrBlackOnGray);
    PutText(6, 20, kQuestion, kAttrBlackOnGray);
    const int lastDot = 6 + static_cast<int>(kQuestion.size()) - 1;
    // The menu's frame takes rows 19 to 22, and on a 25-row screen 22 is also the last row of the
    // saved area.
    choice = MenuSelect(lastDot + 3, 19, 2, g.asOverwriteItems.data());
  }
  ShowKeyLine(KeyLine::kPathName);
  // Every answer but the first item, Esc and F1 included, counts as a refusal, so the existing
  // file is kept.
  return choice == 1;
}

// The two fields, the name active first: Enter in the path field, Up and
// Down switch; Enter in the name field or Esc in either ends. Returns that
// key.
std::uint8_t EditFields(int x, int y, std::string& path, std::string& name) {
  ShowKeyLine(KeyLine::kPathName);
  DrawFrame(x, y, 65, 2, dos::kBlack);
  FullScreenWindow();
  const unsigned exits = kExitUp | kExitDown | kExitEnter | kExitEsc;
  for (Field active = Field::kName;;) {
    PutText(x + 1, y + 1, " Cesta:", active == Field::kPath ? kAttrBlackOnGray : kAttrWhiteOnBlack);
    PutText(x + 1, y + 2, " Jmeno:", active == Field::kName ? kAttrBlackOnGray : kAttrWhiteOnBlack);
    if (active == Field::kName) {
      // While the name is edited no LineEdit shows the path, so its end is drawn here by the same
      // rule. The name needs no such drawing: its field is active first and its text stays on the
      // screen.
      const std::size_t from = path.size() > 53 ? path.size() - 53 : 0;
      PutText(x + 11, y + 1, Padded(path.substr(from), 54), kAttrWhiteOnBlack);
      dos::GotoXY(x + 11, y + 2);
      CursorOn();
      // Twelve characters hold a DOS name: 8, the dot and 3.
      const std::uint8_t key = LineEdit(12, CharClass::kText, exits, &name);
      if (key == kCodeEnter || key == kCodeEsc) return key;
      active = Field::kPath;
    } else {
      dos::GotoXY(x + 11, y + 1);
      CursorOn();
      if (LineEdit(53, CharClass::kText, exits, &path) == kCodeEsc) return kCodeEsc;
      active = Field::kName;
    }
  }
}

// A name chosen in the grid of the entries matching the wildcard name: the
// DOS code of what is wrong with it (kOk when it names an entry), none when
// the grid was left with Esc.
std::optional<int> NameFromGrid(const std::string& path, std::string& name) {
  const FileChoice choice = [&] {
    // The guard lives inside the lambda, so the grid's area is given back before the choice is
    // examined and before an error box can appear.
    AreaGuard saved(6, 13, 74, 23, Stack::kWidget);
    return FileListBox(0, 14, 4, 9, path, name);
  }();
  switch (choice.result) {
    case FileChoice::Result::kEscaped:
      return std::nullopt;
    case FileChoice::Result::kNoEntries:
      return dos::kFileNotFound;
    case FileChoice::Result::kChosen:
      break;
  }
  // Replaces the caller's wildcard by the chosen entry; PathNameDialog keeps the mask apart and
  // puts it back if the choice leads nowhere.
  name = choice.sName;
  const std::string full = JoinPath(path, name);
  return dos::FileExists(full) || dos::DirectoryExists(full) ? dos::kOk : dos::kFileNotFound;
}

// The path can be searched (no entries is fine): kOk, or the DOS code.
int PathError(const std::string& path) {
  dos::Finder finder;
  dos::FindEntry e;
  const int rc = finder.First(JoinPath(path, "*.*"), dos::kAttrAny, &e);
  return rc == dos::kNoMoreFiles || rc == dos::kFileNotFound ? dos::kOk : rc;
}

}  // namespace

std::string PathNameDialog(DialogMode mode, int x, int y, std::string path, std::string name,
                           bool takeDefaults) {
  if (x == 0) x = 7;
  if (y == 0) y = 13;
  // The name is edited in place, so the default is kept apart to be offered again after a change
  // of directory.
  const std::string defaultName = name;
  // The fields are edited with the cursor on; the caller gets it back as it
  // was.
  const dos::CursorShape shape = dos::CursorType();
  auto leave = [&](std::string result) {
    dos::SetCursorType(shape.start, shape.end);
    FullScreenWindow();
    return result;
  };
  // The first pass takes the defaults as if Enter had been pressed.
  g.lEnterAtOnce = takeDefaults;
  // Each round edits the fields, checks the result and either returns or asks again; the ways out
  // are Esc, with an empty string, and an accepted path. Going into a directory changes the
  // program's current directory for good, so a caller that cares saves it first and sets it back,
  // as ChooseListFile does.
  for (;;) {
    if (EditFields(x, y, path, name) == kCodeEsc) {
      g.lEnterAtOnce = false;
      return leave({});
    }
    // The name: from the grid, or as typed (then the path is tried).
    const std::string mask = HasWildcard(name) ? name : std::string();
    std::optional<int> error = mask.empty() ? PathError(path) : NameFromGrid(path, name);
    // An empty optional, from a grid left with Esc, is not equal to kOk: it skips the checks,
    // shows no error box and returns to the fields with the mask.
    if (error == dos::kOk) {
      const std::string full = JoinPath(path, name);
      if (dos::DirectoryExists(full)) {
        // Into the directory, and the dialog again there.
        error = dos::SetCurrentDir(full);
        if (error == dos::kOk) {
          error = dos::GetCurrentDir(&path);
          // Choosing ".." under *.PLK moves to the parent and offers *.PLK again there. A
          // directory typed by name brings back the default name, since the typed one has been
          // used up.
          name = mask.empty() ? defaultName : mask;
          if (error == dos::kOk) continue;
        }
      } else if (mode == DialogMode::kLoad) {
        if (!dos::FileExists(full)) error = dos::kFileNotFound;
      } else if (dos::FileExists(full) && !AskOverwrite()) {
        continue;  // ZMENIT: the fields again, as they are
      }
      if (error == dos::kOk) return leave(full);
    }
    if (error) DosErrorBox(*error);
    // A name taken from the grid gives way to the mask it came from, while a typed name stays in
    // its field to be corrected.
    if (!mask.empty()) name = mask;
  }
}

}  // namespace pelikan
