// The descrambling key of default configuration files.
//
// A default configuration file is kept scrambled: each byte is combined by
// exclusive-or with the key byte 1, 2, 3, 4, 1, 2, ... in turn, line ends
// included. The same operation scrambles and descrambles. The key is the
// setting KORVET_CFG_KEY (8 hexadecimal digits, key byte 1 first); without it
// the built-in key 5A A5 3C C3 is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace control {

using ScrambleKey = std::array<std::uint8_t, 4>;

inline constexpr std::string_view kScrambleKeyVariable = "KORVET_CFG_KEY";
inline constexpr ScrambleKey kDefaultScrambleKey = {0x5A, 0xA5, 0x3C, 0xC3};

// The key of the setting, or the built-in one; false when the setting is not
// 8 hexadecimal digits.
bool fScrambleKey(ScrambleKey* key);
// Scrambles (or descrambles) bytes in place; *index is the key position
// 0..3 of the first byte and moves on with them.
void pScramble(const ScrambleKey& key, std::uint8_t* bytes, std::size_t n, std::size_t* index);

}  // namespace control
