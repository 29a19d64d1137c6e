// PELIKAN takes no command-line arguments. Its own messages (not the
// system's texts, which it shows on the screen) go to standard error as
// "pelikan: what: detail".
#include <cstdio>
#include <string>

#include "debugger/menu.h"
#include "debugger/pelikan.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "support/standard_options.h"

namespace {
constexpr char kUsage[] =
    "Usage: pelikan\n"
    "PELIKAN, the interface debugger of the PIS program on the controller. Run it\n"
    "in the project's directory: it reads PELIKAN.KNF there and needs a terminal\n"
    "of at least 80 x 25 characters. KORVET_COM1 names the port's device.\n";
}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  if (support::fAnswerStandardOption(argc, argv, "pelikan", kUsage)) return 0;
  // An argument the user meant for something: starting the debugger without
  // it would hide the mistake.
  if (argc > 1) {
    std::fprintf(stderr, "pelikan: %s: PELIKAN takes no arguments (pelikan --help)\n", argv[1]);
    dos::Exit(1);
  }
  // On a terminal that cannot show the screen the program would run unseen.
  const std::string failure = dos::ScreenTerminalFailure();
  if (!failure.empty()) {
    std::fprintf(stderr, "pelikan: terminal: %s (it needs one of at least 80 x 25 characters)\n",
                 failure.c_str());
    dos::Exit(1);
  }
  const int rc = pelikan::pRunPelikan();
  // Said once the screen is given back: a trace that stopped is not lost unseen.
  const std::string traceError = pelikan::g.link.TakeTraceError();
  if (!traceError.empty())
    std::fprintf(stderr, "pelikan: KORVET_LINK_TRACE: %s\n", traceError.c_str());
  dos::Exit(rc);
}
