/*
 * Process entry point: a standard option is answered here, and any other command line goes to
 * KaloraMain, whose result becomes the exit status.
 */
#include "compiler/kalora.h"
#include "dos/dos_process.h"
#include "support/standard_options.h"

namespace {
constexpr char kUsage[] =
    "Usage: kalora Name [Dest [Prot [CPU [Unit [Temp [ASM [Debug]]]]]]]\n"
    "KALORA compiles the PIS program Name into the assembler source NAME.ASM and\n"
    "the check listing NAME.LS1. Without parameters it prints its own help.\n";
}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  // An answered option ends the run with status 0 before any compilation starts.
  if (support::fAnswerStandardOption(argc, argv, "kalora", kUsage)) return 0;
  return kalora::KaloraMain(argc, argv);
}
