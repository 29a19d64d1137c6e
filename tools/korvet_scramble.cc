// korvet-scramble: makes the scrambled default configuration files that the
// locater and the EPROM image builder read, and turns them back into text.
//
//   korvet-scramble IN OUT      scramble a plain file (its "_" marker, if any,
//                               is dropped)
//   korvet-scramble -u IN OUT   unscramble, writing the "_" marker first so
//                               that the result also reads as a plain default
//                               file
//
// The key is the setting KORVET_CFG_KEY (8 hexadecimal digits), or the
// built-in one. The output is streamed to a temporary beside OUT and renamed
// over it when complete, so a failure (or Ctrl+C) leaves OUT as it was.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/scramble.h"
#include "dos/dos_console.h"
#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "dos/dos_process.h"
#include "support/standard_options.h"

namespace {

constexpr std::string_view kUsage =
    "usage: korvet-scramble [-u] IN OUT\n"
    "  scrambles a default configuration file with the key KORVET_CFG_KEY\n"
    "  (8 hexadecimal digits; default 5AA53CC3); -u turns one back into text\n";

// Our own messages, as the other programs give theirs: on standard error,
// "korvet-scramble: what: detail".
int Fail(std::string_view what, std::string_view detail) {
  dos::ErrorWriteLine("korvet-scramble: " + std::string(what) + ": " + std::string(detail));
  return 1;
}

int Run(int argc, char** argv) {
  bool unscramble = argc == 4 && std::string_view(argv[1]) == "-u";
  if (argc != 3 && !unscramble) {
    return Fail("usage", "korvet-scramble [-u] IN OUT (korvet-scramble --help)");
  }
  std::string in = argv[argc - 2];
  std::string out = argv[argc - 1];
  control::ScrambleKey key;
  if (!control::fScrambleKey(&key)) return Fail("KORVET_CFG_KEY", "must be 8 hexadecimal digits");
  // The files themselves, not their names: ./a.cfg, a link or sub/../a.cfg
  // is still the input.
  if (dos::SameFile(in, out))
    return Fail(out, "is the input " + in + ": IN and OUT must be different files");

  dos::File src;
  if (src.Open(in, dos::OpenMode::kRead) != dos::kOk) return Fail(in, "cannot read");
  dos::OutputFile output;
  dos::File dst;
  if (output.Create(out, &dst) != dos::kOk) return Fail(out, "cannot create");
  auto abandon = [&](std::string_view what, std::string_view detail) {
    dst.Close();
    output.Discard();  // only the temporary: OUT stays as it was
    return Fail(what, detail);
  };

  std::array<std::uint8_t, 64 * 1024> buf;
  std::size_t index = 0;  // key position of the next byte
  bool first = true;
  if (unscramble && dst.Write("_") != dos::kOk) return abandon(out, "cannot write");
  for (;;) {
    std::size_t got = 0;
    if (src.Read(buf.data(), buf.size(), &got) != dos::kOk) return abandon(in, "cannot read");
    if (got == 0) break;
    std::uint8_t* p = buf.data();
    if (first && !unscramble && p[0] == '_') {
      ++p;
      --got;
    }
    control::pScramble(key, p, got, &index);
    // A stored "_" first would make the reader take the file as plain.
    if (first && !unscramble && got > 0 && p[0] == '_') {
      return abandon(out,
                     "the first byte would read as the plain marker \"_\"; change it or the key");
    }
    first = first && got == 0;
    if (dst.Write(p, got) != dos::kOk) return abandon(out, "cannot write");
  }
  if (dst.Close() != dos::kOk) return abandon(out, "cannot write");
  if (output.Commit() != dos::kOk) return abandon(out, "cannot replace");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  if (support::fAnswerStandardOption(argc, argv, "korvet-scramble", kUsage)) return 0;
  return Run(argc, argv);
}
