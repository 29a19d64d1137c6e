/*
 * Checks code page 437 conversions: picked glyphs with their ASCII fallbacks, a sweep that maps
 * bytes to Unicode and back, and the UTF-8 encoding of code points.
 */
#include "dos/dos_cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dos {
namespace {

TEST(Cp437, DrawsThePcGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t unicode;
    // Fallbacks repeat ('+' serves corners and crossings alike), so only the Unicode value can
    // lead back to the byte.
    char ascii;
  } cases[] = {
      // clang-format off
      {0x00, U' ', ' '},      {0x41, U'A', 'A'},      {0x7F, U'\u2302', '^'},
      // single and double frames
      {0xB3, U'\u2502', '|'}, {0xC4, U'\u2500', '-'}, {0xDA, U'\u250C', '+'},
      {0xBF, U'\u2510', '+'}, {0xC0, U'\u2514', '+'}, {0xD9, U'\u2518', '+'},
      {0xC3, U'\u251C', '+'}, {0xB4, U'\u2524', '+'}, {0xC5, U'\u253C', '+'},
      {0xBA, U'\u2551', '|'}, {0xCD, U'\u2550', '='}, {0xC9, U'\u2554', '+'},
      {0xBB, U'\u2557', '+'}, {0xC8, U'\u255A', '+'}, {0xBC, U'\u255D', '+'},
      {0xCE, U'\u256C', '+'}, {0xD5, U'\u2552', '+'}, {0xB7, U'\u2556', '+'},
      // arrows, shades, blocks
      {0x18, U'\u2191', '^'}, {0x19, U'\u2193', 'v'}, {0x1A, U'\u2192', '>'},
      {0x1B, U'\u2190', '<'}, {0x10, U'\u25BA', '>'}, {0x1E, U'\u25B2', '^'},
      {0xB0, U'\u2591', ':'}, {0xB1, U'\u2592', '#'}, {0xB2, U'\u2593', '#'},
      {0xDB, U'\u2588', '#'}, {0xDC, U'\u2584', '#'}, {0xDF, U'\u2580', '#'},
      // letters and signs of the upper half
      {0x80, U'\u00C7', 'C'}, {0x81, U'\u00FC', 'u'}, {0x9A, U'\u00DC', 'U'},
      {0xE1, U'\u00DF', 'B'}, {0xE3, U'\u03C0', 'p'}, {0xF8, U'\u00B0', 'o'},
      {0xFE, U'\u25A0', '#'}, {0xFF, U'\u00A0', ' '},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The int cast makes a failure print the byte as a hex number instead of a raw character.
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << std::hex << int(c.byte);
    EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii) << std::hex << int(c.byte);
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out: it is drawn as a space, like 0x20, so the set would report a duplicate and
  // the way back could not give both bytes.
  for (int b = 1; b < 256; ++b) {
    const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(u).second) << "glyph of " << b << " drawn twice";
    EXPECT_EQ(UnicodeToCp437(u), b);
    const char a = Cp437ToAscii(static_cast<std::uint8_t>(b));
    // The range is printable ASCII, so no control code, DEL included, can reach a plain terminal
    // as a fallback.
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // the euro sign is not on the page
}

TEST(Cp437, Utf8) {
  std::string s;
  // One code point for each UTF-8 length from one to four bytes; U+00FC, for example, becomes C3
  // BC.
  for (char32_t cp : {U'A', U'\u00FC', U'\u2554', U'\U0001F600'}) AppendUtf8(cp, &s);
  EXPECT_EQ(s, "A\xC3\xBC\xE2\x95\x94\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace dos
