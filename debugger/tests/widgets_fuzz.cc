// The window library under arbitrary keys. The first byte picks a widget, the
// rest are the DOS codes typed into it; enough Esc keys follow to leave any
// state the keys put it in. Whatever was typed, the widget must end, its
// saved areas must nest (both stacks empty after), the screen under a saved
// area must come back unchanged, and an edited text must keep to its length
// and class.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debugger/pelikan.h"
#include "debugger/windows.h"
#include "dos/dos_dir.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"
#include "dos/tests/fuzz_scratch.h"

namespace {

void MakeFiles() {
  for (const char* name : {"A.PLK", "B.PLK", "OLD.PLK", "x.txt", "SUB/C.PLK", "SUB/DEEP/D.PLK"}) {
    const std::string path(name);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string dir = path.substr(0, slash);
      for (std::size_t p = 0; (p = dir.find('/', p + 1)) != std::string::npos;)
        ::mkdir(dir.substr(0, p).c_str(), 0755);
      ::mkdir(dir.c_str(), 0755);
    }
    std::FILE* f = std::fopen(name, "wb");
    if (f != nullptr) std::fclose(f);
  }
}

std::string Screen() {
  const dos::TextScreen& s = dos::ActiveScreen();
  return s.Text(true) + s.Attributes();
}

bool InClass(char c, pelikan::CharClass cls) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const bool digit = c >= '0' && c <= '9';
  switch (cls) {
    case pelikan::CharClass::kLetters:
      return letter;
    case pelikan::CharClass::kDigits:
      return digit;
    case pelikan::CharClass::kAlnum:
      return letter || digit;
    default:
      return letter || digit ||
             std::string_view(" @!#$%&'()*-./:=?\\_`").find(c) != std::string::npos;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    std::string d = dos::testing::MakeFuzzScratchDir("pelikan_widgets");
    MakeFiles();
    return d;
  }();
  if (size == 0) return 0;
  if (::chdir(dir.c_str()) != 0) std::abort();
  using namespace pelikan;
  dos::ScopedHeadlessScreen screen;
  dos::ScopedVirtualClock clock;
  ResetState();
  ScreenStart();
  ShowTitleLine("FUZZ", LinkMark::kNone);
  ClearWorkArea();
  ShowKeyLine(KeyLine::kMenu);
  const std::string before = Screen();

  const std::uint8_t pick = data[0];
  std::string keys(reinterpret_cast<const char*>(data + 1), size - 1);
  keys += std::string(64, '\x1b');
  dos::ScopedKeyScript script(keys);

  SaveArea(1, 1, 80, 25);
  switch (pick % 5) {
    case 0:
      PathNameDialog(DialogMode::kLoad, 0, 0, "", "*.PLK");
      break;
    case 1:
      PathNameDialog(DialogMode::kSave, 0, 0, "", "OLD.PLK");
      break;
    case 2: {
      const int n = 1 + (pick / 5) % MAX_MENU_ITEMS;
      const int result = MenuSelect(0, 0, n, g.asMenuItems.data());
      if (!(result == kMenuEsc || (result >= 1 && result <= n) ||
            (result > kMenuHelpBase && result <= kMenuHelpBase + n))) {
        std::abort();
      }
      break;
    }
    case 3: {
      const auto cls = static_cast<CharClass>((pick / 5) % 4);
      const std::string start = (pick & 0x80) ? "*.*" : "";
      std::string text = start;
      dos::GotoXY(10, 10);
      LineEdit(12, cls, kExitEsc | kExitEnter | kExitUp, &text);
      if (text.size() > 12) std::abort();
      // What stands behind the part of the first text that is left was
      // typed, and typed text keeps to its class.
      std::size_t kept = 0;
      while (kept < text.size() && kept < start.size() && text[kept] == start[kept]) ++kept;
      for (std::size_t i = kept; i < text.size(); ++i)
        if (!InClass(text[i], cls)) std::abort();
      break;
    }
    default: {
      const FileChoice c = FileListBox(0, 14, 1 + (pick / 5) % 4, 1 + (pick / 20) % 9, "", "*.*");
      if (c.result == FileChoice::Result::kChosen && c.sName.empty()) std::abort();
      break;
    }
  }
  RestoreArea();
  if (SavedAreaDepth(Stack::kMain) != 0 || SavedAreaDepth(Stack::kWidget) != 0) std::abort();
  if (Screen() != before) std::abort();
  return 0;
}
