// Terminal bytes of any kind: the decoder always makes progress once nothing
// more is coming, never takes more than it was given, and gives only
// well-formed DOS codes (one non-zero character, or 0 and a scan code).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dos/dos_keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool final : {false, true}) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      dos::TerminalKey k = dos::DecodeTerminalKey(rest, final);
      if (k.length > rest.size()) std::abort();
      const std::string& c = k.codes;
      const bool wellFormed =
          c.empty() || (c.size() == 1 && c[0] != 0) || (c.size() == 2 && c[0] == 0 && c[1] != 0);
      if (!wellFormed) std::abort();
      if (k.length == 0) {
        if (final) std::abort();  // a final decode must take something
        break;
      }
      rest.remove_prefix(k.length);
    }
  }
  return 0;
}
