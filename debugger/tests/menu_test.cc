// The main menu, the help pages and a whole run of the program.
#include "debugger/menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/tests/screen_golden.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using namespace testing;  // the keys, the recorder, the golden screens

// A small project (configuration, map, source) in a fresh directory, so the
// run gets past its start to the main menu.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& e : std::filesystem::directory_iterator(KORVET_PROJECT_DIR))
      std::filesystem::copy_file(e.path(), e.path().filename());
    ResetState();
  }
  dos::testing::TempDir dir_;
  testing::FakeLine line_;  // no controller on the line, and no host port taken
  dos::ScopedSerialService useLine_{line_};
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
  testing::ShotRecorder recorder_;
};

TEST_F(MenuTest, HelpPagesAre79ColumnsWithTheirHeadings) {
  const std::string_view headings[MAX_HELP_PAGES] = {
      " ******************************  TVORBA PLAKETY  ***************************[1]",
      " ******************************  NACTENI PLAKETY ***************************[2]",
      " **********************************  TRASOVANI   ***************************[3]",
      " ***************************  TRASOVANI - pokracovani **********************[4]",
      " ***************************  TRASOVANI - pokracovani **********************[5]",
  };
  for (int page = 1; page <= MAX_HELP_PAGES; ++page) {
    EXPECT_EQ(HelpPageLine(page, 1), headings[page - 1]) << page;
    // Rows 3..24 of the work area.
    EXPECT_LE(HelpPageLines(page), 22) << page;
    for (int line = 1; line <= HelpPageLines(page); ++line) {
      const std::string_view text = HelpPageLine(page, line);
      EXPECT_LE(text.size(), 79u) << page << ":" << line;
      for (char c : text) EXPECT_TRUE(c >= 32 && c < 127) << page << ":" << line;
    }
  }
  bool second = false, warning = false, keys = false;
  for (int line = 1; line <= HelpPageLines(2); ++line) {
    second |= HelpPageLine(2, line) ==
              " ******************************  SLEDOVANI STAVU ******************************";
  }
  for (int line = 1; line <= HelpPageLines(1); ++line)
    warning |= HelpPageLine(1, line) == " DULEZITE UPOZORNENI:";
  for (int line = 1; line <= HelpPageLines(3); ++line)
    keys |= HelpPageLine(3, line) == " POPIS FUNKCNICH TLACITEK:";
  EXPECT_TRUE(second);
  EXPECT_TRUE(warning);
  EXPECT_TRUE(keys);
}

TEST_F(MenuTest, AWholeRunThroughTheMenuAndTheHelpPages) {
  const std::string keys = kDown + kDown + kEnter + "x" +  // SLEDOVANI STAVU: no watch list yet
                           kEsc + kF1 +                    // nothing
                           kDown + kDown + kDown + kDown + kDown + kEnter +  // NAPOVEDA
                           kDown + kDown + kDown + kDown + kDown + kUp + "q" +
                           kUp            // pages 2 3 4 5 1 5 5 4
                           + kEnter +     // back to the menu
                           kUp + kEnter;  // KONEC PROGRAMU
  keys_.Add(keys);
  EXPECT_EQ(pRunPelikan(), 0);
  EXPECT_EQ(keys_.Left(), 0u);
  ASSERT_EQ(Shots().size(), 23u);
  ExpectScreen(Shots()[0], "main_menu");
  ExpectScreen(Shots()[3], "no_watch_list");
  EXPECT_EQ(Shots()[4], Shots()[0]);  // the menu again, as before
  EXPECT_EQ(Shots()[5], Shots()[0]);  // Esc did nothing
  EXPECT_EQ(Shots()[6], Shots()[0]);  // F1 did nothing
  ExpectScreen(Shots()[12], "help_1");
  ExpectScreen(Shots()[13], "help_2");
  ExpectScreen(Shots()[14], "help_3");
  ExpectScreen(Shots()[15], "help_4");
  ExpectScreen(Shots()[16], "help_5");
  EXPECT_EQ(Shots()[17], Shots()[12]);  // after 5 comes 1
  EXPECT_EQ(Shots()[18], Shots()[16]);  // before 1 comes 5
  EXPECT_EQ(Shots()[19], Shots()[16]);  // another key: the same page
  EXPECT_EQ(Shots()[20], Shots()[15]);
  ExpectScreen(Shots()[21], "menu_after_help");
  ExpectScreen(testing::ScreenDump(), "end_screen");
  EXPECT_EQ(SavedAreaDepth(Stack::kMain), 0);
  EXPECT_EQ(SavedAreaDepth(Stack::kWidget), 0);
}

TEST_F(MenuTest, MonochromeMainMenu) {
  dos::ScopedHeadlessScreen mono(dos::kVideoModeMono);
  keys_.Add(kUp + kEnter);
  EXPECT_EQ(pRunPelikan(), 0);
  ExpectScreen(Shots().at(0), "main_menu_mono");
}

}  // namespace
}  // namespace pelikan
