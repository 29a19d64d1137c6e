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

// The text screen (dos_screen.h) takes console output once it is open: each
// text goes to `write` first, then on to standard output (or the sink) only
// when `alsoStdout`. A null `write` ends it. The screen's own hook: only
// dos_screen.cc opens and closes screens.
void SetConsoleScreen(void (*write)(std::string_view text), bool alsoStdout);

// Standard output (or the sink) only, past an open screen: for a copy of what
// a screen that nobody sees would otherwise keep to itself.
void ConsoleWriteStdout(std::string_view text);

// Captures the console of in-process runs while it lives: texts are
// appended to the sink instead of reaching standard output. The previous
// capture (or none) comes back when it ends.
class ScopedConsoleSink {
 public:
  explicit ScopedConsoleSink(std::string* sink);
  ~ScopedConsoleSink();
  ScopedConsoleSink(const ScopedConsoleSink&) = delete;
  ScopedConsoleSink& operator=(const ScopedConsoleSink&) = delete;

 private:
  std::string* previous_;
};

// Standard error, for diagnostics that are not the program's own console
// report (warnings in the form editors read). One write per line, LF ended;
// never drawn on the text screen.
void ErrorWriteLine(std::string_view text);

// Captures standard error of in-process runs while it lives, and puts the
// previous capture (or none) back when it ends.
class ScopedErrorSink {
 public:
  explicit ScopedErrorSink(std::string* sink);
  ~ScopedErrorSink();
  ScopedErrorSink(const ScopedErrorSink&) = delete;
  ScopedErrorSink& operator=(const ScopedErrorSink&) = delete;

 private:
  std::string* previous_;
};

}  // namespace dos
