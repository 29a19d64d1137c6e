/*
 * Sets up and tears down the state around a reader test, runs its work through RunProgram so that
 * an error shows as an exit code, and builds the totals text the tests expect.
 */
#include "control/tests/reader_fixture.h"

#include <cstdlib>

#include "control/messages.h"
#include "control/state.h"
#include "control/statements.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"

namespace control::testing {

ReaderTest::ReaderTest() {
  // A VELO or a key inherited from the shell would change how default files are read.
  unsetenv("VELO");
  unsetenv("KORVET_CFG_KEY");
  ResetControl();
  gLog.clear();
}

ReaderTest::~ReaderTest() {
  ResetControl();
}

int ReaderTest::Run(const std::function<void()>& work) {
  return RunProgram(EndSequence{}, work);
}

int ReaderTest::Read(const Grammar& grammar, const std::string& name, const std::string& text) {
  dos::testing::WriteHostFile(name, text);
  gSintax.lPasword = true;  // as the programs read every file but the default one
  return Run([&] { pReadSintax(grammar, name); });
}

std::string Totals(int errors, int warnings) {
  auto count = [](int n) { return n == 0 ? std::string("None") : std::to_string(n); };
  return "Error messages:    " + count(errors) + "\nWarning messages:  " + count(warnings) + "\n";
}

}  // namespace control::testing
