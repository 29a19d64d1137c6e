// The program: its keyword table, the command line and run modes, the
// listing file, the banner and help, and the end sequence.
#include "locater/segloc.h"

#include <optional>
#include <vector>

#include "control/echo.h"
#include "control/messages.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/statements.h"
#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "dos/dos_process.h"
#include "locater/symbols.h"

namespace segloc {

SeglocState gSegloc;

namespace {

SeglocState& g = gSegloc;

// SET as the reader has it; when it switches the echo box on, the box is
// drawn then, as it would have been at the start.
int pStavSetSegloc(char c, int iStep) {
  // The box is drawn only once the whole statement has been read, and the lEchoInit test keeps a
  // box that is already up from being started a second time.
  int next = control::pStavSet(c, iStep);
  if (next == control::kEndStatement && control::gMsg.lEchoBox && !control::gMsg.lEchoInit) {
    control::EchoInit();
    control::EchoRezim("Start");
  }
  return next;
}

int pStavFileLs2(char c, int iStep) {
  return control::fFileNameStatement(c, iStep, &g.sNameLs2);
}

int pStavFileDebug(char c, int iStep) {
  return control::fFileNameStatement(c, iStep, &control::gMsg.sNameDebug);
}

// Reads a parenthesised list of quoted names one character at a time. The value returned is the
// step for the next character, so step 1 repeats until the closing bracket.
int pStavFileList(char c, int iStep) {
  if (iStep == control::kOnKeyWord) return 0;
  if (iStep == 0) return control::fWaitOpen(c, 0, 1);
  if (c == ')') return control::kEndStatement;
  // Whatever is neither a bracket nor a quote is passed over, so names may be parted by commas,
  // blanks or nothing.
  if (c != '"') return 1;
  std::string name = control::fReadString().substr(0, LEN_FILENAME);
  // wFileListEnd is both the count and the next free index, counted from 0. When the table is
  // full, the name just read is dropped, the names before it stay, and the statement ends here.
  if (g.wFileListEnd == MAX_LISTFILE) {
    control::pOutWarningNl("*** WARNING : Prilis dlouhy seznam .LST");
    control::pOutWarningNl_("Soubor : " + name);
    return control::kEndStatement;
  }
  g.aFileList[g.wFileListEnd++] = name;
  return 1;
}

int pStavModeList(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      return 0;
    case 0:
      return control::fWaitOpen(c, 0, 1);
    case 1: {
      if (!control::fMultipl(c)) return control::fSkipItem(c, 1);
      std::string mode = control::fItemName();
      // The comparison is exact. A word other than these two leaves bModeList as it was, without a
      // message.
      if (mode == "INTEL") g.bModeList = 0;
      if (mode == "VELO") g.bModeList = 1;
      return 2;
    }
    default:
      // Once one word has been taken, the rest up to the bracket is skipped, so a second mode in
      // the same statement has no effect.
      return c == ')' ? control::kEndStatement : 2;
  }
}

// ORDER SLOT: slot numbers of SEGLOC; every keyword acts. Slot 8's name is
// replaced by the first start word of MAPSTART when a file is read.
// clang-format off
constexpr control::Slot kSlots[] = {
    /*  1 */ {"FILEMAP", 10, control::pStavFileMap},
    /*  2 */ {"FILEEXE", 20, pStavFileExe},
    /*  3 */ {"FILEOUT", 30, pStavFileOut},
    /*  4 */ {"NOINIT", 35, pStavNoInit},
    /*  5 */ {"PATHTEMP", 40, pStavPathTemp},
    /*  6 */ {"GROUP", 50, pStavGroup},
    /*  7 */ {"SEGMENT", 60, pStavSegment},
    /*  8 */ {"START", 80, pStavStart},
    /*  9 */ {"", 0},
    /* 10 */ {"END", 100, control::pStavEnd},
    /* 11 */ {"MAPSTART", 120, pStavMapStart},
    /* 12 */ {"MAPSTOP", 130, pStavMapStop},
    /* 13 */ {"NOTEST", 36, pStavNoTest},
    /* 14 */ {"DEBUG", 140, control::pStavDebug},
    /* 15 */ {"FILEDEBUG", 145, pStavFileDebug},
    /* 16 */ {"FILEMP2", 160, control::pStavFileMp2},
    /* 17 */ {"FILELS2", 170, pStavFileLs2},
    /* 18 */ {"TYPESCANSEG", 180, pStavTypeScanSeg},
    /* 19 */ {"CFG", 37, control::pStavCfg},
    /* 20 */ {"SET", 190, pStavSetSegloc},
    /* 21 */ {"USE", 38, control::pStavUse},
    /* 22 */ {"FILELIST", 220, pStavFileList},
    /* 23 */ {"MODELIST", 240, pStavModeList},
    /* 24 */ {"LENGTHRELOTAB", 150, pStavLengthReloTab},
    /* 25 */ {"SIZEBUFERSEG", 155, pStavSizeBuferSeg},
};
// clang-format on

constexpr auto kKeyWords = control::fKeyWords(kSlots);
// Both tables are built from kSlots at compile time. Slot 9 has neither name nor handler but keeps
// its place, so that END stays at slot 10. A slot number is one more than its index in kKeyWords.
constexpr auto kStatements = control::fStatements<control::fHandledSlots(kSlots)>(kSlots);
// The slot that pFillKeyWordSegloc renames.
static_assert(kKeyWords[kKeyWordStartSlot - 1].sName == "START");

// ORDER OPTION: index in CommandLine::alOption.
// clang-format off
constexpr std::string_view kOptions[] = {
    "/?", "/H", "/R", "/S", "/C", "/D", "/F", "/E",
    "/HL", "/RL", "/SL", "/AL", "/HL-", "/RL-", "/SL-", "/AL-",
    "/CL", "/DL", "/CL-", "/DL-", "/B", "/E-",
};
// The values are positions in kOptions and must stay in step with it: "/HL" is entry 8, as is
// kOptHeadList, and "/HL-" is entry 12, as is kOptHeadListOff. A string put in the middle shifts
// every option behind it.
enum Option {
    kOptHelp, kOptHead, kOptReloTab, kOptSort, kOptCtrlTab, kOptCtrlTabAfter, kOptTest, kOptNoTest,
    kOptHeadList, kOptReloList, kOptSortList, kOptReportList,
    kOptHeadListOff, kOptReloListOff, kOptSortListOff, kOptReportListOff,
};
// clang-format on

constexpr control::StartupRules kRules = {
    .wMaxArgName = control::LEN_DOSPARAM, .lDefaultRequired = true, .lMarkers = true};

void pWriteBanner() {
  zaklad::OutConNl("Locater    Version 1.0");
  zaklad::OutConNl("");
}

void pWriteHelp() {
  const std::string def(control::kDefinitionFileShortName);
  // clang-format off
  zaklad::OutConNl("Sintaxe :  SEGLOC  [option] [#<" + def + ">] [@<CtrlFile>] [<Fiel1...>]");
  zaklad::OutConNl("");
  zaklad::OutConNl("#<" + def + "> - souboru definici jemen vstupnich a vystupnich souboru");
  zaklad::OutConNl("@<CrelFiel> - ridici soubor");
  zaklad::OutConNl("<Fiel1>     - jmeno soubru");
  zaklad::OutConNl("/?          - Zobrazi tento navod");
  zaklad::OutConNl("/h, /hl[-]  - Vypis hlavicky exe na konzoly, vypis[potlaceni] do listingu ");
  zaklad::OutConNl("/r, /rl[-]  - Vypis relokacni tabulku, na konzoly, vypis[potlaceni] do listingu ");
  zaklad::OutConNl("/s, /sl[-]  - Vypis setridene relokacni tabulku, vypis[potlaceni] do listingu ");
  zaklad::OutConNl("    /al[-]  - Vypis[potlaceni] relokacnich kroku do listingu");
  zaklad::OutConNl("/c,         - Vypis ridici tabulku pred relokaci na konsoli");
  zaklad::OutConNl("/d,         - Vypise ridici tabulku po relokaci, na konsoli");
  zaklad::OutConNl("");
  // clang-format on
  control::pWriteUseText();
}

// The list options override the settings; "-" wins.
void pApplyListOptions(const control::CommandLine& cmd) {
  struct Pair {
    Option on, off;
    bool* pFlag;
  };
  const Pair pairs[] = {
      {kOptHeadList, kOptHeadListOff, &control::gSet.lHeadList},
      {kOptReloList, kOptReloListOff, &control::gSet.lReloTabList},
      {kOptSortList, kOptSortListOff, &control::gSet.lReloTabListSort},
      {kOptReportList, kOptReportListOff, &control::gSet.lReportList},
  };
  // With neither form given, the flag keeps the value it had from the control files. With both
  // "/HL" and "/HL-" given, the first branch is taken and lHeadList becomes false.
  for (const Pair& p : pairs) {
    if (cmd.alOption[p.off]) {
      *p.pFlag = false;
    } else if (cmd.alOption[p.on]) {
      *p.pFlag = true;
    }
  }
  // "/E" can only switch lNoTest on; without it the value already set stays.
  if (cmd.alOption[kOptNoTest]) g.lNoTest = true;
}

// An empty first parameter leaves the name already in g. The call has to come after the control
// files are read, so that the command line has the last word.
void pTakeExeName() {
  if (!control::gSintax.acParamDos[1].empty()) g.sNameExe = control::gSintax.acParamDos[1];
}

void pOpenListing() {
  std::string name = fNameLs2();
  control::EchoLs2File1(name);
  control::EchoLs2File2("Open");
  control::pOpenLs2(name);
  control::EchoLs2File2("Open O.K");
  // Only the bare name goes into the heading: "C:\WORK\PROG.LS2" gives "PROG.LS2", and a name
  // without a separator is written whole.
  std::size_t sep = name.find_last_of("\\/:");
  control::pOutLs2Nl("File " + (sep == std::string::npos ? name : name.substr(sep + 1)));
  control::pOutLs2Nl("");
}

// The symbol map of the laid-out table, when FILEMP2 names one.
void pWriteSymbolMap() {
  if (control::gSet.sNameMp2.empty()) return;
  std::vector<SegmentView> aSeg;
  // The control table is counted from 1 and wCtrlTabEnd is its last used entry, so the bound is
  // inclusive.
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    const CtrlTabRecord& r = g.CtrlTab[q];
    aSeg.push_back({r.NameSeg, r.ClasSegExe, r.NameSegExe,
                    static_cast<std::uint32_t>(r.StartSegOut),
                    static_cast<std::uint32_t>(r.StopSegOut),
                    static_cast<std::uint32_t>(r.LengthSegExe), r.BaseOutPara});
  }
  // The span covers just the names that were read, not the whole fixed table.
  pWriteMp2(control::gSet.sNameMp2, aSeg, std::span(g.aFileList.data(), g.wFileListEnd),
            g.bModeList);
}

