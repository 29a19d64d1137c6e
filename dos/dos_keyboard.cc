#include "dos/dos_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <utility>

#include "dos/dos_cp437.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/dos_terminal.h"

namespace dos {

namespace {

// ---------------------------------------------------------------------------
// The keys. GREP ORDER KEYS: kKeys has one row per Key, in this order.

// clang-format off
enum Key : std::uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel,
  kBackTab,
  kKeyCount,
};
// clang-format on

// ORDER KEYS: the DOS scan codes of each key alone and with Shift, Ctrl and
// Alt. The grey keys give the same code with Shift; Alt wins over Ctrl, Ctrl
// over Shift, as in the keyboard BIOS.
struct KeyRow {
  std::uint8_t plain, shift, ctrl, alt;
};
// clang-format off
constexpr KeyRow kKeys[kKeyCount] = {
    //  plain shift ctrl alt
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
    {71, 71, 119, 151},    // Home
    {72, 72, 141, 152},    // Up
    {73, 73, 132, 153},    // PgUp
    {75, 75, 115, 155},    // Left
    {77, 77, 116, 157},    // Right
    {79, 79, 117, 159},    // End
    {80, 80, 145, 160},    // Down
    {81, 81, 118, 161},    // PgDn
    {82, 82, 146, 162},    // Ins
    {83, 83, 147, 163},    // Del
    {15, 15, 15, 15},      // Shift+Tab
};
// clang-format on

enum Mod : std::uint8_t { kPlain, kShift, kCtrl, kAlt };

// The bytes terminals send for keys. A row gives an extended key with a
// modifier, or (key kKeyCount) a character. xterm's modified forms
// (ESC [ 1 ; m A, ESC [ n ; m ~) and rxvt's (ESC [ n ^, ESC [ n $) are
// derived from the plain rows by DecodeCsi.
struct SequenceRow {
  std::string_view bytes;
  std::uint8_t key;  // Key, or kKeyCount for a character
  std::uint8_t mod;  // Mod; for a character, the character
};
// clang-format off
constexpr SequenceRow kSequences[] = {
    // xterm, tmux, screen, PuTTY: the cursor keys in both cursor modes
    {"\x1b[A", kUp, kPlain},
    {"\x1b[B", kDown, kPlain},
    {"\x1b[C", kRight, kPlain},
    {"\x1b[D", kLeft, kPlain},
    {"\x1bOA", kUp, kPlain},
    {"\x1bOB", kDown, kPlain},
    {"\x1bOC", kRight, kPlain},
    {"\x1bOD", kLeft, kPlain},
    {"\x1b[H", kHome, kPlain},
    {"\x1b[F", kEnd, kPlain},
    {"\x1bOH", kHome, kPlain},
    {"\x1bOF", kEnd, kPlain},
    // the VT220 editing keys: everyone; Home and End so in tmux, screen, the
    // Linux console and PuTTY
    {"\x1b[1~", kHome, kPlain},
    {"\x1b[2~", kIns, kPlain},
    {"\x1b[3~", kDel, kPlain},
    {"\x1b[4~", kEnd, kPlain},
    {"\x1b[5~", kPgUp, kPlain},
    {"\x1b[6~", kPgDn, kPlain},
    // xterm, tmux, screen: function keys
    {"\x1bOP", kF1, kPlain},
    {"\x1bOQ", kF2, kPlain},
    {"\x1bOR", kF3, kPlain},
    {"\x1bOS", kF4, kPlain},
    {"\x1b[15~", kF5, kPlain},
    {"\x1b[17~", kF6, kPlain},
    {"\x1b[18~", kF7, kPlain},
    {"\x1b[19~", kF8, kPlain},
    {"\x1b[20~", kF9, kPlain},
    {"\x1b[21~", kF10, kPlain},
    {"\x1b[23~", kF11, kPlain},
    {"\x1b[24~", kF12, kPlain},
    {"\x1b[Z", kBackTab, kPlain},
    // xterm's modified F1..F4 come as ESC [ 1 ; m P..S
    {"\x1b[P", kF1, kPlain},
    {"\x1b[Q", kF2, kPlain},
    {"\x1b[R", kF3, kPlain},
    {"\x1b[S", kF4, kPlain},
    // the Linux console
    {"\x1b[[A", kF1, kPlain},
    {"\x1b[[B", kF2, kPlain},
    {"\x1b[[C", kF3, kPlain},
    {"\x1b[[D", kF4, kPlain},
    {"\x1b[[E", kF5, kPlain},
    // rxvt and PuTTY: F1..F4, Home, End
    {"\x1b[11~", kF1, kPlain},
    {"\x1b[12~", kF2, kPlain},
    {"\x1b[13~", kF3, kPlain},
    {"\x1b[14~", kF4, kPlain},
    {"\x1b[7~", kHome, kPlain},
    {"\x1b[8~", kEnd, kPlain},
    // the Linux console and rxvt: Shift+F3..F10 arrive as F13..F20
    // (Shift+F1 and F2 are F11 and F12 there)
    {"\x1b[25~", kF3, kShift},
    {"\x1b[26~", kF4, kShift},
    {"\x1b[28~", kF5, kShift},
    {"\x1b[29~", kF6, kShift},
    {"\x1b[31~", kF7, kShift},
    {"\x1b[32~", kF8, kShift},
    {"\x1b[33~", kF9, kShift},
    {"\x1b[34~", kF10, kShift},
    // rxvt: Shift and Ctrl with the cursor keys
    {"\x1b[a", kUp, kShift},
    {"\x1b[b", kDown, kShift},
    {"\x1b[c", kRight, kShift},
    {"\x1b[d", kLeft, kShift},
    {"\x1bOa", kUp, kCtrl},
    {"\x1bOb", kDown, kCtrl},
    {"\x1bOc", kRight, kCtrl},
    {"\x1bOd", kLeft, kCtrl},
    // the keypad in application mode: its characters
    {"\x1bOM", kKeyCount, '\r'},
    {"\x1bOj", kKeyCount, '*'},
    {"\x1bOk", kKeyCount, '+'},
    {"\x1bOl", kKeyCount, ','},
    {"\x1bOm", kKeyCount, '-'},
    {"\x1bOn", kKeyCount, '.'},
    {"\x1bOo", kKeyCount, '/'},
    {"\x1bOp", kKeyCount, '0'},
    {"\x1bOq", kKeyCount, '1'},
    {"\x1bOr", kKeyCount, '2'},
    {"\x1bOs", kKeyCount, '3'},
    {"\x1bOt", kKeyCount, '4'},
    {"\x1bOu", kKeyCount, '5'},
    {"\x1bOv", kKeyCount, '6'},
    {"\x1bOw", kKeyCount, '7'},
    {"\x1bOx", kKeyCount, '8'},
    {"\x1bOy", kKeyCount, '9'},
};
// clang-format on

// Scan codes of the keys of the main block, for Alt with a letter or digit.
constexpr std::string_view kLetterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr std::uint8_t kLetterRowScan[] = {16, 30, 44};

std::string Codes(std::uint8_t key, std::uint8_t mod) {
  if (key == kKeyCount) return std::string(1, static_cast<char>(mod));
  const KeyRow& row = kKeys[key];
  const std::uint8_t scan = mod == kAlt     ? row.alt
                            : mod == kCtrl  ? row.ctrl
                            : mod == kShift ? row.shift
                                            : row.plain;
  return ExtendedKey(scan);
}

const SequenceRow* Find(std::string_view bytes) {
  for (const SequenceRow& row : kSequences) {
    if (row.bytes == bytes) return &row;
  }
  return nullptr;
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
std::uint8_t ModFromParam(int m) {
  const int bits = m - 1;
  if (bits & (2 | 8)) return kAlt;
  if (bits & 4) return kCtrl;
  if (bits & 1) return kShift;
  return kPlain;
}

std::uint8_t AltScan(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int r = 0; r < 3; ++r) {
    std::size_t i = kLetterRows[r].find(c);
    if (c != 0 && i != std::string_view::npos)
      return static_cast<std::uint8_t>(kLetterRowScan[r] + i);
  }
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(kScanAlt1 + (c - '1'));
  if (c == '0') return kScanAlt1 + 9;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

// A whole control sequence: ESC [ parameters intermediates final byte.
TerminalKey DecodeCsi(std::string_view seq) {
  TerminalKey k{seq.size(), ""};
  if (const SequenceRow* row = Find(seq)) {
    k.codes = Codes(row->key, row->mod);
    return k;
  }
  const char final = seq.back();
  std::string_view params = seq.substr(2, seq.size() - 3);
  std::string_view first = params.substr(0, params.find(';'));
  std::uint8_t mod = kPlain;
  std::string base;
  if (params.find(';') != std::string_view::npos) {
    // xterm: ESC [ 1 ; m X and ESC [ n ; m ~
    std::string_view m = params.substr(params.find(';') + 1);
    int value = 0;
    for (char c : m) {
      if (c < '0' || c > '9' || value > 99) return k;
      value = value * 10 + (c - '0');
    }
    mod = ModFromParam(value);
    base = final == '~'                      ? "\x1b[" + std::string(first) + "~"
           : (first == "1" || first.empty()) ? std::string("\x1b[") + final
                                             : std::string();
  } else if (final == '^' || final == '$' || final == '@') {
    // rxvt: ESC [ n ^ (Ctrl), ESC [ n $ (Shift), ESC [ n @ (Ctrl+Shift)
    mod = final == '$' ? kShift : kCtrl;
    base = "\x1b[" + std::string(first) + "~";
  }
  if (const SequenceRow* row = base.empty() ? nullptr : Find(base)) {
    if (row->key != kKeyCount) k.codes = Codes(row->key, mod == kPlain ? row->mod : mod);
  }
  return k;
}

TerminalKey DecodeEscape(std::string_view bytes, bool final) {
  const TerminalKey esc{1, "\x1b"};
  if (bytes.size() == 1) return final ? esc : TerminalKey{};
  const char second = bytes[1];
  if (second == '[') {
    // The Linux console's F1..F5: ESC [ [ letter.
    if (bytes.size() >= 3 && bytes[2] == '[') {
      if (bytes.size() == 3) return final ? esc : TerminalKey{};
      const SequenceRow* row = Find(bytes.substr(0, 4));
      return {4, row ? Codes(row->key, row->mod) : ""};
    }
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    // rxvt ends its Shift forms with '$', an intermediate byte elsewhere.
    if (i < bytes.size() && bytes[i] == '$') return DecodeCsi(bytes.substr(0, i + 1));
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i == bytes.size()) return final ? esc : TerminalKey{};
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) return esc;  // broken: ESC alone, then the rest
    return DecodeCsi(bytes.substr(0, i + 1));
  }
  if (second == 'O') {
    if (bytes.size() == 2) return final ? TerminalKey{2, ExtendedKey(AltScan('O'))} : TerminalKey{};
    // old xterm: ESC O m X with the modifier digit
    if (bytes[2] >= '2' && bytes[2] <= '9') {
      if (bytes.size() == 3) return final ? esc : TerminalKey{};
      const SequenceRow* row = Find(std::string("\x1bO") + bytes[3]);
      return {4, row && row->key != kKeyCount ? Codes(row->key, ModFromParam(bytes[2] - '0')) : ""};
    }
    const SequenceRow* row = Find(bytes.substr(0, 3));
    return {3, row ? Codes(row->key, row->mod) : ""};
  }
  // ESC before a key: Alt with it, as a terminal sends Meta.
  if (second == 0x7F || second == 0x08) return {2, ExtendedKey(14)};  // Alt+Backspace
  if (std::uint8_t scan = AltScan(second)) return {2, ExtendedKey(scan)};
  return esc;
}

