// Text lines of any bytes: the reader never returns a line end inside a line,
// never more than the cut, and never loses the bytes of the last line; the
// bulk copy writes exactly what reading and writing line by line writes; a
// writer vouches for its CR LF line ends only when that copy changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/dos_text.h"
#include "dos/tests/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = dos::testing::MakeFuzzScratchFile("text");
  if (!dos::testing::WriteFuzzInput(path, data, size)) return 0;

  dos::TextReader r;
  if (r.Open(path) != 0) return 0;
  std::string line;
  std::size_t lines = 0;
  while (r.ReadLine(&line, 255)) {
    if (line.size() > 255 || line.find('\n') != std::string::npos) std::abort();
    ++lines;
  }
  if (size > 0 && data[0] != 0x1A && lines == 0) std::abort();
  r.Close();

  static const std::string copyPath = [] {
    dos::testing::RemoveAtExit(path + ".copy");
    return path + ".copy";
  }();
  std::string expected;
  if (r.Open(path) != 0) return 0;
  while (r.ReadLine(&line)) expected += line + "\r\n";
  r.Close();
  dos::TextWriter w;
  if (r.Open(path) != 0 || w.Create(copyPath) != 0) return 0;
  r.CopyLinesTo(w);
  r.Close();
  w.Close();
  std::string copied;
  if (FILE* c = std::fopen(copyPath.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, c)) > 0;) copied.append(buf, n);
    std::fclose(c);
  }
  if (copied != expected) std::abort();

  // The writer vouches for its line ends exactly when the lines read back
  // unchanged, however the bytes were cut into writes.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (w.Create(copyPath) != 0) return 0;
  const std::size_t step = size > 0 ? 1 + data[0] % 23 : 1;
  for (std::size_t at = 0; at < size; at += step) w.Write(std::string_view(bytes).substr(at, step));
  if (w.EndsLinesInCrLf() != (expected == bytes)) std::abort();
  w.Close();
  return 0;
}
