// A whole run of SEGLOC on an input that chooses the control table, the map
// and the executable: "CONTROL\0SPLIT\0MAP\0SPLIT\0EXE" (without both
// separators the whole input is the executable, with a fixed map and control
// table). The header, the relocation table and its distribution are listed
// into the listing on the way. Every input must end with exit code 0 or 1;
// the output images are limited in size so that nothing fills the disk, and
// the control text loses the characters that could name a file elsewhere
// (separators, drives, substitutions).
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_process.h"
#include "dos/tests/fuzz_scratch.h"
#include "dos/tests/temp_dir.h"
#include "locater/segloc.h"

namespace {

constexpr rlim_t kMaxFileSize = 1024 * 1024;

const std::string& ScratchDir() {
  static const std::string dir = [] {
    setenv("KORVET_SCREEN", "headless", 1);
    unsetenv("VELO");
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {kMaxFileSize, kMaxFileSize};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string d = dos::testing::MakeFuzzScratchDir("segloc_exe");
    return d;
  }();
  // One program run after the other for the whole process: no key waiting.
  static const dos::ScopedProgramPath path(dir + "/segloc");
  static const dos::ScopedKeyScript keys;
  return dir;
}

constexpr std::string_view kSplit("\0SPLIT\0", 7);

const char kFixedMap[] =
    "START 00000H 0001FH 00020H A CODE 00020H 0FFFFH 0FFE0H B CODE 10000H 1FFFFH 10000H C DATA\r\n";
const char kFixedControl[] =
    "FILEMAP(\"PROG\") TYPESCANSEG(R,2) FILEOUT(\"OUT.BIN\")\r\n"
    "GROUP(1000, A) GROUP(NEXT, B) FILEOUT(\"OUT2.BIN\") SEGMENT(0, C)\r\n";

// Names stay in the scratch directory: no path, drive or substitution.
std::string Confined(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '/' && c != '\\' && c != ':' && c != '%' && c != '$' && c != '#') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchDir();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string control = kFixedControl;
  std::string map = kFixedMap;
  std::size_t first = input.find(kSplit);
  std::size_t second =
      first == std::string_view::npos ? first : input.find(kSplit, first + kSplit.size());
  if (second != std::string_view::npos) {
    control = "FILEMAP(\"PROG\")\r\n" + Confined(input.substr(0, first));
    map = std::string(input.substr(first + kSplit.size(), second - first - kSplit.size()));
    input.remove_prefix(second + kSplit.size());
  }
  dos::testing::WriteHostFile(dir + "/SEGLOC.CFG", "_CFG\r\nMAPSTART(\"START\")\r\n");
  dos::testing::WriteHostFile(dir + "/PROG.MAP", map);
  dos::testing::WriteHostFile(dir + "/USER.CFG", "USE\r\n" + control);
  dos::testing::WriteFuzzInput(dir + "/PROG.EXE",
                               reinterpret_cast<const std::uint8_t*>(input.data()), input.size());

  static std::string console;
  std::vector<std::string> args = {"@USER", "PROG", "/HL", "/RL", "/SL", "/AL"};
  int rc;
  {
    dos::ScopedConsoleSink sink(&console);
    rc = segloc::SeglocRun(args);
  }
  console.clear();
  if (rc != 0 && rc != 1) std::abort();
  segloc::ResetSegloc();

  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
