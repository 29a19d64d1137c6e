/*
 * Sends each text to up to two places: the screen hook first, then the sink if one is set, or else
 * the host descriptor. The file-level pointers hold the current routing, so setting a screen or a
 * capture affects every later call in the process. Standard error has a sink of its own and does
 * not pass through the screen hook.
 */
#include "dos/dos_console.h"

#include <unistd.h>

#include <cerrno>

namespace dos {

namespace {
std::string* gSink = nullptr;
std::string* gErrorSink = nullptr;
void (*gScreenWrite)(std::string_view) = nullptr;
bool gScreenAlsoStdout = true;

// The screen's copy; true when standard output gets the text as well.
bool ToScreen(std::string_view text) {
  if (gScreenWrite == nullptr) return true;
  gScreenWrite(text);
  return gScreenAlsoStdout;
}
}  // namespace

// Captures nest through previous_, so they must end in the reverse order of their creation.
ScopedConsoleSink::ScopedConsoleSink(std::string* sink) : previous_(gSink) {
  gSink = sink;
}

ScopedConsoleSink::~ScopedConsoleSink() {
  gSink = previous_;
}

void SetConsoleScreen(void (*write)(std::string_view text), bool alsoStdout) {
  gScreenWrite = write;
  gScreenAlsoStdout = alsoStdout;
}

void ConsoleWrite(std::string_view text) {
  // A sink gets the text even when the screen keeps it from standard output; only without a sink
  // does alsoStdout = false end the call here.
  if (!ToScreen(text) && gSink == nullptr) return;
  ConsoleWriteStdout(text);
}

namespace {
// The whole text to fd; a closed console loses it, as on DOS.
void WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      // A signal before any byte was written is no failure; after a partial write the loop goes on
      // with the rest.
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}
}  // namespace

void ConsoleWriteStdout(std::string_view text) {
  if (gSink != nullptr) {
    gSink->append(text);
    return;
  }
  WriteAll(STDOUT_FILENO, text);
}

void ErrorWriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + kConsoleNewline.size());
  line.append(text);
  line.append(kConsoleNewline);
  if (gErrorSink != nullptr) {
    gErrorSink->append(line);
    return;
  }
  WriteAll(STDERR_FILENO, line);
}

ScopedErrorSink::ScopedErrorSink(std::string* sink) : previous_(gErrorSink) {
  gErrorSink = sink;
}

ScopedErrorSink::~ScopedErrorSink() {
  gErrorSink = previous_;
}

void ConsoleWriteLine(std::string_view text) {
  if (gSink != nullptr) {
    ToScreen(text);
    ToScreen(kConsoleNewline);
    gSink->append(text);
    gSink->append(kConsoleNewline);
    return;
  }
  // One write for the text and its line end.
  std::string line;
  line.reserve(text.size() + kConsoleNewline.size());
  line.append(text);
  line.append(kConsoleNewline);
  ConsoleWrite(line);
}

}  // namespace dos
