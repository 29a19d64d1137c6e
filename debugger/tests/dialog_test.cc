// The path/name dialog and the file grid, in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debugger/pelikan.h"
#include "debugger/tests/screen_golden.h"
#include "debugger/windows.h"
#include "dos/dos_dir.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::TempDir;
using dos::testing::WriteHostFile;
using namespace testing;  // the keys, the recorder, the golden screens

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    ScreenStart();
    dos::ClrScr();
    ShowTitleLine("RAV_EVO.", LinkMark::kNone);
    ClearWorkArea();
  }
  // The dialog as the watch lists open it, with its keys; every key must be
  // used and every area restored.
  std::string Dialog(DialogMode mode, std::string path, std::string name, const std::string& keys) {
    keys_.Add(keys);
    std::string result = PathNameDialog(mode, 0, 0, path, name);
    EXPECT_EQ(keys_.Left(), 0u);
    EXPECT_EQ(SavedAreaDepth(Stack::kWidget), 0);
    EXPECT_EQ(dos::CurrentWindow(), (dos::TextWindow{1, 1, 80, 25}));
    return result;
  }
  static std::string Row(int row) { return dos::ActiveScreen().Text(1, row, 80, row); }
  TempDir dir_;
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
  testing::ShotRecorder recorder_;
};

TEST_F(DialogTest, AMaskWithoutFilesReportsCode2AndWaitsInTheFields) {
  WriteHostFile("PROG.PIS", "x");
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "*.PLK", "x" + kEsc), "");
  ASSERT_EQ(Shots().size(), 2u);
  ExpectScreen(Shots()[0], "dialog_no_files");
  ExpectScreen(Shots()[1], "dialog_fields");
}

TEST_F(DialogTest, APlainNameIsTakenAtOnce) {
  // Save mode, no such file: no key is read.
  EXPECT_EQ(Dialog(DialogMode::kSave, "", "NEW.PLK", ""), "NEW.PLK");
  WriteHostFile("OLD.PLK", "x");
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "OLD.PLK", ""), "OLD.PLK");
  EXPECT_TRUE(Shots().empty());
  // Load mode, no such file: code 2, then the fields.
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "NONE.PLK", "x" + kEsc), "");
  ASSERT_EQ(Shots().size(), 2u);
  EXPECT_NE(Shots()[0].find("Soubor nebyl nalezen"), std::string::npos);
}

TEST_F(DialogTest, TheOverwriteQuestion) {
  WriteHostFile("OLD.PLK", "x");
  // PREPSAT takes the name.
  EXPECT_EQ(Dialog(DialogMode::kSave, "", "OLD.PLK", kEnter), "OLD.PLK");
  ExpectScreen(Shots().at(0), "dialog_overwrite");
  // ZMENIT (or Esc) shows the dialog again with the same name, waiting.
  Shots().clear();
  EXPECT_EQ(
      Dialog(DialogMode::kSave, "", "OLD.PLK", kDown + kEnter + "\b\b\b\b\b\b\bNEU.PLK" + kEnter),
      "NEU.PLK");
  // The question, ZMENIT, the fields again, then a wait for each key typed.
  ASSERT_EQ(Shots().size(), 17u);
  ExpectScreen(Shots()[2], "dialog_changed");
  Shots().clear();
  EXPECT_EQ(Dialog(DialogMode::kSave, "", "OLD.PLK", kEsc + kEsc), "");
  EXPECT_NE(Shots().at(1).find("OLD.PLK"), std::string::npos);
}

