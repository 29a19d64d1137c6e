/*
 * Reads the exclusive-or key from the environment and applies it to blocks of bytes, the caller
 * carrying the key position between blocks.
 */
#include "control/scramble.h"

#include <optional>
#include <string>

#include "dos/dos_process.h"
#include "support/zaklad.h"

namespace control {

// On false *key is left as it was, since the digits go into parsed first.
bool fScrambleKey(ScrambleKey* key) {
  std::optional<std::string> setting = dos::GetEnv(kScrambleKeyVariable);
  if (!setting.has_value() || setting->empty()) {
    *key = kDefaultScrambleKey;
    return true;
  }
  if (setting->size() != 2 * key->size()) return false;
  ScrambleKey parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    std::uint8_t hi = zaklad::ScanChr((*setting)[2 * i]);
    std::uint8_t lo = zaklad::ScanChr((*setting)[2 * i + 1]);
    if (hi > 15 || lo > 15) return false;
    // The digits 5 and A give 5 << 4 | 10, the byte 5A.
    parsed[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  *key = parsed;
  return true;
}

void pScramble(const ScrambleKey& key, std::uint8_t* bytes, std::size_t n, std::size_t* index) {
  std::size_t k = *index;
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] ^= key[k];
    k = (k + 1) % key.size();
  }
  *index = k;
}

}  // namespace control
