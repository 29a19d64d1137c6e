/*
 * Turns an environment setting into a byte limit and ends the run when a position lies beyond it.
 * The setting is read and parsed again at each check, and a malformed one becomes -1, which gets a
 * message of its own. Both messages leave through pEndProgramError, which throws, so nothing after
 * it runs.
 */
#include "control/image_limit.h"

#include <charconv>
#include <optional>
#include <string>

#include "control/messages.h"
#include "control/sintax.h"
#include "control/texts.h"
#include "dos/dos_process.h"
#include "support/zaklad.h"

namespace control {

std::int64_t fImageLimit() {
  std::optional<std::string> setting = dos::GetEnv(kImageLimitVariable);
  if (!setting.has_value() || setting->empty()) return DIFOLT_IMAGE_LIMIT;
  std::string_view text = *setting;
  int shift = 0;
  switch (text.back()) {
    case 'K':
    case 'k':
      shift = 10;
      break;
    case 'M':
    case 'm':
      shift = 20;
      break;
    case 'G':
    case 'g':
      shift = 30;
      break;
    default:
      break;
  }
  if (shift != 0) text.remove_suffix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first bad character, so without the end test 12X would pass as 12.
  // Comparing with the shifted maximum first keeps the final shift from overflowing.
  if (text.empty() || text[0] == '-' || ec != std::errc() || end != text.data() + text.size() ||
      value > (INT64_MAX >> shift)) {
    return -1;
  }
  return value << shift;
}

void pCheckImageLimit(std::string_view sFileName, std::int64_t liEnd) {
  std::int64_t limit = fImageLimit();
  if (limit >= 0 && liEnd <= limit) return;
  const std::string where =
      gSintax.sNameSintax.empty() ? fText<Text::kError>() : fText<Text::kErrorAt>(fPlace());
  if (limit < 0) {
    pEndProgramError(fText<Text::kImageLimitSetting>(
        where, kImageLimitVariable, dos::GetEnv(kImageLimitVariable).value_or("")));
  }
  auto hex = [](std::int64_t v) {
    std::string s;
    // The body runs once even for zero, giving 0H; 64 MiB gives 4000000H. Both values passed in
    // are non-negative here, so the shifting ends.
    do {
      s.insert(s.begin(), zaklad::asTabForHexChr[static_cast<std::size_t>(v & 15)]);
      v >>= 4;
    } while (v != 0);
    return s + "H";
  };
  pEndProgramError(fText<Text::kImageLimitPassed>(where, sFileName, hex(liEnd), hex(limit),
                                                  kImageLimitVariable));
}

}  // namespace control
