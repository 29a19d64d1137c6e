/*
 * Formats warnings for the error stream and picks a likely name for a mistyped word. WriteWarning
 * asks WarningsEnabled on each call, so callers need no check of their own. NearestName measures
 * each offered name with EditDistance and keeps the closest.
 */
#include "dos/dos_warning.h"

#include <algorithm>
#include <array>

#include "dos/dos_console.h"
#include "dos/dos_process.h"

namespace dos {

bool WarningsEnabled() {
  std::optional<std::string> setting = GetEnv("KORVET_WARNINGS");
  return !setting || *setting != "0";
}

void WriteWarning(std::string_view file, std::size_t line, std::size_t column,
                  std::string_view kind, std::string_view text) {
  if (!WarningsEnabled()) return;
  ErrorWriteLine(std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column) +
                 ": warning: " + std::string(text) + " [W-" + std::string(kind) + "]");
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // 99 lies above every limit NearestName starts with, so an overlong name is never suggested; the
  // cut also keeps the indices inside the table.
  if (n > 40 || m > 40) return 99;
  std::array<std::array<std::size_t, 42>, 42> d{};
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two swapped neighbours cost 1 instead of 2, as in "FRO" for "FOR".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

// The limit starts one above the slack: "FRO" starts at 2 and accepts distance 1.
NearestName::NearestName(std::string_view word)
    : word_(word), bestDistance_((word.size() <= 3 ? 1 : 2) + 1) {}

void NearestName::Consider(std::string_view name) {
  if (name.empty()) return;
  std::size_t d = EditDistance(word_, name);
  // Strictly less, so on a tie the name offered first stays.
  if (d < bestDistance_) {
    bestDistance_ = d;
    best_ = std::string(name);
  }
}

}  // namespace dos