// The listing's last lines, behind the totals.
void pEndListing() {
  control::pOutLs2Nl("");
  control::pOutLs2Nl("End");
}

// From the first output that takes its name to the end of the run a signal
// waits, so that the images, the map and the listing of a run appear
// together.
std::optional<dos::SignalHold> gCommitHold;

// Every output is closed, flushed and checked here; none takes its name
// before the listing, the last, is complete too (pCommitWorkFiles): a
// fatal end leaves the set of the run before whole.
void pCloseWorkFiles() {
  pDeleteReloFiles();
  pCloseOutFile();
  pCloseExe();
  pCloseReloFile();
  pCloseLst();
  pCloseMp2();
}

void pCommitWorkFiles() {
  gCommitHold.emplace();
  pCommitOutFiles();
  pCommitMp2();
}

// An output that is an input of the run would be destroyed before it is
// read, two outputs that are one file would be written over each other:
// said before anything is written, and the run ends.
void pCheckOutputs() {
  struct Named {
    std::string sName;
    dos::FileKey key;
  };
  std::vector<Named> outputs, inputs;
  // A device takes what comes (two outputs to /dev/null are no conflict).
  auto output = [&](const std::string& name) {
    if (name.empty()) return;
    dos::FileKey key = dos::KeyOfFile(name);
    if (!key.exists || key.regular) outputs.push_back({name, key});
  };
  auto input = [&](const std::string& name) {
    if (!name.empty()) inputs.push_back({name, dos::KeyOfFile(name)});
  };
  for (std::size_t k = 1; k <= g.wOutFileEnd; ++k) output(g.asNameOut[k].sName);
  output(fNameLs2());
  output(control::gSet.sNameMp2);
  output(control::gMsg.sNameDebug);
  for (const std::string& name : control::gSintax.asInputFile) input(name);
  input(fExeFileName());
  if (!control::gSet.sNameMap.empty()) input(fMapFileName());
  for (std::size_t k = 0; k < g.wFileListEnd; ++k) input(g.aFileList[k]);
  bool lFault = false;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const Named& in : inputs) {
      if (!dos::SameFileKey(outputs[i].key, in.key)) continue;
      control::pOutErrorNl(
          control::fText<control::Text::kOutputIsInput>(outputs[i].sName, in.sName));
      lFault = true;
      break;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!dos::SameFileKey(outputs[i].key, outputs[j].key)) continue;
      control::pOutErrorNl(
          control::fText<control::Text::kOutputsOneFile>(outputs[j].sName, outputs[i].sName));
      lFault = true;
    }
  }
  if (lFault) control::pEndProgram();
}

