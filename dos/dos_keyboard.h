// The keyboard of the run-time library: KeyPressed without waiting, ReadKey
// waiting for a key. An ordinary key reads as its code page 437 character;
// an extended key as 0, then its DOS scan code on the next ReadKey.
//
// Keys come from the terminal on standard input: its byte sequences (xterm,
// tmux and screen, rxvt and PuTTY, the Linux console) are decoded by one
// table, and typed UTF-8 becomes CP437. Standard input that is a pipe or a
// file is decoded the same way, so a script of keys can be fed to a program;
// when it runs out while a key is awaited, the program ends with exit code 1
// and a line on standard error instead of waiting for ever. Tests script the
// keys instead (ScopedKeyScript); the terminal is then never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dos {

// DOS codes of the ordinary keys the programs look for.
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;

// Scan codes of the extended keys (the code after the 0).
enum ScanCode : std::uint8_t {
  kScanCtrl2 = 3,  // Ctrl+2 / Ctrl+@: the NUL character
  kScanShiftTab = 15,
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF5 = 63,
  kScanF6 = 64,
  kScanF7 = 65,
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanShiftF1 = 84,  // .. Shift+F10 = 93
  kScanCtrlF1 = 94,   // .. Ctrl+F10 = 103
  kScanAltF1 = 104,   // .. Alt+F10 = 113
  kScanCtrlLeft = 115,
  kScanCtrlRight = 116,
  kScanCtrlEnd = 117,
  kScanCtrlPgDn = 118,
  kScanCtrlHome = 119,
  kScanAlt1 = 120,  // .. Alt+0 = 129
  kScanCtrlPgUp = 132,
  kScanF11 = 133,
  kScanF12 = 134,
};

// True when a key is waiting (the screen is drawn first). Does not wait.
bool KeyPressed();
// The next code, waiting for a key if none is there.
std::uint8_t ReadKey();
// True when no key can come any more (a script or a pipe that ran dry):
// a loop that polls KeyPressed then calls ReadKey, which ends the program as
// a dry pipe does, instead of waiting for ever.
bool KeyInputEnded();

// The codes of an extended key: 0 and the scan code.
std::string ExtendedKey(std::uint8_t scan);

// While one lives, keys come from a script and the terminal is never read;
// reading past the end of the script ends the program as a dry pipe does.
// The keyboard before (the terminal, or an outer script with what it still
// holds) comes back when it ends. The calls act on the script of the
// innermost guard.
struct KeyboardState;
class ScopedKeyScript {
 public:
  // The script begins with the given DOS codes.
  explicit ScopedKeyScript(std::string_view dosCodes = {});
  ~ScopedKeyScript();
  ScopedKeyScript(const ScopedKeyScript&) = delete;
  ScopedKeyScript& operator=(const ScopedKeyScript&) = delete;

  // Queues DOS codes after those already there.
  void Add(std::string_view dosCodes);
  // The same with the bytes a terminal would send ("\x1b[A" for Up).
  void AddTerminalBytes(std::string_view bytes);
  // Codes the script still holds.
  std::size_t Left() const;
  // Drops what is queued.
  void Clear();

 private:
  std::unique_ptr<KeyboardState> previous_;
};

// Tests: while one lives, `hook` is called each time ReadKey is about to
// take a key, with the screen as the user sees it while the program waits.
// The hook before (or none) comes back when it ends.
class ScopedKeyWaitHook {
 public:
  explicit ScopedKeyWaitHook(void (*hook)());
  ~ScopedKeyWaitHook();
  ScopedKeyWaitHook(const ScopedKeyWaitHook&) = delete;
  ScopedKeyWaitHook& operator=(const ScopedKeyWaitHook&) = delete;

 private:
  void (*previous_)();
};

// The key at the front of a terminal's bytes.
struct TerminalKey {
  std::size_t length = 0;  // bytes it takes; 0: a sequence has begun, more must come
  std::string codes;       // its DOS codes; empty for a sequence that is no key
};
// `final`: nothing more is coming for now, so a sequence that has begun is
// taken as far as it goes (a lone ESC is the Esc key).
TerminalKey DecodeTerminalKey(std::string_view bytes, bool final);

}  // namespace dos
