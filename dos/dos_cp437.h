// Code page 437, the character set of the PC text screen, against Unicode.
//
// The screen keeps CP437 bytes; only the terminal sees Unicode. Bytes below
// 20h are shown as the glyphs the PC's character generator draws for them
// (the run-time library writes them literally, except the few it interprets).
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// The Unicode code point drawn for a CP437 byte; 00h is drawn as a blank.
char32_t Cp437ToUnicode(std::uint8_t c);
// The CP437 byte that draws a code point, or -1 when the page has none.
int UnicodeToCp437(char32_t cp);
// A printable ASCII stand-in for terminals that cannot show Unicode: lines
// become '-', '=', '|' and '+', accented letters their base letter.
char Cp437ToAscii(std::uint8_t c);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(char32_t cp, std::string* out);

}  // namespace dos
