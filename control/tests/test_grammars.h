// Two small keyword tables of the tests' own, one for each way the reader
// can treat a table, with statement handlers that log what they read. They
// are no program's table: they hold the keywords the tests need.
#pragma once

#include <string>
#include <vector>

#include "control/sintax.h"

namespace control::testing {

// What the logging handlers read, one entry per item: "FILEEXE X.EXE".
extern std::vector<std::string> gLog;

// 8-bit state codes, unknown words ignored (as a linker map is read).
extern const Grammar kQuietGrammar;
// 16-bit state codes, unknown words reported; END, FILEOUT and FILELIST have
// no handler, so the rest of the file is ignored.
extern const Grammar kReportingGrammar;

}  // namespace control::testing
