// Console output: unbuffered, one host write per text, so the order of
// messages and screen output is always the order of the calls.
//
// A console line ends with a host line end (LF): the console is the host's
// terminal or log, not a DOS file.
#pragma once

#include <string>
#include <string_view>

namespace dos {

inline constexpr std::string_view kConsoleNewline = "\n";

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);

// Tests capture the console of in-process runs: while a sink is set, texts
// are appended to it instead of reaching standard output.
void SetConsoleSink(std::string* sink);

}  // namespace dos
