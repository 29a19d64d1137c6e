/*
 * Tests the listing window and the line index beneath it, against files written into a temporary
 * directory and a headless screen. Each window test writes its listing first, lets ShowListing
 * index and draw it, and then drives the cursor with MoveListingCursor. Results are checked on two
 * sides: in the fields of Listing, and in the line numbers, text and attributes read back from the
 * active screen. The two sides can differ, since ListingTop may run past the last line while the
 * window still shows a full page.
 */
#include "debugger/listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debugger/menu.h"
#include "debugger/pelikan.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/tests/golden_files.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::FirstDifferentLine;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// A check listing of n lines in KALORA's form; every third line carries
// trace code (marker D), the others are comments.
std::string MakeListing(int n) {
  std::string text;
  char buf[64];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "%4d %s\tLDR\tX%d\r\n", i, i % 3 == 0 ? "D    " : "C    ", i);
    text += buf;
  }
  return text;
}

// The line number shown in a window row (columns 1..4).
int RowLine(int row) {
  // A blank row comes back as a bare line end. It gives 0, which no listing line uses, because
  // std::stoi throws on text without digits. For "  10" it skips the blanks first.
  std::string text = dos::ActiveScreen().Text(1, row, 4, row);
  return text.empty() || text == "\n" ? 0 : std::stoi(text);
}

// Holds one listing, its breakpoints and a screen for each window test. SetUp only names the file,
// so a test can write its own contents before the first ShowListing.
class ListingWindow : public ::testing::Test {
 protected:
  void SetUp() override { l.sName = "T.LS1"; }
  void Open(int lines) {
    // The host file is in lower case and l.sName in upper case, so these tests also rely on names
    // being matched without regard to case.
    WriteHostFile("t.ls1", MakeListing(lines));
    ShowListing(l, 1, breaks);
  }
  // First and last line numbers shown in the window.
  std::pair<int, int> Shown() const {
    return {RowLine(kListingFirstRow), RowLine(kListingLastRow)};
  }

  TempDir dir;
  Listing l;
  // Ten breakpoint slots, each holding a line number; 0 marks a free slot, as lines count from 1.
  std::vector<std::uint16_t> breaks = std::vector<std::uint16_t>(10, 0);
  dos::ScopedHeadlessScreen screen_;
};

TEST_F(ListingWindow, PagesDownAndUpThroughThirtyLines) {
  Open(30);
  EXPECT_EQ(Shown(), (std::pair{1, 21}));
  EXPECT_EQ(l.wLineCount, 30);

  // ListingTop grows by 21 a page while the window keeps the last 21 lines.
  MoveListingCursor(l, ListingMove::kPageDown, breaks);
  EXPECT_EQ(l.ListingTop, 22);
  EXPECT_EQ(Shown(), (std::pair{10, 30}));
  MoveListingCursor(l, ListingMove::kPageDown, breaks);
  EXPECT_EQ(l.ListingTop, 43);
  EXPECT_EQ(Shown(), (std::pair{10, 30}));
  EXPECT_EQ(l.bCursorRow, kListingFirstRow);

  // Paging back retraces the stored tops, 43 to 22 to 1, so the first page up changes ListingTop
  // but not the lines shown.
  MoveListingCursor(l, ListingMove::kPageUp, breaks);
  EXPECT_EQ(l.ListingTop, 22);
  EXPECT_EQ(Shown(), (std::pair{10, 30}));
  MoveListingCursor(l, ListingMove::kPageUp, breaks);
  EXPECT_EQ(l.ListingTop, 1);
  EXPECT_EQ(Shown(), (std::pair{1, 21}));
  EXPECT_EQ(l.bCursorRow, kListingLastRow);
}