TerminalKey DecodeUtf8(std::string_view bytes, bool final) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const TerminalKey raw{1, std::string(1, bytes[0])};  // not UTF-8: the byte itself
  std::size_t n = lead >= 0xF0 && lead <= 0xF4  ? 4
                  : lead >= 0xE0                ? 3
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                                                : 0;
  if (n == 0 || lead > 0xF4) return raw;
  char32_t cp = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if (i == bytes.size()) return final ? raw : TerminalKey{};
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return raw;
    cp = (cp << 6) | (b & 0x3F);
  }
  const int c = UnicodeToCp437(cp);
  return {n, c < 0 ? "" : std::string(1, static_cast<char>(c))};
}

// ---------------------------------------------------------------------------
// The queue and the terminal.

// How long an ESC waits for the rest of a sequence. Terminals send a whole
// sequence at once; a person needs far longer for Esc and a second key.
constexpr auto kEscWait = std::chrono::milliseconds(40);
// KeyPressed asks the terminal at most this often, so tight loops that poll
// the keyboard stay fast.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

using Clock = std::chrono::steady_clock;

struct Keyboard {
  std::deque<char> codes;          // decoded DOS codes, ready to read
  std::string pending;             // terminal bytes not yet decoded
  Clock::time_point pendingSince;  // when the oldest pending byte came
  Clock::time_point lastPoll;      // when KeyPressed last asked the terminal
  bool scripted = false;           // keys come from the script only
  bool inputEnded = false;         // standard input is at its end (or unusable)
};

