/*
 * Builds the version line and answers the two standard options from argv[1] alone, leaving other
 * command lines to the caller.
 */
#include "support/standard_options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "korvet_build_info.h"

namespace support {

std::string VersionLine(std::string_view program) {
  return std::string(program) + " (KORVET PIS toolchain) " + KORVET_VERSION;
}

bool fAnswerStandardOption(int argc, char** argv, std::string_view program,
                           std::string_view usage) {
  // A string_view cannot be built from a null pointer, hence the second test.
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view first = argv[1];
  std::string text;
  if (first == "--version") {
    text = VersionLine(program) + "\n";
  } else if (first == "--help") {
    text = std::string(usage);
    text +=
        "\n  --help     this text, as the first argument\n"
        "  --version  the version, as the first argument\n"
        "\nThe manual: man ";
    text += program;
    text += "\n";
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed here so the text is out before the caller ends the program.
  std::fflush(stdout);
  return true;
}

}  // namespace support
