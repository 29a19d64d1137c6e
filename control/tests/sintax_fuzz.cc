// The control-file reader over any bytes, plain and descrambled, with both
// programs' tables: it must end, never read outside its line, and keep its
// lines and strings within a short string.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/messages.h"
#include "control/sintax.h"
#include "control/state.h"
#include "control/statements.h"
#include "control/tests/test_grammars.h"
#include "dos/dos_console.h"
#include "dos/tests/fuzz_scratch.h"

namespace {

void ReadOnce(const control::Grammar& grammar, const std::string& path, bool plain) {
  control::ResetControl();
  control::testing::gLog.clear();
  control::gSintax.acParamDos[1] = "X.EXE";
  control::gSintax.asFileParam[1] = "DEF";
  control::gSintax.lPasword = plain;
  control::RunProgram(control::EndSequence{}, [&] { control::pReadSintax(grammar, path); });
  const control::SintaxState& g = control::gSintax;
  if (g.sLineI.size() > 255 || g.sLineI.back() != '\r' || g.bLenLine != g.sLineI.size())
    std::abort();
  for (const std::string& entry : control::testing::gLog) {
    if (entry.size() > 255 + 16) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string console;
  static const bool headless = setenv("KORVET_SCREEN", "headless", 1) == 0;
  (void)headless;
  static const std::string path = dos::testing::MakeFuzzScratchFile("sintax");
  if (!dos::testing::WriteFuzzInput(path, data, size)) return 0;

  {
    dos::ScopedConsoleSink sink(&console);
    ReadOnce(control::testing::kReportingGrammar, path, true);
    ReadOnce(control::testing::kQuietGrammar, path, true);
    ReadOnce(control::testing::kReportingGrammar, path, false);
  }
  console.clear();
  return 0;
}