TEST_F(ListingWindow, PageUpFromTopFiveShowsLineOneWithTheCursorAtTheBottom) {
  Open(100);
  ShowListing(l, 5, breaks);
  EXPECT_EQ(Shown(), (std::pair{5, 25}));
  // A full page back would give 5 - 21 = -16, so the top stops at 1.
  MoveListingCursor(l, ListingMove::kPageUp, breaks);
  EXPECT_EQ(l.ListingTop, 1);
  EXPECT_EQ(Shown(), (std::pair{1, 21}));
  EXPECT_EQ(l.bCursorRow, kListingLastRow);
  EXPECT_EQ(dos::ActiveScreen().CursorRow(), kListingLastRow);
}

TEST_F(ListingWindow, PageDownAtTheFixedLastLine) {
  Open(100);
  // The top stops at a limit taken from the constant LastLine, not from the 100 lines of the file.
  // The window still shows the file's last page, from 100 - 21 + 1 = 80.
  ShowListing(l, 9980, breaks);
  MoveListingCursor(l, ListingMove::kPageDown, breaks);
  EXPECT_EQ(l.ListingTop, LastLine - kListingRows);
  EXPECT_EQ(l.bCursorRow, kListingFirstRow);
  EXPECT_EQ(Shown(), (std::pair{80, 100}));
}

TEST_F(ListingWindow, CursorMovesAndScrollsAtTheEdges) {
  Open(100);
  MoveListingCursor(l, ListingMove::kUp, breaks);  // row 3, top 1: nothing
  EXPECT_EQ(l.bCursorRow, kListingFirstRow);
  EXPECT_EQ(l.ListingTop, 1);
  // Twenty steps take the cursor from row 3 to row 23 without scrolling. The next step keeps the
  // row and moves the window by one line; the way back up mirrors this.
  for (int i = 0; i < 20; ++i) MoveListingCursor(l, ListingMove::kDown, breaks);
  EXPECT_EQ(l.bCursorRow, kListingLastRow);
  EXPECT_EQ(l.ListingTop, 1);
  MoveListingCursor(l, ListingMove::kDown, breaks);
  EXPECT_EQ(l.bCursorRow, kListingLastRow);
  EXPECT_EQ(Shown(), (std::pair{2, 22}));
  for (int i = 0; i < 20; ++i) MoveListingCursor(l, ListingMove::kUp, breaks);
  MoveListingCursor(l, ListingMove::kUp, breaks);
  EXPECT_EQ(l.bCursorRow, kListingFirstRow);
  EXPECT_EQ(Shown(), (std::pair{1, 21}));

  MoveListingCursor(l, ListingMove::kLeft, breaks);
  EXPECT_EQ(l.bCursorCol, 1);
  for (int i = 0; i < 100; ++i) MoveListingCursor(l, ListingMove::kRight, breaks);
  EXPECT_EQ(l.bCursorCol, kListingCols);
  EXPECT_EQ(dos::ActiveScreen().CursorCol(), kListingCols);
}

TEST_F(ListingWindow, CursorLineIsReadFromTheScreenAfterClamping) {
  Open(30);
  MoveListingCursor(l, ListingMove::kPageDown, breaks);  // top 22, window 10..30
  for (int down : {0, 2}) {
    SCOPED_TRACE(down);
    l.bCursorRow = kListingFirstRow + down;
    l.bCursorCol = 17;
    CursorLine c = ReadCursorLine(l);
    EXPECT_EQ(c.wLine, 10 + down);       // not ListingTop + row
    EXPECT_EQ(c.lStoppable, down == 2);  // line 12 has the D
    EXPECT_EQ(l.bCursorCol, 1);
    EXPECT_EQ(dos::ActiveScreen().CursorCol(), 1);
  }
}

