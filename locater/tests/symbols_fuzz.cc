// The symbol-table reader over any listing, in both forms: it must end,
// write only whole lines and keep every line of the map within what a name,
// its type and its value can make of a short line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/messages.h"
#include "dos/dos_console.h"
#include "dos/tests/fuzz_scratch.h"
#include "dos/tests/temp_dir.h"
#include "locater/symbols.h"

namespace {

// clang-format off
const segloc::SegmentView kTable[] = {
    {"CODE4", "CODE_PLC_ROM", "CODE4", 0xF0000, 0xF0005, 0x6, 0xF000},
    {"DATAROZ", "DATA", "DATAROZ", 0x400, 0x447, 0x48, 0x0040},
};
// clang-format on

void WriteOnce(std::uint8_t bMode) {
  segloc::ResetMp2();
  control::ResetMessages();
  control::EndSequence end;
  end.pCommitWorkFiles = segloc::pCommitMp2;
  end.pCloseWorkFiles = [] {
    segloc::pCloseLst();
    segloc::pCloseMp2();
  };
  int rc = control::RunProgram(end, [&] {
    segloc::pOpenMp2("OUT.MP2");
    segloc::pWriteModule("IN.LST", kTable, bMode);
  });
  if (rc != 0) std::abort();
  std::string map = dos::testing::ReadHostFile("OUT.MP2");
  if (map.size() < 2 || map.compare(map.size() - 2, 2, "\r\n") != 0) std::abort();
  std::size_t start = 0;
  while (start < map.size()) {
    std::size_t end = map.find("\r\n", start);
    if (end == std::string::npos || end - start > 255 + 64) std::abort();
    start = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string console;
  static const bool headless = setenv("KORVET_SCREEN", "headless", 1) == 0;
  (void)headless;
  static const std::string dir = dos::testing::MakeFuzzScratchDir("symbols");
  (void)dir;
  if (!dos::testing::WriteFuzzInput("IN.LST", data, size)) return 0;
  {
    dos::ScopedConsoleSink sink(&console);
    WriteOnce(segloc::MODELIST_INTEL);
    WriteOnce(segloc::MODELIST_VELO);
  }
  console.clear();
  return 0;
}