Keyboard gKeys;
void (*gKeyWaitHook)() = nullptr;
bool gAfterZero = false;  // the last code read began an extended key

// Keys typed while the terminal is too small for the screen act on nothing
// the user can see: they are dropped.
void DropKeysWhileTooSmall() {
  if (!gKeys.scripted && ScreenTooSmall()) gKeys.codes.clear();
}

void DecodePending(bool final) {
  while (!gKeys.pending.empty()) {
    TerminalKey k = DecodeTerminalKey(gKeys.pending, final);
    if (k.length == 0) break;
    gKeys.codes.insert(gKeys.codes.end(), k.codes.begin(), k.codes.end());
    gKeys.pending.erase(0, k.length);
    gKeys.pendingSince = Clock::now();
  }
}

// Takes what standard input holds, waiting up to timeoutMs (-1: until
// something comes or a signal arrives).
void ReadTerminal(int timeoutMs) {
  if (gKeys.inputEnded) return;
  if (!terminal::PrepareKeyboard()) {
    // In the background the terminal is not ours to read.
    ::poll(nullptr, 0, timeoutMs < 0 || timeoutMs > 200 ? 200 : timeoutMs);
    return;
  }
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&pfd, 1, timeoutMs);
  if (ready > 0) {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      if (gKeys.pending.empty()) gKeys.pendingSince = Clock::now();
      gKeys.pending.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      gKeys.inputEnded = true;
    }
  } else if (ready < 0 && errno != EINTR) {
    gKeys.inputEnded = true;
  }
  DecodePending(gKeys.inputEnded);
  if (!gKeys.pending.empty() && Clock::now() - gKeys.pendingSince >= kEscWait) DecodePending(true);
}

