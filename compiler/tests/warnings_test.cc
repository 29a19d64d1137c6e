// The warnings on standard error: the setting that silences them, and that
// they change neither an output nor the exit code. What each warning says is
// in the golden cases warn_*.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// A program with a near miss, an empty operand and no STOP.
constexpr const char* kSource =
    "\tDATA\r\n\tSTART\r\n\tVSTUP\r\n\tLDRR\tA\r\n\tLO\t-\r\n\tVSTUP_END\r\n";

struct Outcome {
  int exit;
  std::string warnings;
  std::string asmText;
  std::string listing;
};

Outcome Compile(const char* setting) {
  TempDir tmp;
  WriteHostFile(tmp.path() + "/prog.pis", kSource);
  if (setting != nullptr) {
    setenv("KORVET_WARNINGS", setting, 1);
  } else {
    unsetenv("KORVET_WARNINGS");
  }
  Outcome run;
  std::string console;
  dos::ScopedConsoleSink sink(&console);
  {
    dos::ScopedErrorSink errors(&run.warnings);
    run.exit = KaloraRun({"prog.pis", "LIB"});
  }
  unsetenv("KORVET_WARNINGS");
  ResetCompileState();
  run.asmText = ReadHostFile(tmp.path() + "/PROG.ASM");
  run.listing = ReadHostFile(tmp.path() + "/PROG.LS1");
  return run;
}

TEST(Warnings, SilencedByTheSettingAndNeverChangeTheRun) {
  Outcome loud = Compile(nullptr);
  Outcome other = Compile("1");
  Outcome quiet = Compile("0");
  EXPECT_NE(loud.warnings.find("[W-unknown]"), std::string::npos) << loud.warnings;
  EXPECT_NE(loud.warnings.find("[W-empty-operand]"), std::string::npos) << loud.warnings;
  EXPECT_NE(loud.warnings.find("[W-stop]"), std::string::npos) << loud.warnings;
  EXPECT_EQ(other.warnings, loud.warnings);
  EXPECT_EQ(quiet.warnings, "");
  EXPECT_EQ(loud.exit, 0);
  EXPECT_EQ(quiet.exit, loud.exit);
  EXPECT_FALSE(loud.asmText.empty());
  EXPECT_EQ(quiet.asmText, loud.asmText);
  EXPECT_EQ(quiet.listing, loud.listing);
}

}  // namespace
}  // namespace kalora
