// The program: its keyword table, the command line, the banner and help,
// the run sequence and the end sequence.
#include "eprom/sumka.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/echo.h"
#include "control/messages.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/statements.h"
#include "dos/dos_process.h"

namespace sumka {

SumkaState gSumka;

namespace {

void* HeapAllocate(std::size_t n) {
  return std::malloc(n);
}

}  // namespace

void* (*upAllocate)(std::size_t) = HeapAllocate;

namespace {

SumkaState& g = gSumka;

// SET as the reader has it; when it switches the echo box on, the box is
// drawn then, as it would have been at the start.
int pStavSetSumka(char c, int iStep) {
  int next = control::pStavSet(c, iStep);
  if (next == control::kEndStatement && control::gMsg.lEchoBox && !control::gMsg.lEchoInit) {
    control::EchoInit();
    control::EchoRezim("Start");
  }
  return next;
}

// ORDER SLOT: slot numbers of SUMKA; a slot not listed is empty. FILEOUT
// (30) and FILELIST (220) have no handler: the rest of the file is ignored.
// END (100) stops the file through its handler.
// clang-format off
constexpr control::Slot kSlots[] = {
    /*  1 */ {"FILEMAP", 10, control::pStavFileMap},
    /*  2 */ {"", 0},
    /*  3 */ {"FILEOUT", 30},
    /*  4 */ {"", 0},
    /*  5 */ {"CFG", 50, control::pStavNone},
    /*  6 */ {"", 0},
    /*  7 */ {"", 0},
    /*  8 */ {"", 0},
    /*  9 */ {"", 0},
    /* 10 */ {"END", 100, control::pStavEnd},
    /* 11 */ {"", 0},
    /* 12 */ {"", 0},
    /* 13 */ {"", 0},
    /* 14 */ {"DEBUG", 140, control::pStavDebug},
    /* 15 */ {"", 0},
    /* 16 */ {"FILEMP2", 160, control::pStavFileMp2},
    /* 17 */ {"", 0},
    /* 18 */ {"", 0},
    /* 19 */ {"", 0},
    /* 20 */ {"SET", 190, pStavSetSumka},
    /* 21 */ {"", 0},
    /* 22 */ {"FILELIST", 220},
    /* 23 */ {"", 0},
    /* 24 */ {"", 0},
    /* 25 */ {"", 0},
    /* 26 */ {"", 0},
    /* 27 */ {"FILEEPROM", 300, pStavFileEprom},
    /* 28 */ {"ORG", 330, pStavOrg},
    /* 29 */ {"FILEFRAGMENT", 310, pStavFileFragment},
    /* 30 */ {"SUM", 320, pStavSum},
    /* 31 */ {"STRING", 380, pStavString},
    /* 32 */ {"BYTE", 350, pStavByte},
    /* 33 */ {"WORD", 360, pStavWord},
    /* 34 */ {"DWORD", 370, pStavDWord},
    /* 35 */ {"CLOSEEPROM", 400, pStavCloseEprom},
    /* 36 */ {"OPENFILESUM", 410, pStavOpenFileSum},
    /* 37 */ {"MAKESUMV1", 420, pStavMakeSumV1},
    /* 38 */ {"CLOSEFILESUM", 430, pStavCloseFileSum},
    /* 39 */ {"", 0},
    /* 40 */ {"", 0},
};
// clang-format on

constexpr auto kKeyWords = control::fKeyWords(kSlots);
constexpr auto kStatements = control::fStatements<control::fHandledSlots(kSlots)>(kSlots);

// ORDER OPTION: index in CommandLine::alOption. Other options (/S among
// them) are ignored.
constexpr std::string_view kOptions[] = {"/?", "/H", "/C", "/C+", "/C-"};
enum Option { kOptHelp, kOptHelpH, kOptConfigOnly, kOptConfigFirst, kOptNoConfig };

constexpr control::StartupRules kRules = {
    .wMaxArgName = LEN_FILENAME, .lDefaultRequired = false, .lMarkers = false};

void pWriteBanner() {
  zaklad::OutConNl("Make Sum for PIS Version 1.0");
  zaklad::OutConNl("");
}

void pWriteHelp() {
  const std::string def(control::kDefinitionFileShortName);
  zaklad::OutConNl("Sintaxe :  SUMKA  [option] [#<" + def + ">] [@<CtrlFile>]");
  zaklad::OutConNl("");
  zaklad::OutConNl("#<" + def + "> - souboru definici jemen vstupnich a vystupnich souboru");
  zaklad::OutConNl("@<CrelFiel> - ridici soubor");
  zaklad::OutConNl("/?      - Zobrazi tento navod");
  zaklad::OutConNl("/S      - Vypocte sumy a vlozi je do vystupniho souboru");
  zaklad::OutConNl("/C      - Provede pouze konfiguracnisoubor");
  zaklad::OutConNl("/C+     - pred uzivatelsym souborem proved konfiguracni (prednastaveno)");
  zaklad::OutConNl("/C-     - potlaci vykon konfiguracniho souboru");
  control::pWriteUseText();
}

void pFreeBuffers() {
  g.abBuferSegment.reset();
  g.abVypln.reset();
}

// The copy and fill buffers, once for the run; false when the heap is too
// small (the message is written).
bool fAllocateBuffers() {
  g.abBuferSegment.reset(static_cast<std::uint8_t*>(upAllocate(liSize_BuferSegment)));
  g.abVypln.reset(static_cast<std::uint8_t*>(upAllocate(LEN_BUFERVYPLN)));
  if (g.abBuferSegment != nullptr && g.abVypln != nullptr) {
    std::memset(g.abVypln.get(), CONST_VYPLN, LEN_BUFERVYPLN);
    return true;
  }
  pFreeBuffers();
  control::pReportSmallHeap(liSize_BuferSegment + LEN_BUFERVYPLN, upAllocate);
  return false;
}

// The files SUMKA closes at its end: what the control file left open keeps
// all that was written to it.
void pCloseWorkFiles() {
  if (zaklad::IsOpen(g.CanelFileEprom)) pEpromClose();
  if (zaklad::IsOpen(g.CanelFileSum)) pCloseSum();
}

void pWork(const control::CommandLine& cmd) {
  control::EchoInit();
  control::EchoRezim("Start");
  if (cmd.alOption[kOptConfigOnly]) {
    control::fReadDefaultConfig(kSumkaGrammar, kRules, cmd);
    return;
  }
  if (!cmd.alOption[kOptNoConfig]) control::fReadDefaultConfig(kSumkaGrammar, kRules, cmd);
  control::pReadUserControl(kSumkaGrammar, kRules, cmd);
  control::pEndProgram();
}

}  // namespace

constexpr control::Grammar kSumkaGrammar = {
    .asKeyWord = kKeyWords,
    .wMaxStav = 0xFFFF,
    .aStatement = kStatements,
    .lReportUnknown = true,
};
static_assert(kSumkaGrammar.asKeyWord.size() == 40);
static_assert(control::fGrammarValid(kSumkaGrammar));

void ResetSumka() {
  g = SumkaState{};
}

int SumkaRun(std::span<const std::string> asArgs) {
  control::ResetControl();
  ResetSumka();
  if (!fAllocateBuffers()) return 1;
  control::CommandLine cmd = control::fReadCommandLine(asArgs, kOptions, LEN_FILENAME);
  pWriteBanner();
  if (cmd.lNoArguments) {
    control::pWriteUseHelp();
    return 0;
  }
  // -h and --help cannot be control files or arguments one means: the help.
  const bool lHelpWord = !asArgs.empty() && (asArgs[0] == "-h" || asArgs[0] == "--help");
  if (cmd.alOption[kOptHelp] || cmd.alOption[kOptHelpH] || lHelpWord) {
    pWriteHelp();
    return 0;
  }
  int rc = control::RunProgram(control::EndSequence{.pCloseWorkFiles = pCloseWorkFiles},
                               [&] { pWork(cmd); });
  // Not closed by the end sequence: a fatal end. The image named before the
  // run stays as it was.
  g.EpromOut.Discard();
  pFreeBuffers();
  return rc;
}

int SumkaMain(int argc, char** argv) {
  std::vector<std::string> asArgs(argv + (argc > 0 ? 1 : 0), argv + argc);
  return SumkaRun(asArgs);
}

}  // namespace sumka
