// Any bytes as a whole source program, compiled in a temporary directory
// with a few command lines: no crash, an exit code of 0 or 1, and never a
// merge file or a data collection file left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/korvet_kalora_fuzz_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr || chdir(made) != 0) std::abort();
    std::filesystem::create_directory("temp");
    return std::string(made);
  }();
  static std::string console;
  console.clear();
  dos::SetConsoleSink(&console);
  dos::OverrideProgramPath("/opt/korvet/bin/kalora");

  std::FILE* f = std::fopen("fuzz.pis", "wb");
  if (f == nullptr) return 0;
  // The first byte picks the command line, the rest is the program.
  std::uint8_t mode = size > 0 ? data[0] : 0;
  if (size > 0) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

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
    if (std::filesystem::exists("$$$$$$P") || std::filesystem::exists("$$$$$$6.TMP")) std::abort();
  }
  dos::SetConsoleSink(nullptr);
  return 0;
}
