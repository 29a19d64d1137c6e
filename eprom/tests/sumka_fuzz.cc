// SUMKA's statements over any control file, run as a whole program in a
// scratch directory: every input must end with exit code 0 or 1, with the
// image, fragment and sum files it names, through the fatal path when a file
// fails. Characters that could reach outside the scratch directory (path
// separators, environment and file references, escapes) are taken out of
// the input first, and the image limit is set low so that a large ORG ends
// the run at once instead of filling the disk. (A file size limit of the
// process would also cut libFuzzer's own log.)
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/tests/fuzz_scratch.h"
#include "dos/tests/temp_dir.h"
#include "eprom/sumka.h"

namespace {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    setenv("KORVET_SCREEN", "headless", 1);
    setenv("KORVET_IMAGE_LIMIT", "256K", 1);
    unsetenv("VELO");
    return dos::testing::MakeFuzzScratchDir("sumka");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchDir();
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == '%' || c == '$') c = '_';
  }
  // The setting itself is not the fuzzer's to change.
  setenv("KORVET_IMAGE_LIMIT", "256K", 1);
  dos::testing::WriteHostFile(dir + "/C.CFG", text);
  dos::testing::WriteHostFile(dir + "/F.BIN", std::string(300, '\x5A'));

  static std::string console;
  std::vector<std::string> args = {"@C.CFG", "F.BIN"};
  int rc;
  {
    dos::ScopedConsoleSink sink(&console);
    rc = sumka::SumkaRun(args);
  }
  console.clear();
  sumka::ResetSumka();
  if (rc != 0 && rc != 1) std::abort();
  if (sumka::gSumka.wAdrSumEnd > sumka::MAX_ADRSUM) std::abort();

  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
