#include "dos/dos_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos_console.h"

namespace dos {
namespace {

// A screen whose every cell shows its use: '.' in attribute 07.
TextScreen Dotted() {
  TextScreen s;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) s.Put(c, r, {'.', kNormalAttr});
  return s;
}

TEST(TextScreen, WindowPositionsAreRelativeAndBadOnesAreIgnored) {
  TextScreen s;
  s.Window(11, 6, 30, 10);
  EXPECT_EQ(s.GetWindow(), (TextWindow{11, 6, 30, 10}));
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 1);
  EXPECT_EQ(s.CursorCol(), 11);
  EXPECT_EQ(s.CursorRow(), 6);

  s.GotoXY(20, 5);
  EXPECT_EQ(s.CursorCol(), 30);
  EXPECT_EQ(s.CursorRow(), 10);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {21, 1}, {1, 6}, {1, 0}}) {
    s.GotoXY(x, y);
    EXPECT_EQ(s.WhereX(), 20) << x << "," << y;
    EXPECT_EQ(s.WhereY(), 5) << x << "," << y;
  }

  for (TextWindow bad :
       {TextWindow{0, 1, 10, 10}, TextWindow{5, 5, 4, 10}, TextWindow{1, 1, 81, 25},
        TextWindow{1, 1, 80, 26}, TextWindow{1, 6, 80, 5}}) {
    s.Window(bad.left, bad.top, bad.right, bad.bottom);
    EXPECT_EQ(s.GetWindow(), (TextWindow{11, 6, 30, 10}));
  }
  s.Window(1, 1, 80, 25);
  EXPECT_EQ(s.GetWindow(), TextWindow{});
}

TEST(TextScreen, WritesWrapAndScrollInsideTheWindowOnly) {
  TextScreen s = Dotted();
  s.Window(3, 2, 7, 4);  // 5 wide, 3 high
  s.ClrScr();
  s.Write("abcdefghijklmnopqrstu");
  EXPECT_EQ(s.Text(1, 1, 9, 5),
            ".........\n"
            "..klmno..\n"
            "..pqrst..\n"
            "..u    ..\n"
            ".........\n");
  // The 15th and the 20th character each filled the window's last cell and
  // scrolled it at once.
  EXPECT_EQ(s.WhereX(), 2);
  EXPECT_EQ(s.WhereY(), 3);
}

TEST(TextScreen, ControlCharacters) {
  TextScreen s;
  s.Window(5, 1, 14, 3);
  s.Write("abc\rX\n");  // CR to the left edge, LF down in the same column
  EXPECT_EQ(s.WhereX(), 2);
  EXPECT_EQ(s.WhereY(), 2);
  s.Write("\b\bY\x07");  // BS stops at the left edge; BEL writes nothing
  EXPECT_EQ(s.Text(5, 1, 14, 2), "Xbc\nY\n");
  EXPECT_EQ(s.BellCount(), 1);
  EXPECT_EQ(s.TakeBells(), 1);
  EXPECT_EQ(s.TakeBells(), 0);
  s.Write("\r\n\r\nZ");  // the second new line scrolls
  EXPECT_EQ(s.Text(5, 1, 14, 3), "Y\n\nZ\n");
  s.Write(std::string("\x01\x1b\x00", 3));  // other control bytes are characters
  EXPECT_EQ(s.RowBytes(3).substr(4, 4), std::string("Z\x01\x1b\x00", 4));
}

// Writing the last cell of the whole screen scrolls it: the reason why a
// program that saves an area touching the bottom-right corner by reading and
// rewriting it cell by cell (through the cursor) must not rewrite that cell,
// and why it may write the others of a rectangle through a window one row
// taller.
TEST(TextScreen, LastCellOfTheScreenScrolls) {
  TextScreen s = Dotted();
  s.GotoXY(80, 25);
  s.Write("X");
  EXPECT_EQ(s.Text(78, 23, 80, 25), "...\n..X\n\n");
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorCol(), 1);

  TextScreen t = Dotted();
  t.Window(10, 5, 12, 6);  // rectangle (10,5)..(12,5) with one spare row
  t.Write("abc");
  EXPECT_EQ(t.Text(9, 4, 13, 6), ".....\n.abc.\n.....\n");
}

// Every cell different from its neighbours, in character and attribute.
void Pattern(TextScreen* s, int l, int t, int r, int b) {
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x)
      s->Put(x, y,
             {static_cast<std::uint8_t>('A' + (x + y) % 26), static_cast<std::uint8_t>(x + y)});
}

