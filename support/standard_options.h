// The two options every program of the toolchain answers as GNU tools do:
// --version and --help, taken only as the first argument, so that after it,
// and in every other place, the programs' own command lines (/?, positional
// parameters, DOS names) keep their meaning.
#pragma once

#include <string>
#include <string_view>

namespace support {

// "program (KORVET PIS toolchain) 1.0": the version of the build.
std::string VersionLine(std::string_view program);

// When argv[1] is --version or --help, writes the version line, or `usage`
// (the program's synopsis and what it does) with the two options and where
// its manual is, to standard output and returns true: the caller then ends
// with exit code 0. Otherwise returns false and writes nothing.
bool fAnswerStandardOption(int argc, char** argv, std::string_view program, std::string_view usage);

}  // namespace support
