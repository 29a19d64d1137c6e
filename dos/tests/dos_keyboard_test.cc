#include "dos/dos_keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

std::string X(std::uint8_t scan) {
  return ExtendedKey(scan);
}

// Each terminal's bytes for a key, and the DOS codes they must give.
TEST(DecodeTerminalKey, SequencesOfTheCommonTerminals) {
  struct Case {
    const char* terminal;
    std::string bytes;
    std::string codes;
  } cases[] = {
      // clang-format off
      // xterm (and tmux, screen)
      {"xterm", "\x1bOP", X(59)},        {"xterm", "\x1bOQ", X(60)},
      {"xterm", "\x1bOR", X(61)},        {"xterm", "\x1bOS", X(62)},
      {"xterm", "\x1b[15~", X(63)},      {"xterm", "\x1b[17~", X(64)},
      {"xterm", "\x1b[18~", X(65)},      {"xterm", "\x1b[19~", X(66)},
      {"xterm", "\x1b[20~", X(67)},      {"xterm", "\x1b[21~", X(68)},
      {"xterm", "\x1b[23~", X(133)},     {"xterm", "\x1b[24~", X(134)},
      {"xterm", "\x1b[A", X(72)},        {"xterm", "\x1b[B", X(80)},
      {"xterm", "\x1b[C", X(77)},        {"xterm", "\x1b[D", X(75)},
      {"xterm", "\x1bOA", X(72)},        {"xterm", "\x1bOD", X(75)},
      {"xterm", "\x1b[H", X(71)},        {"xterm", "\x1b[F", X(79)},
      {"xterm", "\x1bOH", X(71)},        {"xterm", "\x1bOF", X(79)},
      {"xterm", "\x1b[2~", X(82)},       {"xterm", "\x1b[3~", X(83)},
      {"xterm", "\x1b[5~", X(73)},       {"xterm", "\x1b[6~", X(81)},
      {"xterm", "\x1b[Z", X(15)},
      // xterm's modifiers: 2 Shift, 3 Alt, 5 Ctrl
      {"xterm", "\x1b[1;5D", X(115)},    {"xterm", "\x1b[1;5C", X(116)},
      {"xterm", "\x1b[1;5H", X(119)},    {"xterm", "\x1b[1;5F", X(117)},
      {"xterm", "\x1b[5;5~", X(132)},    {"xterm", "\x1b[6;5~", X(118)},
      {"xterm", "\x1b[1;5A", X(141)},    {"xterm", "\x1b[1;5B", X(145)},
      {"xterm", "\x1b[1;2A", X(72)},     {"xterm", "\x1b[1;3A", X(152)},
      {"xterm", "\x1b[1;2P", X(84)},     {"xterm", "\x1b[1;5Q", X(95)},
      {"xterm", "\x1b[1;3S", X(107)},    {"xterm", "\x1b[15;2~", X(88)},
      {"xterm", "\x1b[21;5~", X(103)},   {"xterm", "\x1b[21;3~", X(113)},
      {"xterm", "\x1b[3;5~", X(147)},    {"xterm", "\x1b[2;3~", X(162)},
      {"xterm", "\x1b[1;7A", X(152)},    {"xterm", "\x1bO2P", X(84)},
      // tmux and screen: Home and End as VT220 keys
      {"tmux", "\x1b[1~", X(71)},        {"tmux", "\x1b[4~", X(79)},
      // the Linux console
      {"linux", "\x1b[[A", X(59)},       {"linux", "\x1b[[B", X(60)},
      {"linux", "\x1b[[C", X(61)},       {"linux", "\x1b[[D", X(62)},
      {"linux", "\x1b[[E", X(63)},       {"linux", "\x1b[17~", X(64)},
      {"linux", "\x1b[25~", X(86)},      {"linux", "\x1b[34~", X(93)},
      // rxvt and PuTTY
      {"rxvt", "\x1b[11~", X(59)},       {"rxvt", "\x1b[14~", X(62)},
      {"rxvt", "\x1b[7~", X(71)},        {"rxvt", "\x1b[8~", X(79)},
      {"rxvt", "\x1bOd", X(115)},        {"rxvt", "\x1b[a", X(72)},
      {"rxvt", "\x1b[5^", X(132)},       {"rxvt", "\x1b[2$", X(82)},
      {"rxvt", "\x1b[11^", X(94)},
      // the keypad in application mode
      {"xterm", "\x1bOM", "\r"},         {"xterm", "\x1bOk", "+"},
      {"xterm", "\x1bOp", "0"},
      // ordinary keys
      {"any", "\r", "\r"},               {"any", "\x7f", "\b"},
      {"any", "\b", "\b"},               {"any", "\t", "\t"},
      {"any", "a", "a"},                 {"any", "\x03", "\x03"},
      {"any", std::string(1, '\0'), X(3)},
      // Alt with a key (a Meta prefix)
      {"any", "\x1bx", X(45)},           {"any", "\x1bQ", X(16)},
      {"any", "\x1b" "1", X(120)},       {"any", "\x1b" "0", X(129)},
      {"any", "\x1b\x7f", X(14)},
      // UTF-8 becomes CP437; what the page lacks is no key
      {"any", "\xc3\xbc", "\x81"},       {"any", "\xe2\x95\x94", "\xc9"},
      {"any", "\xe2\x82\xac", ""},       {"any", "\xff", "\xff"},
      // unknown sequences are swallowed whole
      {"any", "\x1b[200~", ""},          {"any", "\x1b[99;5~", ""},
      {"any", "\x1bOZ", ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    TerminalKey k = DecodeTerminalKey(c.bytes, false);
    EXPECT_EQ(k.codes, c.codes) << c.terminal << " " << testing::PrintToString(c.bytes);
    EXPECT_EQ(k.length, c.bytes.size()) << c.terminal << " " << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeTerminalKey, BegunSequencesWaitOrEndAsEsc) {
  struct Case {
    std::string bytes;
    std::size_t waitingLength;  // with more bytes possible
    std::size_t finalLength;    // with none coming
    std::string finalCodes;
  } cases[] = {
      // clang-format off
      {"\x1b", 0, 1, "\x1b"},
      {"\x1b[", 0, 1, "\x1b"},       // then '[' as a key of its own
      {"\x1b[1;5", 0, 1, "\x1b"},
      {"\x1b[[", 0, 1, "\x1b"},
      {"\x1bO", 0, 2, X(24)},        // Alt+O
      {"\xe2\x95", 0, 1, "\xe2"},
      {"\x1b\x1b[A", 1, 1, "\x1b"},  // Esc, then Up
      {"\x1b\r", 1, 1, "\x1b"},
      {"\x1b[A\x1b[B", 3, 3, X(72)},
      // clang-format on
  };
  for (const Case& c : cases) {
    const std::string name = testing::PrintToString(c.bytes);
    EXPECT_EQ(DecodeTerminalKey(c.bytes, false).length, c.waitingLength) << name;
    TerminalKey k = DecodeTerminalKey(c.bytes, true);
    EXPECT_EQ(k.length, c.finalLength) << name;
    EXPECT_EQ(k.codes, c.finalCodes) << name;
  }
  EXPECT_EQ(DecodeTerminalKey("", true).length, 0u);
}

TEST(ScriptedKeys, ComeInOrderAndExtendedKeysInTwoReads) {
  ScopedKeyScript keys("a" + ExtendedKey(kScanF1));
  keys.AddTerminalBytes("\x1b[B\x1b\r");
  EXPECT_EQ(keys.Left(), 7u);
  std::string got;
  while (KeyPressed()) got.push_back(static_cast<char>(ReadKey()));
  EXPECT_EQ(got, "a" + X(59) + X(80) + "\x1b\r");
  EXPECT_FALSE(KeyPressed());
  EXPECT_TRUE(KeyInputEnded());
}

// An inner script leaves the outer one as it was: what it still holds, and
// an extended key half read.
TEST(ScriptedKeys, AnInnerScriptPutsTheOuterOneBack) {
  ScopedKeyScript outer(ExtendedKey(kScanF1) + "z");
  EXPECT_EQ(ReadKey(), 0);
  {
    ScopedKeyScript inner("q");
    EXPECT_EQ(inner.Left(), 1u);
    EXPECT_EQ(ReadKey(), 'q');
    inner.Add("rs");
    inner.Clear();
    EXPECT_FALSE(KeyPressed());
  }
  EXPECT_EQ(outer.Left(), 2u);
  EXPECT_EQ(ReadKey(), kScanF1);
  EXPECT_EQ(ReadKey(), 'z');
}

int gWaits = 0;
void CountWait() {
  ++gWaits;
}
void CountWaitTwice() {
  gWaits += 2;
}

// The hook sees each wait for a key once: the second code of an extended key
// is no new wait. An inner hook gives the outer one back.
TEST(ScriptedKeys, TheKeyWaitHookRunsOncePerKey) {
  gWaits = 0;
  ScopedKeyScript keys("a" + ExtendedKey(kScanF1) + ExtendedKey(kScanCtrl2) + "b");
  {
    ScopedKeyWaitHook hook(CountWait);
    std::string got;
    for (int i = 0; i < 6; ++i) got.push_back(static_cast<char>(ReadKey()));
    EXPECT_EQ(got, "a" + X(59) + X(3) + "b");
    EXPECT_EQ(gWaits, 4);
    keys.Add("cd");
    {
      ScopedKeyWaitHook inner(CountWaitTwice);
      ReadKey();
    }
    ReadKey();
    EXPECT_EQ(gWaits, 7);
  }
  keys.Add("e");
  ReadKey();
  EXPECT_EQ(gWaits, 7);
}

TEST(ScriptedKeysDeathTest, ReadingPastTheScriptEndsTheProgram) {
  EXPECT_EXIT(
      {
        ScopedKeyScript keys("x");
        ReadKey();
        ReadKey();
      },
      testing::ExitedWithCode(1), "no more keys");
}

}  // namespace
}  // namespace dos