// Saving an area the way a debugger's window library does it: through the
// video BIOS read at the cursor and the writes of the run-time library, cell
// by cell; restoring writes the stored cells back with their attributes.
TEST(TextScreen, AreaSavedAndRestoredThroughTheCursor) {
  TextScreen s;
  Pattern(&s, 1, 1, kScreenCols, kScreenRows);
  const std::string before = s.Text() + s.Attributes();

  const int l = 60, t = 20, r = 80, b = 25;  // touches the right and bottom edge
  s.Window(l, t, r, b);
  std::vector<Cell> saved;
  const int cells = (r - l + 1) * (b - t + 1);
  for (int i = 0; i < cells; ++i) {
    Cell c = s.ReadCharAttr();
    saved.push_back(c);
    if (i + 1 == cells) break;  // the last cell would scroll the window
    s.SetTextAttr(c.attr);
    s.Write(std::string(1, static_cast<char>(c.ch)));
  }
  EXPECT_EQ(s.Text() + s.Attributes(), before);

  s.Window(1, 1, 80, 25);
  s.TextBackground(kBlue);
  s.ClrScr();
  s.Window(l, t, r, b);
  for (int i = 0; i + 1 < cells; ++i) {
    s.SetTextAttr(saved[i].attr);
    s.Write(std::string(1, static_cast<char>(saved[i].ch)));
  }
  s.Put(r, b, saved.back());
  TextScreen ref;
  Pattern(&ref, l, t, r, b);
  EXPECT_EQ(s.Text(l, t, r, b) + s.Attributes(l, t, r, b),
            ref.Text(l, t, r, b) + ref.Attributes(l, t, r, b));
  EXPECT_EQ(s.Text(1, 19, 80, 19), "\n");  // nothing spilled out of the window
}

TEST(TextScreen, ClearingUsesTheTextAttribute) {
  TextScreen s = Dotted();
  s.Window(2, 2, 6, 4);
  s.SetTextAttr(MakeAttr(kWhite, kBlue));
  s.ClrScr();
  s.GotoXY(3, 2);
  s.SetTextAttr(MakeAttr(kYellow, kRed));
  s.ClrEol();
  EXPECT_EQ(s.Text(1, 1, 7, 5), ".......\n.     .\n.     .\n.     .\n.......\n");
  EXPECT_EQ(s.Attributes(1, 1, 7, 5),
            "07*7\n"
            "07*1 1F*5 07*1\n"
            "07*1 1F*2 4E*3 07*1\n"
            "07*1 1F*5 07*1\n"
            "07*7\n");
  EXPECT_EQ(s.WhereX(), 3);  // ClrEol leaves the cursor
}

TEST(TextScreen, InsertAndDeleteLinesInsideTheWindow) {
  TextScreen s = Dotted();
  s.Window(2, 1, 4, 4);
  s.ClrScr();
  s.Write("111222333");
  s.GotoXY(2, 2);
  s.InsLine();
  EXPECT_EQ(s.Text(1, 1, 5, 5), ".111.\n.   .\n.222.\n.333.\n.....\n");
  s.GotoXY(1, 1);
  s.DelLine();
  s.DelLine();
  EXPECT_EQ(s.Text(1, 1, 5, 5), ".222.\n.333.\n.   .\n.   .\n.....\n");
}

TEST(TextScreen, Colours) {
  TextScreen s;
  EXPECT_EQ(s.TextAttr(), 0x07);
  s.TextBackground(kRed);
  s.TextColor(kWhite);
  EXPECT_EQ(s.TextAttr(), 0x4F);
  s.TextBackground(kWhite);  // only the low three bits of a background
  EXPECT_EQ(s.TextAttr(), 0x7F);
  s.TextColor(kLightGreen + kBlink);
  EXPECT_EQ(s.TextAttr(), 0xFA);
  s.TextColor(kBlack);
  EXPECT_EQ(s.TextAttr(), 0x70);
  EXPECT_EQ(MakeAttr(kWhite, kBlue), 0x1F);

  s.GotoXY(5, 3);
  s.Write("ok");
  s.GotoXY(6, 3);
  EXPECT_EQ(s.ReadCharAttr(), (Cell{'k', 0x70}));
  EXPECT_EQ(s.At(0, 1), Cell{});  // off-screen reads are blank
}

TEST(TextScreen, CursorShape) {
  TextScreen s;
  EXPECT_EQ(s.CursorType(), kCursorNormal);
  EXPECT_FALSE(s.CursorType().Hidden());
  s.SetCursorType(0x20, 0);
  EXPECT_TRUE(s.CursorType().Hidden());
  s.SetCursorType(0, 7);
  EXPECT_FALSE(s.CursorType().Hidden());
}

TEST(TextScreen, DumpShowsCp437AsUnicode) {
  TextScreen s;
  s.Write("\xC9\xCD\xBB\r\n\xBA\x18\xBA\r\n\xC8\xCD\xBC");
  EXPECT_EQ(s.Text(1, 1, 80, 3), "╔═╗\n║↑║\n╚═╝\n");
  EXPECT_EQ(s.Text(1, 1, 4, 1, true), "╔═╗ \n");
  EXPECT_EQ(s.RowBytes(1).substr(0, 4), "\xC9\xCD\xBB ");
}

