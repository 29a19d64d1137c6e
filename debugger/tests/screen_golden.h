// Whole-screen golden tests: the 80 x 25 cells as text and attribute runs,
// and the cursor, compared with debugger/tests/testdata/screens/<name>.screen. Keys
// come from a script; a recorder takes the screen each time the program
// waits for a key, as the user would see it then.
//
// KORVET_UPDATE_SCREENS=1 writes missing or differing expectations instead
// of failing; a written file is to be read through before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"

namespace pelikan::testing {

// The keys as a script gives them (dos::ScopedKeyScript).
inline const std::string kUp = dos::ExtendedKey(dos::kScanUp);
inline const std::string kDown = dos::ExtendedKey(dos::kScanDown);
inline const std::string kLeft = dos::ExtendedKey(dos::kScanLeft);
inline const std::string kRight = dos::ExtendedKey(dos::kScanRight);
inline const std::string kHome = dos::ExtendedKey(dos::kScanHome);
inline const std::string kEnd = dos::ExtendedKey(dos::kScanEnd);
inline const std::string kPgUp = dos::ExtendedKey(dos::kScanPgUp);
inline const std::string kPgDn = dos::ExtendedKey(dos::kScanPgDn);
inline const std::string kDel = dos::ExtendedKey(dos::kScanDel);
inline const std::string kF1 = dos::ExtendedKey(dos::kScanF1);
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";

inline std::string ScreenDump() {
  const dos::TextScreen& s = dos::ActiveScreen();
  std::ostringstream out;
  out << s.Text() << "--\n"
      << s.Attributes() << "--\ncursor " << s.CursorCol() << "," << s.CursorRow()
      << (s.CursorType().Hidden() ? " hidden" : " shown") << "\n";
  return out.str();
}

// The first line where two dumps differ, for a readable failure.
inline std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "no difference";
    if (!ha || !hb || la != lb) {
      return "line " + std::to_string(n) + ":\n  want: " + (ha ? la : "<end>") +
             "\n  got:  " + (hb ? lb : "<end>");
    }
  }
}

inline void ExpectScreen(const std::string& dump, const std::string& name) {
  const std::string path = std::string(KORVET_SCREENS_DIR) + "/" + name + ".screen";
  std::ifstream in(path, std::ios::binary);
  const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (want == dump) return;
  const char* update = std::getenv("KORVET_UPDATE_SCREENS");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << dump;
    return;
  }
  ADD_FAILURE() << "screen " << name << " differs from " << path << ", "
                << FirstDifference(want, dump) << "\nwhole screen:\n"
                << dump;
}

// The screens at each key wait, in order.
inline std::vector<std::string>& Shots() {
  static std::vector<std::string> shots;
  return shots;
}
inline void RecordShot() {
  Shots().push_back(ScreenDump());
}
// Takes the screen at each key wait while it lives; Shots() holds them,
// emptied when it starts.
class ShotRecorder {
 public:
  ShotRecorder() { Shots().clear(); }

 private:
  dos::ScopedKeyWaitHook hook_{RecordShot};
};

}  // namespace pelikan::testing