TEST_F(DialogTest, ThePathFieldAndBadPaths) {
  WriteHostFile("SUB/X.PLK", "x");
  // Not here: code 2; Up to the path, "SUB", Enter back to the name, Enter.
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "X.PLK", "x" + kUp + "SUB" + kEnter + kEnter),
            "SUB\\X.PLK");
  // A path that does not exist: code 3.
  Shots().clear();
  EXPECT_EQ(Dialog(DialogMode::kSave, "NOPE", "A.PLK", "x" + kEsc), "");
  EXPECT_NE(Shots().at(0).find("CHYBA MS DOS - 3"), std::string::npos);
  EXPECT_NE(Shots().at(0).find("Cesta nebyla nalezena"), std::string::npos);
  // Esc in the path field leaves too.
  EXPECT_EQ(Dialog(DialogMode::kSave, "NOPE", "A.PLK", "x" + kDown + kEsc), "");
}

TEST_F(DialogTest, TheFileGrid) {
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.PLK", i);
    WriteHostFile(name, "x");
  }
  WriteHostFile("SUB/Y.PLK", "y");
  WriteHostFile("Lower.plk", "x");
  // 43 entries: "..", F00..F39, Lower.plk, SUB; a page holds 36.
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "*.*",
                   kRight + kDown + kEnd + kLeft + kPgUp + kHome + kPgDn + kEnter),
            "F35.PLK");
  ASSERT_EQ(Shots().size(), 8u);
  ExpectScreen(Shots()[0], "grid_first");
  ExpectScreen(Shots()[3], "grid_end");  // the last page, the cursor on SUB
  for (const auto& [keys, want] : std::initializer_list<std::pair<std::string, std::string>>{
           {kEnter, ".."},
           {kRight + kEnter, "F00.PLK"},
           {kLeft + kEnter, ".."},            // nothing before the first
           {kEnd + kRight + kEnter, "SUB"},   // nothing after the last
           {kEnd + kUp + kEnter, "F37.PLK"},  // one row up
           {kPgDn + kPgDn + kEnter, "SUB"},   // at most the last entry
           {kDown + kDown + kUp + kEnter, "F03.PLK"},
       }) {
    keys_.Add(keys);
    const FileChoice c = FileListBox(0, 14, 4, 9, "", "*.*");
    EXPECT_EQ(c.result, FileChoice::Result::kChosen) << want;
    EXPECT_EQ(c.sName, want);
  }
  keys_.Add(kEsc);
  EXPECT_EQ(FileListBox(0, 14, 4, 9, "", "*.*").result, FileChoice::Result::kEscaped);
  EXPECT_EQ(FileListBox(0, 14, 4, 9, "", "*.XYZ").result, FileChoice::Result::kNoEntries);
}

TEST_F(DialogTest, EscInTheGridIsSilentAndDirectoriesAreEntered) {
  std::filesystem::create_directories("WORK/SUB");
  WriteHostFile("WORK/SUB/Y.PLK", "y");
  ASSERT_EQ(dos::SetCurrentDir("WORK"), 0);
  // Esc in the grid: no error box, the fields wait.
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "*.*", kEsc + kEsc), "");
  EXPECT_EQ(Shots().size(), 2u);
  EXPECT_EQ(Shots()[1].find("CHYBA"), std::string::npos);

  // ".." moves one directory up and shows the dialog again there.
  Shots().clear();
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "*.*", kEnter + kEsc), "");
  std::string cwd;
  dos::GetCurrentDir(&cwd);
  EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::path(dir_.path()));
  ASSERT_EQ(Shots().size(), 2u);
  const std::string fields = Shots()[1];
  EXPECT_NE(fields.find("Cesta:   " + cwd.substr(cwd.size() > 53 ? cwd.size() - 53 : 0)),
            std::string::npos)
      << fields;
  EXPECT_NE(fields.find("Jmeno:   *.*"), std::string::npos) << fields;

  // Into WORK and SUB by the grid, then the file there.
  Shots().clear();
  EXPECT_EQ(Dialog(DialogMode::kLoad, "", "*.*",
                   kRight + kEnter + kEnter + kRight + kEnter + kEnter + kRight + kEnter),
            cwd + "/WORK/SUB\\Y.PLK");
}

}  // namespace
}  // namespace pelikan
