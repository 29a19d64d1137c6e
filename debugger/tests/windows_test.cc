#include "debugger/windows.h"

#include <gtest/gtest.h>

#include "debugger/pelikan.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"

namespace pelikan {
namespace {

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::UseHeadlessScreen();
    dos::UseVirtualClock(true);
    ResetState();
    ScreenStart();
  }
  void TearDown() override {
    dos::UseTerminalKeyboard();
    dos::UseVirtualClock(false);
  }
};

TEST_F(WindowsTest, ReadKeyCodeGivesExtendedKeysPlus128) {
  dos::ScriptKeys(std::string("a") + dos::ExtendedKey(dos::kScanF1) +
                  dos::ExtendedKey(dos::kScanIns));
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), kCodeF1);
  EXPECT_EQ(ReadKeyCode(), kCodeIns);
}

}  // namespace
}  // namespace pelikan
