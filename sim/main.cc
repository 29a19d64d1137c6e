// korvet-sim: the controller's monitor on a serial line, for PELIKAN.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "sim/line.h"
#include "sim/machine.h"
#include "sim/run.h"
#include "support/standard_options.h"

namespace {

// The help's first part. It ends with the heading of the faults, so UsageText must put FaultHelp's
// table straight after it.
const char kUsage[] =
    "Usage: korvet-sim [options] LISTING.LS1 [MAP.MP2]\n"
    "       korvet-sim --fast --scenario FILE [options] LISTING.LS1 [MAP.MP2]\n"
    "\n"
    "Plays the KORVET controller on a serial line: runs the PIS program of the\n"
    "check listing cycle after cycle on a memory laid out by the symbol map, and\n"
    "answers PELIKAN's watch, write, breakpoint and mechanism requests as the\n"
    "controller's monitor does. Without --tty it opens a pseudo-terminal and\n"
    "prints its path as the first line of standard output. It runs until SIGINT\n"
    "or SIGTERM (Ctrl+C) and then removes its link.\n"
    "With --fast it runs the scenario to its end as fast as it can, without a\n"
    "line, prints a line for every expectation that failed and ends with exit\n"
    "code 1, or 0 when all held.\n"
    "\n"
    "      --fast           no line: the scenario to its end, as fast as it goes\n"
    "      --scripted       walk the D lines with the scenario's RLO and DR\n"
    "                       instead of running the program (the debugger's tests)\n"
    "      --junit FILE     the expectations as JUnit XML, one test case each\n"
    "      --record FILE NAME[,NAME...]  the variables as CSV, a row per cycle\n"
    "      --record-change  a row only when one of them changed\n"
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
    "  -S, --scenario FILE  inputs over time, expectations, memory, faults (below)\n"
    "  -r, --random SEED    --scripted: lines without values draw RLO and DR\n"
    "  -c, --cycle MS       milliseconds per program cycle (default 20, the cycle\n"
    "                       the time bases are written for; 10 with --scripted)\n"
    "  -f, --fault FAULT    put a fault on the line (may be repeated)\n"
    "  -L, --log FILE       decoded, time-stamped log of the frames; - = stderr\n"
    "  -h, --help           this text\n"
    "\n"
    "Faults (FAULT is a kind and settings, by commas: checksum,type=status,count=2):\n";

// The %s is no printf format: UsageText finds it by search and puts the plain memory statements
// there. Without it find would return npos and replace would throw.
const char kUsageEnd[] =
    "\n"
    "Scenario file (one statement a line, ';' or '#' starts a comment; times are\n"
    "a number and s or ms; values hexadecimal, a bit 0 or 1; a name is one of the\n"
    "program (NAME, RECORD.BIT, WORD.NAME, BYTE.NAME, DWRD.NAME, NAME.0 .. NAME.7),\n"
    "an address, or PORT80H (PORT80H.0) for a port's image):\n"
    "  at 1.5 s set START 1        an input takes a value, as the machine gives it\n"
    "  follow UPNUTO UPNOUT 200 ms UPNUTO takes UPNOUT's value 200 ms after it\n"
    "                              changed (-UPNOUT: its inverse)\n"
    "  at 2.5 s expect LAMPA 1     checked at the first cycle from that time on\n"
    "  from 3 s to 5 s expect LAMPA 0   held over every cycle in between\n"
    "  at 4 s pis_clear            PIS_CLEAR runs before the next cycle (pis_halt)\n"
    "  end 6 s                     the scenario's end (else its last time)\n"
    "  byte STAV 5A 00             memory bytes from the address on\n"
    "  word 1A2C 1234              16-bit words, low byte first\n"
    "  cycle 20                    milliseconds per program cycle (as --cycle)\n"
    "  fault checksum type=status  as --fault\n"
    "Expectations of a time are checked before its settings apply. With\n"
    "--scripted only (they set what the walk shows):\n"
    "  line 170 rlo 0 1 dr 10 20   values on arriving at line 170, in turn\n"
    "  random 42                   other lines draw RLO and DR from this seed\n"
    "  mech MAZANI 0 141           the mechanism's current line, one per cycle\n"
    "Values go on one per pass of their line while a breakpoint is set, so a\n"
    "session with the same requests replays the same way.\n"
    "\n"
    "Statements of hardware the simulator has not got act on plain memory only:\n"
    "%s"
    "\n"
    "Exit code 0 after a signal or when every expectation held, 1 on bad input,\n"
    "a failing line or an expectation that failed.\n";

// korvet-sim's own messages, one form: "korvet-sim: what: detail".
int Fail(const std::string& sWhat, const std::string& sDetail) {
  // Returns 1 so that main can print and leave in one statement, return Fail(...), with exit code
  // 1. The program's load errors use it without the return, to print several before leaving.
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

// The whole help: the faults' part comes from their table, the plain
// memory statements from the executor's.
std::string UsageText() {
  std::string plain;
  for (const sim::PlainStatement& st : sim::PlainMemoryStatements()) {
    plain += std::string("  ") + st.sNames + "\n";
    // The description under it, wrapped at 78 columns.
    std::string line = "     ", word;
    // The loop has no end test because the terminating null must first do a blank's work: it
    // pushes the last word into the line, and the break below then ends the loop. With a test on
    // *c the last word would be lost.
    for (const char* c = st.sOnHere;; ++c) {
      if (*c && *c != ' ') {
        word += *c;
        continue;
      }
      // The 1 is the blank put before the word. A line of 70 columns takes a word of 7 (78 in
      // all), while one of 8 makes 79 and starts a new line.
      if (line.size() + 1 + word.size() > 78) {
        plain += line + "\n";
        line = "     ";
      }
      line += " " + word;
      word.clear();
      if (!*c) break;
    }
    plain += line + "\n";
  }
  std::string end = kUsageEnd;
  end.replace(end.find("%s"), 2, plain);
  return kUsage + sim::FaultHelp() + end;
}

// The names of --record, by commas.
std::vector<std::string> Names(const std::string& s) {
  // Empty names are left out: A,,B gives A and B, and an empty string gives an empty list, which
  // main refuses. Blanks are kept as part of a name.
  std::vector<std::string> a;
  std::size_t at = 0;
  while (at <= s.size()) {
    std::size_t comma = s.find(',', at);
    // The last name has no comma after it, so the end of the string stands in for one; at then
    // becomes size + 1 and ends the loop.
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) a.push_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return a;
}

}  // namespace

// Runs in a fixed order: options and their conflicts, listing, map, memory, program, scenario,
// record names, the check of the output files, and then either the fast run or the line session.
// Later steps need the earlier ones: scenario names resolve through the loaded program, and no
// output is opened until the inputs have loaded and the outputs have been compared with them and
// with each other. Bad input leaves with 1 through Fail.
int main(int argc, char** argv) {
  // Starts at 1000, above the character codes, so that these long options cannot collide with an
  // option letter in the switch below.
  enum { kFast = 1000, kScripted, kJUnit, kRecord, kRecordChange };
  const std::string sUsage = UsageText();
  if (support::fAnswerStandardOption(argc, argv, "korvet-sim", sUsage)) return 0;
  // B and P stand for --stop and --polite in the switch alone: they are missing from getopt's
  // string of letters, so -B and -P are unknown options.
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
      {"fast", no_argument, nullptr, kFast},
      {"scripted", no_argument, nullptr, kScripted},
      {"junit", required_argument, nullptr, kJUnit},
      {"record", required_argument, nullptr, kRecord},
      {"record-change", no_argument, nullptr, kRecordChange},
      {nullptr, 0, nullptr, 0},
  };
  sim::LineOptions line;
  std::string sMap, sScenario, sLog, sJUnit, sRecord;
  std::vector<std::string> asMemory, asRecord;
  std::vector<sim::Fault> aFault;
  // -1 means no seed was given, since 0 is a valid one; for the cycle 0 can mean that, as --cycle
  // takes 1 at the least.
  long liSeed = -1, liCycle = 0;
  bool lFast = false, lScripted = false, lRecordChange = false;
  // Takes a decimal number that fills the whole string: *s refuses an empty one and !*end refuses
  // a tail, as in 20ms. v is written even when the test fails, so use it only after true.
  auto number = [](const char* s, long lo, long hi, long& v) {
    char* end;
    v = std::strtol(s, &end, 10);
    return *s && !*end && v >= lo && v <= hi;
  };
  opterr = 0;  // its messages name the program by its path
  int c;
  // The leading colon makes a missing value come back as ':' instead of '?', so that the two cases
  // get their own messages. Operands may stand between options: getopt_long by default moves them
  // behind, and they start at optind after the loop.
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
        // Clearing bit 20H makes a small letter a capital: e (65H) becomes E (45H). The test of
        // the second character refuses words such as even.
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
        // The upper bound is the largest 32-bit value, because the seed is cast to std::uint32_t
        // further down.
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
        // Kept apart for now: the scenario file, loaded later, may bring faults of its own, and
        // these go behind them.
        aFault.push_back(fault);
        break;
      }
      case 'L':
        sLog = optarg;
        break;
      case 'P':
        line.lPolite = true;
        break;
      case kFast:
        lFast = true;
        break;
      case kScripted:
        lScripted = true;
        break;
      case kJUnit:
        sJUnit = optarg;
        break;
      case kRecord:
        // FILE and the names: two words.
        if (optind >= argc) return Fail("--record", "a file and the names, by commas");
        // optarg holds FILE alone. The names are the word after it, taken by hand; moving optind
        // past them keeps getopt from reading them as the listing.
        sRecord = optarg;
        asRecord = Names(argv[optind++]);
        if (asRecord.empty()) return Fail("--record", "a file and the names, by commas");
        break;
      case kRecordChange:
        lRecordChange = true;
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
  if (lFast && sScenario.empty()) return Fail("--fast", "runs a scenario: give --scenario FILE");
  if (lFast && (!line.sLink.empty() || !line.sTty.empty()))
    return Fail("--fast", "runs without a line; it does not go with --link or --tty");
  if (lRecordChange && sRecord.empty()) return Fail("--record-change", "goes with --record");

  sim::Project project;
  sim::Scenario scenario;
  std::string sError;
  std::vector<std::string> asWarning;
  if (!sim::LoadListing(argv[optind], project, sError, asWarning)) return Fail(sError);
  // With the executor its load report says what it makes of the jumps.
  if (lScripted)
    for (const std::string& w : asWarning) Warn(w);
  // Emptied so that the print after LoadScenario shows the scenario's warnings and not the
  // listing's again.
  asWarning.clear();
  if (!sMap.empty() && !sim::LoadMap(sMap, project, sError)) return Fail(sError);
  for (const std::string& m : asMemory)
    if (!sim::LoadMemory(m, project, sError)) return Fail(sError);

  // The program, or the walk of its D lines.
  sim::Program program;
  // Declared after program and project and so destroyed before them: the executor's controller and
  // ProgramIo hold references to the program, and ProgramIo one to the project.
  std::unique_ptr<sim::Controller> controller;
  std::unique_ptr<sim::WorldIo> io;
  sim::OperandResolver resolve;
  if (lScripted) {
    controller = std::make_unique<sim::ScriptedController>(project, scenario);
    io = std::make_unique<sim::MemoryIo>(project);
  } else {
    sim::LoadReport report;
    // Load reads the listing and the map again by itself; project keeps the first reading, from
    // which ProgramIo takes the text of the lines.
    bool ok = program.Load(argv[optind], sMap, report);
    // All of it at the start, not halfway through a session.
    for (const std::string& e : report.asError) Fail(e);
    if (!ok) return Fail(argv[optind], "the program cannot run");
    for (const std::string& w : report.asWarning) Warn(w);
    for (const std::string& pm : report.asPlainMemory)
      std::fprintf(stderr, "korvet-sim: plain memory: %s\n", pm.c_str());
    controller = std::make_unique<sim::ExecutorController>(program);
    io = std::make_unique<sim::ProgramIo>(program, project);
    resolve = [&](const std::string& t, sim::Operand& o) {
      return sim::ProgramOperand(program, project, t, o);
    };
  }
  // Must follow program.Load: with the executor, names in the scenario are looked up in the
  // program's declarations through resolve.
  if (!sScenario.empty() &&
      !sim::LoadScenario(sScenario, project, scenario, sError, &asWarning, resolve))
    return Fail(sError);
  for (const std::string& w : asWarning) Warn(w);
  if (!lScripted)
    for (const std::string& s : scenario.asScriptedOnly)
      Warn(s + ": applies only with --scripted, ignored");
  scenario.aFault.insert(scenario.aFault.end(), aFault.begin(), aFault.end());
  // The command line's seed replaces one from the scenario file, and 0 counts as given.
  if (liSeed >= 0) {
    if (!lScripted) Warn("--random applies only with --scripted, ignored");
    scenario.lRandom = true;
    scenario.liSeed = static_cast<std::uint32_t>(liSeed);
  }
  // --cycle wins over the scenario's own cycle statement, which is why it is applied after the
  // load.
  if (liCycle > 0) scenario.iCycleMs = static_cast<int>(liCycle);
  if (!lScripted) {
    // Without a time from either source the program keeps the 20 ms it starts with. Both calls
    // must come after Load, which starts from a fresh state, and SetPowerOnMemory after
    // LoadScenario too, so that the scenario's bytes and words are in the project's memory by
    // then.
    if (scenario.iCycleMs > 0) program.SetCycleTime(static_cast<std::uint32_t>(scenario.iCycleMs));
    sim::SetPowerOnMemory(project, program);
  }

  sim::RecordOptions record;
  record.sFile = sRecord;
  record.lOnChange = lRecordChange;
  for (const std::string& name : asRecord) {
    sim::Operand o;
    // Resolved before an output is opened, so a misspelled name ends the run without leaving an
    // empty record behind.
    bool ok = resolve ? resolve(name, o) : sim::DefaultOperand(project, name, o);
    if (!ok) return Fail("--record", "no such name or address " + name);
    record.aOperand.push_back(o);
  }

  // No output over an input or another output, before anything is written:
  // the files themselves, not their names (a link to the map is the map).
  std::vector<std::string> asInput = {argv[optind], sMap, sScenario};
  // A memory argument may end in @ADDR: from dump.bin@100 the name dump.bin is left. Without an @,
  // rfind gives npos and substr keeps the whole text.
  for (const std::string& m : asMemory) asInput.push_back(m.substr(0, m.rfind('@')));
  std::vector<std::string> asOutput;
  // A log of - is standard error and no file, so it becomes an empty name and is passed over.
  for (const std::string& out : {sLog == "-" ? std::string() : sLog, sRecord, sJUnit}) {
    if (out.empty()) continue;
    std::string sSame = dos::SameFileIn(out, asInput);
    if (!sSame.empty()) return Fail(out, "is the input " + sSame + "; outputs must be other files");
    sSame = dos::SameFileIn(out, asOutput);
    if (!sSame.empty()) return Fail(out, "is " + sSame + " again; each output needs its own file");
    asOutput.push_back(out);
  }

  if (lFast) {
    std::FILE* info = isatty(2) ? stderr : nullptr;
    // sError tells a run that broke off from one whose expectations failed: the first prints its
    // text, the second gives its result in rc.
    int rc = sim::RunScenarioFast(*controller, scenario, *io, record, sJUnit, stdout, info, sError);
    if (!sError.empty()) return Fail(sError);
    return rc;
  }

  std::FILE* logFile = nullptr;
  if (sLog == "-") {
    logFile = stderr;
  } else if (!sLog.empty()) {
    std::string sWhy;
    logFile = dos::OpenLogStream(sLog, false, &sWhy);
    if (!logFile) return Fail(sLog, "cannot create the log: " + sWhy);
  }
  sim::Log log(logFile);
  // A person at a terminal is told what runs; scripts read only the path.
  std::FILE* info = isatty(2) && logFile != stderr ? stderr : nullptr;
  sim::Recorder recorder;
  if (!sRecord.empty() && !recorder.Open(record.sFile, record.aOperand, record.lOnChange, sError))
    return Fail(sError);
  sim::WorldLink world(*controller, scenario, *io, sRecord.empty() ? nullptr : &recorder, stderr);
  int rc = sim::RunLine(project, *controller, scenario, line, log, stdout, info, sError);
  // rc is tested last so that the log is closed even after a failed session; the session's own
  // error is then the one reported, below. Standard error is left open for those messages.
  if (logFile && logFile != stderr && (std::ferror(logFile) | std::fclose(logFile)) != 0 && rc == 0)
    return Fail(sLog, std::string("cannot write the log: ") + std::strerror(errno));
  if (rc != 0) return Fail(sError);
  if (!recorder.Close(sError)) return Fail(sError);
  // The expectations the session's time reached.
  if (!world.TheWorld().Outcomes().empty() || !sJUnit.empty()) {
    // From here the exit code is that of the expectations. With --junit the report is written even
    // when none was reached.
    rc = sim::ReportOutcomes(scenario, world.TheWorld(), sJUnit, 0, stdout, stderr, sError);
    if (!sError.empty()) return Fail(sError);
  }
  return rc;
}