[[noreturn]] void KeysRanOut() {
  // In the form of the programs' own messages: "pelikan: what: detail".
  const std::string sPath = ProgramPath();
  const std::string sMsg =
      sPath.substr(sPath.rfind('/') + 1) + ": no more keys: the keyboard input has ended\n";
  if (::write(STDERR_FILENO, sMsg.data(), sMsg.size()) < 0) {
  }
  Exit(1);
}

}  // namespace

TerminalKey DecodeTerminalKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return {};
  const auto b = static_cast<std::uint8_t>(bytes[0]);
  if (b == 0x1B) return DecodeEscape(bytes, final);
  if (b == 0x00) return {1, ExtendedKey(kScanCtrl2)};  // a bare 0 would begin an extended key
  if (b == 0x7F) return {1, std::string(1, static_cast<char>(kKeyBackspace))};
  if (b < 0x80) return {1, std::string(1, bytes[0])};
  return DecodeUtf8(bytes, final);
}

std::string ExtendedKey(std::uint8_t scan) {
  std::string s(1, '\0');
  s.push_back(static_cast<char>(scan));
  return s;
}

bool KeyPressed() {
  ScreenFlush();
  DropKeysWhileTooSmall();
  if (!gKeys.codes.empty()) return true;
  if (gKeys.scripted) return false;
  const Clock::time_point now = Clock::now();
  if (now - gKeys.lastPoll < kPollInterval && gKeys.pending.empty()) return false;
  gKeys.lastPoll = now;
  ReadTerminal(0);
  DropKeysWhileTooSmall();
  return !gKeys.codes.empty();
}