// What a fatal end left: no output of the run replaces a file, no temporary
// stays. After a complete end sequence there is nothing left to do.
void pDiscardWorkFiles() {
  pDiscardReloFiles();
  pDiscardOutFiles();
  pDiscardMp2();
}

void pWork(const control::CommandLine& cmd) {
  if (cmd.alOption[kOptHead] || cmd.alOption[kOptReloTab]) {
    pTakeExeName();
    if (cmd.alOption[kOptHead]) pListHeadExe(kToConsole);
    if (cmd.alOption[kOptReloTab]) pListReloTab(kToConsole);
    return;
  }
  bool lCfgRead = control::fReadDefaultConfig(kSeglocGrammar, kRules, cmd);
  control::EchoInit();
  control::EchoRezim("Start");
  control::pReadUserControl(kSeglocGrammar, kRules, cmd);
  lCfgRead = lCfgRead || cmd.sNameUser.has_value();
  pApplyListOptions(cmd);
  pTakeExeName();
  pSizeReloTab();
  pCheckOutputs();
  pOpenListing();
  pReadMap();
  if (cmd.alOption[kOptCtrlTab]) {
    if (lCfgRead) pListCtrlTab();
    return;
  }
  if (cmd.alOption[kOptTest]) {
    pTestCtrlTab(lCfgRead);
    return;
  }
  if (cmd.alOption[kOptSort]) {
    pSortReloTab();
    pListReloTabSort(kToConsole);
    return;
  }
  pCheckMap();
  pOpenExe();
  if (!control::gMsg.lEchoBox) zaklad::OutConNl("Locate file:       " + g.sNameExe);
  if (control::gSet.lHeadList) pListHeadExe(kToListing);
  if (control::gSet.lReloTabList) pListReloTab(kToListing);
  if (control::gSet.lReloTabListSort) {
    pSortReloTab();
    pListReloTabSort(kToListing);
  }
  pSortReloTab();
  pLayout();
  pRelocate();
  pWriteSymbolMap();
  if (cmd.alOption[kOptCtrlTabAfter] && lCfgRead) pListCtrlTab();
  control::pEndProgram();
}

}  // namespace

