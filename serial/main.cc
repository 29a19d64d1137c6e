/*
 * Turns the command line into one action and an exit code. Standard options are answered first,
 * then --list and --stop, which act on copies already running. Anything else is parsed as port
 * parameters, and a valid set starts a resident copy.
 */
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "serial/resident.h"
#include "serial/serlink.h"
#include "support/standard_options.h"

namespace {
constexpr char kUsage[] =
    "Usage: serlink [COMx|address [line [speed [data [stop [parity]]]]]]\n"
    "SERLINK, the resident interrupt-driven serial driver in front of the serial\n"
    "service. serlink /? shows its own help.\n";
}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  if (support::fAnswerStandardOption(argc, argv, "serlink", kUsage)) return 0;
  const std::vector<std::string> asParam(argv + 1, argv + argc);
  if (!asParam.empty() && asParam[0] == "--list") return serlink::ListCopies();
  if (!asParam.empty() && asParam[0] == "--stop")
    return serlink::StopCopies(asParam.size() > 1 ? asParam[1] : "");
  std::string sError;
  // Parsing leaves the settings in g, and the copy that RunResident forks inherits them from
  // there, so it has to come first.
  switch (serlink::pRevezmiParamtry(asParam, &sError)) {
    case serlink::Request::kBanner:
      dos::ConsoleWrite(serlink::Banner());
      return 0;
    case serlink::Request::kHelp:
      dos::ConsoleWrite(serlink::Banner() + serlink::Help() + serlink::HostHelp());
      return 0;
    case serlink::Request::kError:
      serlink::Say(sError);
      return 1;
    case serlink::Request::kInstall:
      break;
  }
  return serlink::RunResident();
}