bool KeyInputEnded() {
  if (!gKeys.codes.empty()) return false;
  return gKeys.scripted || (gKeys.inputEnded && gKeys.pending.empty());
}

std::uint8_t ReadKey() {
  // The second code of an extended key is no new wait.
  if (gKeyWaitHook != nullptr && !gAfterZero) gKeyWaitHook();
  for (;;) {
    ScreenFlush();
    DropKeysWhileTooSmall();
    if (!gKeys.codes.empty()) break;
    if (gKeys.scripted) KeysRanOut();
    if (gKeys.inputEnded) {
      DecodePending(true);
      if (gKeys.codes.empty()) KeysRanOut();
      break;
    }
    int wait = -1;
    if (!gKeys.pending.empty()) {
      const auto left = kEscWait - (Clock::now() - gKeys.pendingSince);
      wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      if (wait < 0) wait = 0;
    }
    ReadTerminal(wait);
  }
  const auto c = static_cast<std::uint8_t>(gKeys.codes.front());
  gKeys.codes.pop_front();
  gAfterZero = c == 0 && !gAfterZero;
  return c;
}

ScopedKeyWaitHook::ScopedKeyWaitHook(void (*hook)()) : previous_(gKeyWaitHook) {
  gKeyWaitHook = hook;
}

ScopedKeyWaitHook::~ScopedKeyWaitHook() {
  gKeyWaitHook = previous_;
}

struct KeyboardState {
  Keyboard keys;
  bool afterZero;
};

ScopedKeyScript::ScopedKeyScript(std::string_view dosCodes)
    : previous_(new KeyboardState{std::move(gKeys), gAfterZero}) {
  gKeys = Keyboard{};
  gKeys.scripted = true;
  gAfterZero = false;
  Add(dosCodes);
}

ScopedKeyScript::~ScopedKeyScript() {
  gKeys = std::move(previous_->keys);
  gAfterZero = previous_->afterZero;
}

void ScopedKeyScript::Add(std::string_view dosCodes) {
  gKeys.codes.insert(gKeys.codes.end(), dosCodes.begin(), dosCodes.end());
}

void ScopedKeyScript::AddTerminalBytes(std::string_view bytes) {
  std::string codes;
  while (!bytes.empty()) {
    TerminalKey k = DecodeTerminalKey(bytes, true);
    codes += k.codes;
    bytes.remove_prefix(k.length);
  }
  Add(codes);
}

std::size_t ScopedKeyScript::Left() const {
  return gKeys.codes.size();
}

void ScopedKeyScript::Clear() {
  gKeys.codes.clear();
  gAfterZero = false;
}

}  // namespace dos