TEST_F(ListingWindow, RowsCellsAndBreakpointLines) {
  Open(30);
  breaks[4] = 12;
  breaks[7] = 40;  // beyond the listing: no row
  ShowListing(l, 1, breaks);
  const dos::TextScreen& s = dos::ActiveScreen();
  // Tabs go to the next multiple of eight; 79 columns, column 80 untouched.
  EXPECT_EQ(s.Text(1, 5, 80, 5, true),
            std::string("   3 D          LDR     X3") + std::string(53, ' ') + " \n");
  // "70*79" stands for a run of 79 cells with attribute 70. A breakpoint changes the whole width
  // of its row, not just the text.
  EXPECT_EQ(s.Attributes(1, 3, 80, 3), "70*79 07*1\n");
  EXPECT_EQ(s.Attributes(1, 14, 79, 14), "0F*79\n");  // line 12
  EXPECT_EQ(s.Attributes(1, 13, 79, 13), "70*79\n");
}

TEST_F(ListingWindow, ShortListingShowsFromLineOneAndBlanksTheRest) {
  WriteHostFile("t.ls1", "   1 C    a\r\n   2 D    b");  // no line end at the end
  ShowListing(l, 7, breaks);
  EXPECT_EQ(l.ListingTop, 7);
  EXPECT_EQ(l.wLineCount, 2);
  const dos::TextScreen& s = dos::ActiveScreen();
  EXPECT_EQ(s.Text(1, 3, 79, 5), "   1 C    a\n   2 D    b\n\n");
  EXPECT_EQ(s.Attributes(1, 23, 79, 23), "70*79\n");
}

// The example's check listing through the window: the rows 3..23 (text and
// attributes) after each step, breakpoints on lines 71 and 139.
TEST(ListingGolden, ExampleListing) {
  namespace fs = std::filesystem;
  // The path is made absolute before TempDir exists, so the later reads do not depend on the
  // working directory at that time.
  const fs::path data = fs::absolute(fs::path("tests") / "testdata");
  const std::string want = ReadHostFile(data / "listing_soustruh.film");
  TempDir dir;
  WriteHostFile("SOUSTRUH.LS1", ReadHostFile(data / "startup" / "soustruh" / "SOUSTRUH.LS1"));
  dos::ScopedHeadlessScreen screen;
  Listing l;
  l.sName = "SOUSTRUH.LS1";
  std::vector<std::uint16_t> breaks = {71, 0, 139, 0, 0, 0, 0, 0, 0, 0};
  std::string film;
  // Adds one step to the film. Column 80 is included, so anything drawn outside the 79 columns of
  // the window would show as a difference.
  auto take = [&](const std::string& step) {
    const dos::TextScreen& s = dos::ActiveScreen();
    film += "== " + step + ": ListingTop " + std::to_string(l.ListingTop) + ", cursor row " +
            std::to_string(l.bCursorRow) + "\n" + s.Text(1, 3, 80, 23) + s.Attributes(1, 3, 80, 23);
  };
  auto move = [&](ListingMove m, int times) {
    for (int i = 0; i < times; ++i) MoveListingCursor(l, m, breaks);
  };
  ShowListing(l, 1, breaks);
  take("first display");
  // Three pages put the top at 1 + 3 * 21 = 64 with the cursor on row 3. Of the 22 steps down, 20
  // reach row 23 and the last two scroll.
  move(ListingMove::kPageDown, 3);
  move(ListingMove::kDown, 22);
  take("three pages down, 22 rows down");
  move(ListingMove::kPageDown, 20);
  take("twenty pages further: the last lines");
  CursorLine c = ReadCursorLine(l);
  film += "cursor line " + std::to_string(c.wLine) + (c.lStoppable ? " D\n" : "\n");
  move(ListingMove::kPageUp, 1);
  take("one page up");
  EXPECT_EQ(FirstDifferentLine(want, film), "");
  // Saves the film just produced, after the comparison, so setting the variable does not change
  // the result of the test.
  if (std::getenv("KORVET_WRITE_FILM")) WriteHostFile("/tmp/listing_soustruh.film", film);
}