TEST(TextScreen, ChangedRowsAreReported) {
  TextScreen s;
  EXPECT_EQ(s.TakeChangedRows(), (1u << 25) - 1);  // a new screen is all to draw
  EXPECT_EQ(s.TakeChangedRows(), 0u);
  s.GotoXY(1, 3);
  s.Write("a");
  s.Put(1, 25, {'b', 7});
  EXPECT_EQ(s.TakeChangedRows(), (1u << 2) | (1u << 24));
}

TEST(ProcessScreen, HeadlessScreenTakesConsoleOutputAndPassesItOn) {
  ScopedHeadlessScreen screen;
  EXPECT_FALSE(ScreenOnTerminal());
  EXPECT_EQ(VideoMode(), kVideoModeColor);
  std::string out;
  {
    ScopedConsoleSink sink(&out);
    GotoXY(1, 24);
    ConsoleWrite("***Fatal*** IO Error File: X.LS2 Write");
    ConsoleWriteLine("");
    ConsoleWriteLine("Error messages:    None");
  }
  EXPECT_EQ(out, "***Fatal*** IO Error File: X.LS2 Write\nError messages:    None\n");
  // The last line end scrolled the screen.
  EXPECT_EQ(ActiveScreen().Text(1, 23, 80, 25),
            "***Fatal*** IO Error File: X.LS2 Write\n"
            "Error messages:    None\n"
            "\n");
  EXPECT_EQ(WhereY(), 25);
}

// An inner screen and sink leave the outer ones as they were: the outer
// screen keeps its cells and takes the console again.
TEST(ProcessScreen, InnerDoublesPutTheOuterOnesBack) {
  ScopedHeadlessScreen outer;
  std::string outerText;
  ScopedConsoleSink outerSink(&outerText);
  ScreenWrite("outer");
  {
    ScopedHeadlessScreen inner(kVideoModeMono);
    std::string innerText;
    ScopedConsoleSink innerSink(&innerText);
    EXPECT_EQ(VideoMode(), kVideoModeMono);
    EXPECT_EQ(ActiveScreen().Text(1, 1, 80, 1), "\n");
    ConsoleWriteLine("inner");
    EXPECT_EQ(innerText, "inner\n");
  }
  EXPECT_EQ(VideoMode(), kVideoModeColor);
  EXPECT_EQ(outerText, "");
  ConsoleWrite(" again");
  EXPECT_EQ(outerText, " again");
  EXPECT_EQ(ActiveScreen().Text(1, 1, 80, 1), "outer again\n");
}

// Without colours the programs choose their monochrome scheme, on a headless
// screen too.
TEST(ProcessScreen, NoColorGivesTheMonochromeMode) {
  CloseScreen();
  ::setenv("KORVET_SCREEN", "headless", 1);
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_EQ(VideoMode(), kVideoModeMono);
  CloseScreen();
  ::setenv("NO_COLOR", "", 1);
  EXPECT_EQ(VideoMode(), kVideoModeColor);
  CloseScreen();
  ::unsetenv("NO_COLOR");
  ::unsetenv("KORVET_SCREEN");
}

TEST(ProcessScreen, RunTimeLibraryCalls) {
  ScopedHeadlessScreen screen(kVideoModeMono);
  EXPECT_EQ(VideoMode(), kVideoModeMono);
  EXPECT_EQ(CursorType(), (CursorShape{11, 12}));
  TextBackground(kBlue);
  TextColor(kWhite);
  Window(10, 5, 20, 6);
  ClrScr();
  ScreenWriteLine("Rezim");
  ScreenWrite("Start");
  EXPECT_EQ(CurrentWindow(), (TextWindow{10, 5, 20, 6}));
  EXPECT_EQ(WhereX(), 6);
  EXPECT_EQ(ReadCharAttr(), (Cell{' ', 0x1F}));
  HighVideo();
  LowVideo();
  EXPECT_EQ(TextAttr(), 0x17);
  NormVideo();
  EXPECT_EQ(TextAttr(), kNormalAttr);
  {
    ScreenBatch batch;
    WriteScreenCell(1, 1, {'#', 0x70});
  }
  EXPECT_EQ(ReadScreenCell(1, 1), (Cell{'#', 0x70}));
  EXPECT_EQ(ActiveScreen().Text(10, 5, 20, 6), "Rezim\nStart\n");
  SetCursorType(0x20, 0);
  EXPECT_TRUE(CursorType().Hidden());
  ScopedHeadlessScreen fresh;
  EXPECT_EQ(ReadScreenCell(1, 1), Cell{});
  EXPECT_EQ(CursorType(), kCursorNormal);
}

}  // namespace
}  // namespace dos
