// The linker map as any text: SEGLOC reads it through its whole keyword
// table (a map may hold any of its statements) and lists the control table
// it completed (/C). Every input must end with exit code 0 or 1 and leave
// the table within its bounds. Characters that could reach outside the
// scratch directory (path separators, environment and file references) are
// taken out of the input first.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_process.h"
#include "dos/tests/fuzz_scratch.h"
#include "dos/tests/temp_dir.h"
#include "locater/segloc.h"

namespace {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    setenv("KORVET_SCREEN", "headless", 1);
    unsetenv("VELO");
    std::string d = dos::testing::MakeFuzzScratchDir("segloc_map");
    return d;
  }();
  // One program run after the other for the whole process: no key waiting.
  static const dos::ScopedProgramPath path(dir + "/segloc");
  static const dos::ScopedKeyScript keys;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchDir();
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == '%' || c == '$' || c == '#') c = '_';
  }
  dos::testing::WriteHostFile(dir + "/SEGLOC.CFG",
                              "_CFG\r\nMAPSTART(\"START\",\"STOP\")\r\nMAPSTOP(\"PROGRAM\")\r\n");
  dos::testing::WriteHostFile(dir + "/USER.CFG",
                              "USE FILEMAP(\"PROG\") FILEOUT(\"OUT.BIN\")\r\n"
                              "GROUP(1000, CODE, DATA) NOINIT SEGMENT(0, STACK)\r\n");
  dos::testing::WriteHostFile(dir + "/PROG.MAP", text);

  static std::string console;
  std::vector<std::string> args = {"@USER", "PROG", "/C"};
  int rc;
  {
    dos::ScopedConsoleSink sink(&console);
    rc = segloc::SeglocRun(args);
  }
  console.clear();
  if (rc != 0 && rc != 1) std::abort();
  const segloc::SeglocState& g = segloc::gSegloc;
  if (g.wCtrlTabEnd > segloc::MAX_CTRLTAB || g.bMapStartEnd > segloc::MAX_MAPSTART ||
      g.bMapStopEnd > segloc::MAX_MAPSTOP || g.wOutFileEnd > segloc::MAX_OUTFILE ||
      g.wFileListEnd > segloc::MAX_LISTFILE)
    std::abort();
  segloc::ResetSegloc();

  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
