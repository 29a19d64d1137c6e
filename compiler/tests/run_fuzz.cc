// Any bytes as a whole source program, compiled in a temporary directory
// with a few command lines: no crash, an exit code of 0 or 1, and never a
// temporary (a merge, a data collection file, an output) left behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    std::string made = dos::testing::MakeFuzzScratchDir("kalora");
    std::filesystem::create_directory("temp");
    return made;
  }();
  static std::string console;
  static std::string warnings;  // the warnings run too, but stay off the fuzzer's log
  console.clear();
  warnings.clear();
  dos::ScopedConsoleSink sink(&console);
  dos::ScopedErrorSink errors(&warnings);
  dos::ScopedProgramPath path("/opt/korvet/bin/kalora");

  // The first byte picks the command line, the rest is the program.
  std::uint8_t mode = size > 0 ? data[0] : 0;
  if (!dos::testing::WriteFuzzInput("fuzz.pis", size > 0 ? data + 1 : data,
                                    size > 0 ? size - 1 : 0)) {
    return 0;
  }

  std::vector<std::vector<std::string>> runs;
  switch (mode % 4) {
    case 0:
      runs = {{"fuzz.pis"}};
      break;
    case 1:
      runs = {{"fuzz.pis", "RAM", "QBUS5", "CPU04", "0", ".\\", "-", "W"}};
      break;
    case 2:  // a DUAL unit 0 and the next unit on the same program
      runs = {{"fuzz.pis", "EPROM", "X", "DUAL", "0", "TEMP\\"},
              {"fuzz.pis", "EPROM", "X", "DUAL", "1", "TEMP\\", "-", "W"}};
      break;
    default:
      runs = {{"fuzz.pis", "LIB", "X", "DUAL", "9", "TEMP\\", "-", "I"}};
      break;
  }
  for (const auto& params : runs) {
    int rc = kalora::KaloraRun(params);
    if (rc != 0 && rc != 1) std::abort();
    for (const char* where : {".", "temp"}) {
      for (const auto& e : std::filesystem::directory_iterator(where)) {
        if (e.path().filename().string().find('~') != std::string::npos) std::abort();
      }
    }
  }
  return 0;
}