TEST(ListingIndex, LineEndsAndLongLines) {
  TempDir dir;
  std::string longLine(300, 'x');
  // CR LF and a lone LF both end a line, while a CR without LF stays in the text. The line end
  // after the 300 characters opens no sixth line.
  WriteHostFile("a.ls1", "one\r\n\r\ntwo\nthree\rstill\r\n" + longLine + "\r\n");
  Listing l;
  l.sName = "A.LS1";
  ASSERT_EQ(OpenFileList(l), OpenListResult::kOk);
  ASSERT_EQ(l.wLineCount, 5);
  EXPECT_EQ(ListingLineText(l, 1), "one");
  EXPECT_EQ(ListingLineText(l, 2), "");
  EXPECT_EQ(ListingLineText(l, 3), "two");
  EXPECT_EQ(ListingLineText(l, 4), "three\rstill");
  EXPECT_EQ(ListingLineText(l, 5), longLine.substr(0, 255));
  EXPECT_EQ(ListingLineText(l, 5, 79), longLine.substr(0, 79));
  EXPECT_EQ(ListingLineText(l, 6), "");
  EXPECT_EQ(ListingRowText(longLine), longLine.substr(0, 79));

  // The same Listing is opened again under other names, so each open has to replace the former
  // index. An empty file opens well with no lines; a missing one is an error.
  WriteHostFile("e.ls1", "");
  l.sName = "E.LS1";
  ASSERT_EQ(OpenFileList(l), OpenListResult::kOk);
  EXPECT_EQ(l.wLineCount, 0);

  l.sName = "NONE.LS1";
  EXPECT_EQ(OpenFileList(l), OpenListResult::kOpenFailed);
}

TEST(ListingIndex, HundredThousandLinesOpenAtOnceAndTheIndexStopsAtItsLimit) {
  TempDir dir;
  WriteHostFile("big.ls1", MakeListing(100000));
  Listing l;
  l.sName = "BIG.LS1";
  // The clock starts after the file is written, so the two seconds cover indexing, reading and
  // drawing, but not making the listing. This is real time and depends on the machine.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(OpenFileList(l), OpenListResult::kOk);
  EXPECT_EQ(l.wLineCount, MAX_LISTING_LINES);
  EXPECT_EQ(ListingLineText(l, MAX_LISTING_LINES), "9099 D    \tLDR\tX9099");
  EXPECT_EQ(ListingLineText(l, 4711), "4711 C    \tLDR\tX4711");
  dos::ScopedHeadlessScreen screen;
  ShowListing(l, 9000, {});
  EXPECT_EQ(RowLine(kListingLastRow), 9020);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ListingMissing, IsToldAndEndsTheRun) {
  TempDir dir;
  dos::ScopedHeadlessScreen screen;
  Listing l;
  l.sName = "NONE.LS1";
  EXPECT_FALSE(PrepareListing(l));
  EXPECT_EQ(dos::ActiveScreen().Text(1, 1, 80, 2), "Chyba pri otevirani souboru NONE.LS1\n\n");
  ShowListing(l, 1, {});  // draws nothing
  EXPECT_EQ(dos::ActiveScreen().Text(1, 3, 80, 3), "\n");
  // The run ends there with exit code 1, the message standing.
  ResetState();
  ScreenStart();
  g.listing.sName = "NONE.LS1";
  // Three steps down and Enter choose the entry that needs the listing, and the menu returns false
  // instead of asking for another choice.
  dos::ScopedKeyScript keys(dos::ExtendedKey(dos::kScanDown) + dos::ExtendedKey(dos::kScanDown) +
                            dos::ExtendedKey(dos::kScanDown) + "\r");
  EXPECT_FALSE(pMainMenu());
  EXPECT_NE(dos::ActiveScreen().Text().find("Chyba pri otevirani souboru NONE.LS1"),
            std::string::npos);
  // The global state outlives the test, so the file name set above would otherwise carry over to a
  // later test in the same process.
  ResetState();
}

}  // namespace
}  // namespace pelikan
