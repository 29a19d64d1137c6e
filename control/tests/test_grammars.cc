#include "control/tests/test_grammars.h"

#include "control/messages.h"
#include "control/statements.h"
#include "support/zaklad.h"

namespace control::testing {

std::vector<std::string> gLog;

namespace {

enum class Item { kString, kWord, kNumber };

// ( item , item ... ): each item, a number in decimal.
template <const char* kName, Item kItem>
int LogItems(char c, int iStep) {
  switch (iStep) {
    case kOnKeyWord:
      return 0;
    case 0:
      return fWaitOpen(c, 0, 1);
    case 1: {
      if (!(kItem == Item::kString ? c == '"' : fMultipl(c))) return fSkipItem(c, 1);
      std::string value = kItem == Item::kString ? fReadString()
                          : kItem == Item::kWord ? fItemWord()
                                                 : zaklad::ValToStrD(fItemNumber());
      gLog.push_back(std::string(kName) + " " + value);
      return 2;
    }
    default:
      return fWaitSeparator(c, 2, 1);
  }
}

// A keyword without a list: logged at once.
template <const char* kName>
int LogKeyWord(char, int) {
  gLog.push_back(kName);
  return kEndStatement;
}

constexpr char kFileExe[] = "FILEEXE";
constexpr char kFileOut[] = "FILEOUT";
constexpr char kNoInit[] = "NOINIT";
constexpr char kGroup[] = "GROUP";
constexpr char kStart[] = "START";
constexpr char kLengthReloTab[] = "LENGTHRELOTAB";
constexpr char kFileEprom[] = "FILEEPROM";
constexpr char kString[] = "STRING";
constexpr char kByte[] = "BYTE";
constexpr char kCloseEprom[] = "CLOSEEPROM";

// ORDER SLOT: slot numbers of the locater.
// clang-format off
constexpr KeyWord kSeglocKeyWords[] = {
    /*  1 */ {"FILEMAP", 10},
    /*  2 */ {"FILEEXE", 20},
    /*  3 */ {"FILEOUT", 30},
    /*  4 */ {"NOINIT", 35},
    /*  5 */ {"PATHTEMP", 40},
    /*  6 */ {"GROUP", 50},
    /*  7 */ {"SEGMENT", 60},
    /*  8 */ {"START", 80},
    /*  9 */ {"", 0},
    /* 10 */ {"END", 100},
    /* 11 */ {"MAPSTART", 120},
    /* 12 */ {"MAPSTOP", 130},
    /* 13 */ {"NOTEST", 36},
    /* 14 */ {"DEBUG", 140},
    /* 15 */ {"FILEDEBUG", 145},
    /* 16 */ {"FILEMP2", 160},
    /* 17 */ {"FILELS2", 170},
    /* 18 */ {"TYPESCANSEG", 180},
    /* 19 */ {"CFG", 37},
    /* 20 */ {"SET", 190},
    /* 21 */ {"USE", 38},
    /* 22 */ {"FILELIST", 220},
    /* 23 */ {"MODELIST", 240},
    /* 24 */ {"LENGTHRELOTAB", 150},
    /* 25 */ {"SIZEBUFERSEG", 155},
};
// clang-format on

// clang-format off
constexpr Statement kSeglocStatements[] = {
    {10, pStavFileMap},
    {20, LogItems<kFileExe, Item::kString>},
    {30, LogItems<kFileOut, Item::kString>},
    {35, LogKeyWord<kNoInit>},
    {50, LogItems<kGroup, Item::kWord>},
    {80, LogKeyWord<kStart>},
    {100, pStavEnd},
    {140, pStavDebug},
    {160, pStavFileMp2},
    {37, pStavCfg},
    {190, pStavSet},
    {38, pStavUse},
    {150, LogItems<kLengthReloTab, Item::kNumber>},
};
// clang-format on

// ORDER SLOT: slot numbers of the EPROM builder.
// clang-format off
constexpr KeyWord kSumkaKeyWords[] = {
    /*  1 */ {"FILEMAP", 10},
    /*  2 */ {"", 0},
    /*  3 */ {"FILEOUT", 30},
    /*  4 */ {"", 0},
    /*  5 */ {"CFG", 50},
    /*  6 */ {"", 0},
    /*  7 */ {"", 0},
    /*  8 */ {"", 0},
    /*  9 */ {"", 0},
    /* 10 */ {"END", 100},
    /* 11 */ {"", 0},
    /* 12 */ {"", 0},
    /* 13 */ {"", 0},
    /* 14 */ {"DEBUG", 140},
    /* 15 */ {"", 0},
    /* 16 */ {"FILEMP2", 160},
    /* 17 */ {"", 0},
    /* 18 */ {"", 0},
    /* 19 */ {"", 0},
    /* 20 */ {"SET", 190},
    /* 21 */ {"", 0},
    /* 22 */ {"FILELIST", 220},
    /* 23 */ {"", 0},
    /* 24 */ {"", 0},
    /* 25 */ {"", 0},
    /* 26 */ {"", 0},
    /* 27 */ {"FILEEPROM", 300},
    /* 28 */ {"ORG", 330},
    /* 29 */ {"FILEFRAGMENT", 310},
    /* 30 */ {"SUM", 320},
    /* 31 */ {"STRING", 380},
    /* 32 */ {"BYTE", 350},
    /* 33 */ {"WORD", 360},
    /* 34 */ {"DWORD", 370},
    /* 35 */ {"CLOSEEPROM", 400},
    /* 36 */ {"OPENFILESUM", 410},
    /* 37 */ {"MAKESUMV1", 420},
    /* 38 */ {"CLOSEFILESUM", 430},
    /* 39 */ {"", 0},
    /* 40 */ {"", 0},
};
// clang-format on

// FILEOUT, END and FILELIST have no handler: the rest of the file is ignored.
// clang-format off
constexpr Statement kSumkaStatements[] = {
    {10, pStavFileMap},
    {50, pStavNone},
    {140, pStavDebug},
    {160, pStavFileMp2},
    {190, pStavSet},
    {300, LogItems<kFileEprom, Item::kString>},
    {380, LogItems<kString, Item::kString>},
    {350, LogItems<kByte, Item::kNumber>},
    {400, LogKeyWord<kCloseEprom>},
};
// clang-format on

}  // namespace

const Grammar kSeglocGrammar = {
    .asKeyWord = kSeglocKeyWords,
    .wMaxStav = 0xFF,
    .aStatement = kSeglocStatements,
    .lReportUnknown = false,
};
const Grammar kSumkaGrammar = {
    .asKeyWord = kSumkaKeyWords,
    .wMaxStav = 0xFFFF,
    .aStatement = kSumkaStatements,
    .lReportUnknown = true,
};

static_assert(std::size(kSeglocKeyWords) == 25);
static_assert(std::size(kSumkaKeyWords) == 40);
static_assert(fGrammarValid(Grammar{kSeglocKeyWords, 0xFF, kSeglocStatements, false}));
static_assert(fGrammarValid(Grammar{kSumkaKeyWords, 0xFFFF, kSumkaStatements, true}));

}  // namespace control::testing
