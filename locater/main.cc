#include "dos/dos_process.h"
#include "locater/segloc.h"
#include "support/standard_options.h"

namespace {
constexpr char kUsage[] =
    "Usage: segloc [options] [#DefFile] [@CtrlFile] [Exe [args ...]]\n"
    "SEGLOC locates the segments of a linked DOS executable into target images,\n"
    "under SEGLOC.CFG and the control file @CtrlFile. segloc /? lists its options\n"
    "and the statements of its control files.\n";
}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  if (support::fAnswerStandardOption(argc, argv, "segloc", kUsage)) return 0;
  return segloc::SeglocMain(argc, argv);
}
