/*
 * Records the arguments, lets the standard options answer first, and otherwise makes the result of
 * SumkaMain the exit status.
 */
#include "dos/dos_process.h"
#include "eprom/sumka.h"
#include "support/standard_options.h"

namespace {
constexpr char kUsage[] =
    "Usage: sumka [/C | /C+ | /C-] [#DefFile] [@CtrlFile] [arguments ...]\n"
    "SUMKA builds an EPROM image with fragments, fill and checksums under the\n"
    "control file @CtrlFile. sumka /? lists the statements of its control files.\n";
}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  // An option answered here ends the run with status 0, before SumkaMain allocates buffers or
  // reads a control file.
  if (support::fAnswerStandardOption(argc, argv, "sumka", kUsage)) return 0;
  return sumka::SumkaMain(argc, argv);
}
