#include "dos/dos_terminal.h"

#include <gtest/gtest.h>

namespace dos::terminal {
namespace {

TEST(StyleForAttr, ColoursAndTheMonochromeFallback) {
  // The terminal's colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
  // 5 magenta, 6 cyan, 7 white; +8 bright.
  struct Case {
    std::uint8_t attr;
    int colours;
    TermStyle style;
  } cases[] = {
      {0x07, 16, {7, 0}},
      {0x1F, 16, {15, 4}},              // white on blue: the title line
      {0x4F, 16, {15, 1}},              // white on red: the error box
      {0x70, 16, {0, 7}},               // black on light grey: a selection
      {0x2E, 16, {11, 2}},              // yellow on green
      {0x36, 16, {3, 6}},               // brown on cyan
      {0x81, 16, {4, 0, false, true}},  // blinking blue
      {0x1F, 8, {7, 4, true}},          // bright as bold
      {0x09, 8, {4, 0, true}},
      {0x07, 0, {}},
      {0x0F, 0, {-1, -1, true}},
      {0x70, 0, {-1, -1, false, false, true}},
      {0x78, 0, {-1, -1, true, false, false}},
      {0x01, 0, {-1, -1, false, false, false, true}},
      {0x00, 0, {-1, -1, false, false, false, false, true}},
      {0x77, 0, {-1, -1, false, false, true, false, true}},
      {0x4F, 0, {-1, -1, true}},  // bright text stays text
      {0x47, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyleForAttr(c.attr, c.colours), c.style)
        << std::hex << int(c.attr) << " with " << std::dec << c.colours;
  }
}

TEST(ExitText, KeepsTheRowsDownToTheLastWithText) {
  TextScreen s;
  EXPECT_EQ(ExitText(s, true), "");
  s.GotoXY(10, 2);
  s.Write("\xC9\xCD\xBB  ");
  s.GotoXY(1, 4);
  s.Write("Error messages:    1");
  s.GotoXY(1, 20);  // the cursor below the text adds nothing
  EXPECT_EQ(ExitText(s, true), "\n         ╔═╗\n\nError messages:    1\n");
  EXPECT_EQ(ExitText(s, false), "\n         +=+\n\nError messages:    1\n");
}

TEST(TooSmallMessage, NamesBothSizesInShortLines) {
  const std::string msg = TooSmallMessage(60, 20);
  EXPECT_EQ(msg,
            "The terminal has 60 x 20 characters;\nthis program needs 80 x 25.\n"
            "Enlarge the window to go on,\nor leave with Ctrl+C.\n");
  for (std::size_t from = 0, end; (end = msg.find('\n', from)) != std::string::npos; from = end + 1)
    EXPECT_LE(end - from, 40u);
}

}  // namespace
}  // namespace dos::terminal
