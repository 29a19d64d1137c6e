/*
 * Copies a text from left to right and puts the next value at each "{}"; braces inside a value
 * stay as they are, as do leftover places.
 */
#include "control/texts.h"

namespace control {

std::string fFill(std::string_view sText, std::initializer_list<std::string_view> asValue) {
  std::string out;
  out.reserve(sText.size() + 32);
  const std::string_view* value = asValue.begin();
  for (std::size_t i = 0; i < sText.size(); ++i) {
    if (sText[i] == '{' && i + 1 < sText.size() && sText[i + 1] == '}' && value != asValue.end()) {
      out.append(*value++);
      ++i;
    } else {
      out.push_back(sText[i]);
    }
  }
  return out;
}

}  // namespace control
