// Keyword tables shaped like the two programs' (slot numbers, state widths,
// their handling of unknown words), with statement handlers that log what
// they read.
#pragma once

#include <string>
#include <vector>

#include "control/sintax.h"

namespace control::testing {

// What the logging handlers read, one entry per item: "FILEEXE X.EXE".
extern std::vector<std::string> gLog;

// The locater's shape: 25 slots, 8-bit states, unknown words ignored.
extern const Grammar kSeglocGrammar;
// The EPROM builder's shape: 40 slots, 16-bit states, unknown words reported.
extern const Grammar kSumkaGrammar;

}  // namespace control::testing