constexpr control::Grammar kSeglocGrammar = {
    .asKeyWord = kKeyWords,
    .wMaxStav = 0xFF,
    .aStatement = kStatements,
    .lReportUnknown = false,
    .pFillKeyWord = pFillKeyWordSegloc,
};
// The count includes the nameless slot 9. A slot added to kSlots stops the build until this number
// is changed too.
static_assert(kSeglocGrammar.asKeyWord.size() == 25);
static_assert(control::fGrammarValid(kSeglocGrammar));

std::string fNameLs2() {
  auto split = [](std::string_view s, std::string* dir, std::string* name, std::string* ext) {
    std::size_t sep = s.find_last_of("\\/:");
    std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    *dir = std::string(s.substr(0, start));
    std::string_view rest = s.substr(start);
    std::size_t dot = rest.rfind('.');
    *name = std::string(rest.substr(0, dot));
    *ext = dot == std::string_view::npos ? "" : std::string(rest.substr(dot));
  };
  // A device named as it stands is written as it stands.
  if (!g.sNameLs2.empty() && dos::IsDevice(g.sNameLs2)) return g.sNameLs2;
  std::string dir, name, ext, exeDir, exeName, exeExt;
  split(g.sNameLs2, &dir, &name, &ext);
  split(g.sNameExe, &exeDir, &exeName, &exeExt);
  if (name.empty()) name = exeName.substr(0, 8);
  if (ext.empty()) ext = ".LS2";
  return dir + name + ext;
}

void ResetSegloc() {
  // The files are closed while g still holds their variables, since the assignment at the end
  // overwrites them. The I/O result is then taken and dropped, so that a failed close does not
  // carry over into the next run.
  for (zaklad::UntypedFile* f : {&g.CanelExe, &g.CanelOut, &g.CanelRelo}) zaklad::CloseFile(*f);
  zaklad::TakeIoResult();
  pFreeBuffers();
  ResetMp2();
  g = SeglocState{};
}

int SeglocRun(std::span<const std::string> asArgs) {
  control::ResetControl();
  ResetSegloc();
  if (!fAllocateBuffers()) return 1;
  control::CommandLine cmd = control::fReadCommandLine(asArgs, kOptions, control::LEN_DOSPARAM);
  pWriteBanner();
  if (cmd.lNoArguments) {
    control::pWriteUseHelp();
    pFreeBuffers();
    return 0;
  }
  if (cmd.alOption[kOptHelp]) {
    pWriteHelp();
    pFreeBuffers();
    return 0;
  }
  int rc = control::RunProgram(control::EndSequence{.pCloseWorkFiles = pCloseWorkFiles,
                                                    .pEndListing = pEndListing,
                                                    .pCommitWorkFiles = pCommitWorkFiles},
                               [&] { pWork(cmd); });
  pDiscardWorkFiles();
  gCommitHold.reset();
  pFreeBuffers();
  return rc;
}

int SeglocMain(int argc, char** argv) {
  // Drops the program name. With argc 0 both ends of the range are argv, which gives an empty list
  // instead of a start behind the end.
  std::vector<std::string> asArgs(argv + (argc > 0 ? 1 : 0), argv + argc);
  return SeglocRun(asArgs);
}

}  // namespace segloc
