// korvet-sim: the controller's monitor on a serial line, for PELIKAN.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "sim/line.h"
#include "support/standard_options.h"

namespace {

const char kUsage[] =
    "Usage: korvet-sim [options] LISTING.LS1 [MAP.MP2]\n"
    "\n"
    "Plays the KORVET controller's monitor on a serial line: answers PELIKAN's\n"
    "watch, write, breakpoint and mechanism requests and runs a simulated PIS\n"
    "program over the D lines of the check listing, so that breakpoints, steps\n"
    "and runs behave as on the machine. Without --tty it opens a pseudo-terminal\n"
    "and prints its path as the first line of standard output. It runs until\n"
    "SIGINT or SIGTERM (Ctrl+C) and then removes its link.\n"
    "\n"
    "  -l, --link NAME      make NAME a symbolic link to the pseudo-terminal\n"
    "                       (for KORVET_COM1=NAME); an existing link is replaced\n"
    "  -t, --tty DEVICE     serve this serial device instead\n"
    "  -s, --speed BAUD     1200 2400 4800 9600 19200 38400 57600 115200\n"
    "                       (default 2400); frames go at this speed, one after\n"
    "                       the other, whether or not the far end reads, as the\n"
    "                       controller sends them: what a full queue of the far\n"
    "                       end cannot take is lost (and counted in the log)\n"
    "      --polite         send a frame only once the far end has read the last,\n"
    "                       and drop unread frames a request made stale from the\n"
    "                       far end's queue (no controller does that: for a\n"
    "                       debugger without a rule of freshness)\n"
    "  -p, --parity N|O|E   parity (default N)\n"
    "      --stop 1|2       stop bits (default 1)\n"
    "  -m, --map FILE       the symbol map (.MP2): names for the scenario and log\n"
    "  -M, --memory FILE[@ADDR]  initial memory: the file's bytes from ADDR\n"
    "                       (hexadecimal, default 0)\n"
    "  -S, --scenario FILE  RLO, DR, mechanism lines, memory, faults (below)\n"
    "  -r, --random SEED    lines without scenario values draw RLO and DR\n"
    "  -c, --cycle MS       milliseconds per program cycle (default 10)\n"
    "  -f, --fault FAULT    put a fault on the line (may be repeated)\n"
    "  -L, --log FILE       decoded, time-stamped log of the frames; - = stderr\n"
    "  -h, --help           this text\n"
    "\n"
    "Faults (FAULT is a kind and settings, by commas: checksum,type=status,count=2):\n";

const char kUsageEnd[] =
    "\n"
    "Scenario file (one statement a line, ';' or '#' starts a comment; lines, DR\n"
    "and mechanism lines decimal, addresses and memory values hexadecimal or names\n"
    "of the map):\n"
    "  line 170 rlo 0 1 dr 10 20   values on arriving at line 170, in turn\n"
    "  random 42                   other lines draw RLO and DR from this seed\n"
    "  mech MAZANI 0 141           the mechanism's current line, one per cycle\n"
    "  byte STAV 5A 00             memory bytes from the address on\n"
    "  word 1A2C 1234              16-bit words, low byte first\n"
    "  cycle 10                    milliseconds per program cycle\n"
    "  fault checksum type=status  as --fault\n"
    "Values go on one per pass of their line while a breakpoint is set, so a\n"
    "session with the same requests replays the same way.\n"
    "\n"
    "Exit code 0 after a signal, 1 on bad input or a failing line.\n";

// korvet-sim's own messages, one form: "korvet-sim: what: detail".
int Fail(const std::string& sWhat, const std::string& sDetail) {
  std::fprintf(stderr, "korvet-sim: %s: %s\n", sWhat.c_str(), sDetail.c_str());
  return 1;
}

void Warn(const std::string& sMessage) {
  std::fprintf(stderr, "korvet-sim: warning: %s\n", sMessage.c_str());
}

// A loader's "file: what" (or "file:line: what: text") as it stands.
int Fail(const std::string& sMessage) {
  std::fprintf(stderr, "korvet-sim: %s\n", sMessage.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The faults' part of the help comes from their table.
  const std::string sUsage = kUsage + sim::FaultHelp() + kUsageEnd;
  if (support::fAnswerStandardOption(argc, argv, "korvet-sim", sUsage)) return 0;
  static const option kOptions[] = {
      {"link", required_argument, nullptr, 'l'},
      {"tty", required_argument, nullptr, 't'},
      {"speed", required_argument, nullptr, 's'},
      {"parity", required_argument, nullptr, 'p'},
      {"stop", required_argument, nullptr, 'B'},
      {"map", required_argument, nullptr, 'm'},
      {"memory", required_argument, nullptr, 'M'},
      {"scenario", required_argument, nullptr, 'S'},
      {"random", required_argument, nullptr, 'r'},
      {"cycle", required_argument, nullptr, 'c'},
      {"fault", required_argument, nullptr, 'f'},
      {"log", required_argument, nullptr, 'L'},
      {"help", no_argument, nullptr, 'h'},
      {"polite", no_argument, nullptr, 'P'},
      {nullptr, 0, nullptr, 0},
  };
  sim::LineOptions line;
  std::string sMap, sScenario, sLog;
  std::vector<std::string> asMemory;
  std::vector<sim::Fault> aFault;
  long liSeed = -1, liCycle = 0;
  auto number = [](const char* s, long lo, long hi, long& v) {
    char* end;
    v = std::strtol(s, &end, 10);
    return *s && !*end && v >= lo && v <= hi;
  };
  opterr = 0;  // its messages name the program by its path
  int c;
  while ((c = getopt_long(argc, argv, ":l:t:s:p:m:M:S:r:c:f:L:h", kOptions, nullptr)) != -1) {
    long v;
    switch (c) {
      case 'l':
        line.sLink = optarg;
        break;
      case 't':
        line.sTty = optarg;
        break;
      case 's':
        if (!number(optarg, 1, 1000000, v) || !sim::fValidSpeed(static_cast<int>(v)))
          return Fail("--speed", std::string(optarg) +
                                     " is no line speed (1200, 2400, 4800, 9600, 19200, 38400, "
                                     "57600 or 115200)");
        line.iSpeed = static_cast<int>(v);
        break;
      case 'p':
        line.cParity = static_cast<char>(optarg[0] & ~0x20);
        if (optarg[1] || (line.cParity != 'N' && line.cParity != 'O' && line.cParity != 'E'))
          return Fail("--parity", std::string("N, O or E, not ") + optarg);
        break;
      case 'B':
        if (!number(optarg, 1, 2, v))
          return Fail("--stop", std::string("1 or 2 stop bits, not ") + optarg);
        line.iStopBits = static_cast<int>(v);
        break;
      case 'm':
        sMap = optarg;
        break;
      case 'M':
        asMemory.push_back(optarg);
        break;
      case 'S':
        sScenario = optarg;
        break;
      case 'r':
        if (!number(optarg, 0, 0xFFFFFFFFL, liSeed))
          return Fail("--random", std::string("the seed is a decimal number, not ") + optarg);
        break;
      case 'c':
        if (!number(optarg, 1, 10000, liCycle))
          return Fail("--cycle", std::string("1 to 10000 ms, not ") + optarg);
        break;
      case 'f': {
        sim::Fault fault;
        std::string why;
        if (!sim::ParseFault(optarg, fault, why))
          return Fail(std::string("--fault ") + optarg, why);
        aFault.push_back(fault);
        break;
      }
      case 'L':
        sLog = optarg;
        break;
      case 'P':
        line.lPolite = true;
        break;
      case 'h':
        std::fputs(sUsage.c_str(), stdout);
        return 0;
      case ':':
        return Fail(argv[optind - 1], "needs a value (korvet-sim --help)");
      default:
        return Fail(argv[optind - 1], "unknown option (korvet-sim --help lists them)");
    }
  }
  if (optind == argc)
    return Fail("usage", "korvet-sim [options] LISTING.LS1 [MAP.MP2] (korvet-sim --help)");
  if (argc - optind > 2)
    return Fail(argv[optind + 2], "one argument too many (a listing and a map at most)");
  if (argc - optind == 2) {
    if (!sMap.empty()) return Fail(argv[optind + 1], "a second map (--map " + sMap + ")");
    sMap = argv[optind + 1];
  }
  if (!line.sLink.empty() && !line.sTty.empty())
    return Fail("--link", "links to a pseudo-terminal; it does not go with --tty");

  sim::Project project;
  sim::Scenario scenario;
  std::string sError;
  std::vector<std::string> asWarning;
  if (!sim::LoadListing(argv[optind], project, sError, asWarning)) return Fail(sError);
  for (const std::string& w : asWarning) Warn(w);
  if (!sMap.empty() && !sim::LoadMap(sMap, project, sError)) return Fail(sError);
  for (const std::string& m : asMemory)
    if (!sim::LoadMemory(m, project, sError)) return Fail(sError);
  asWarning.clear();
  if (!sScenario.empty() && !sim::LoadScenario(sScenario, project, scenario, sError, &asWarning))
    return Fail(sError);
  for (const std::string& w : asWarning) Warn(w);
  scenario.aFault.insert(scenario.aFault.end(), aFault.begin(), aFault.end());
  if (liSeed >= 0) {
    scenario.lRandom = true;
    scenario.liSeed = static_cast<std::uint32_t>(liSeed);
  }
  if (liCycle > 0) scenario.iCycleMs = static_cast<int>(liCycle);

  std::FILE* logFile = nullptr;
  if (sLog == "-") {
    logFile = stderr;
  } else if (!sLog.empty()) {
    // The files themselves, not their names: a link to the map is the map.
    std::vector<std::string> asInput = {argv[optind], sMap, sScenario};
    for (const std::string& m : asMemory) asInput.push_back(m.substr(0, m.rfind('@')));
    const std::string sInput = dos::SameFileIn(sLog, asInput);
    if (!sInput.empty())
      return Fail(sLog, "is the input " + sInput + "; the log must be another file");
    std::string sWhy;
    logFile = dos::OpenLogStream(sLog, false, &sWhy);
    if (!logFile) return Fail(sLog, "cannot create the log: " + sWhy);
  }
  sim::Log log(logFile);
  // A person at a terminal is told what runs; scripts read only the path.
  std::FILE* info = isatty(2) && logFile != stderr ? stderr : nullptr;
  int rc = sim::RunLine(project, scenario, line, log, stdout, info, sError);
  if (logFile && logFile != stderr && (std::ferror(logFile) | std::fclose(logFile)) != 0 && rc == 0)
    return Fail(sLog, std::string("cannot write the log: ") + std::strerror(errno));
  if (rc != 0) return Fail(sError);
  return 0;
}
