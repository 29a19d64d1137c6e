// Warnings of our own on standard error, in the "file:line:col: warning:
// text [W-kind]" form that editors and build tools read, and the near-miss
// search behind their "did you mean". KALORA, SEGLOC and SUMKA share them.
// They are never counted, never go to a listing, and KORVET_WARNINGS=0
// silences them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// KORVET_WARNINGS is not "0".
bool WarningsEnabled();

// Writes "file:line:column: warning: text [W-kind]" (when enabled).
void WriteWarning(std::string_view file, std::size_t line, std::size_t column,
                  std::string_view kind, std::string_view text);

// Letters to change, insert, delete or swap to turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The nearest of the names offered to a mistyped word, or none. Short words
// get one letter of slack only: at two, nearly every short word is near
// some name.
class NearestName {
 public:
  explicit NearestName(std::string_view word);
  void Consider(std::string_view name);
  // Empty when no name was near enough.
  const std::string& Best() const { return best_; }

 private:
  std::string word_;
  std::string best_;
  std::size_t bestDistance_;
};

}  // namespace dos
