/*
 * Builds two small grammars whose handlers log what the reader hands them, so that a test can
 * compare the log with its control text. A slot table pairs keywords and their numbers with
 * handlers, and fKeyWords and fStatements turn it into the lists of a Grammar at compile time. The
 * entries gather in the shared gLog, which nothing here empties, so callers must clear it between
 * reads.
 */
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
  // The result is the next step: 0 waits for the parenthesis, 1 takes an item, 2 waits for a
  // separator and leads back to 1. BYTE(1, 2) thus takes its items in two visits to step 1.
  switch (iStep) {
    case kOnKeyWord:
      return 0;
    case 0:
      return fWaitOpen(c, 0, 1);
    case 1: {
      // A string starts at its quote, a word or number at a character fMultipl accepts; GROUP()
      // has neither and logs nothing.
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

// Named arrays, because a template argument cannot point to a string literal.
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

// clang-format off
constexpr Slot kQuietSlots[] = {
    {"FILEMAP", 10, pStavFileMap},
    {"FILEEXE", 20, LogItems<kFileExe, Item::kString>},
    {"FILEOUT", 30, LogItems<kFileOut, Item::kString>},
    {"NOINIT", 35, LogKeyWord<kNoInit>},
    {"CFG", 37, pStavCfg},
    {"USE", 38, pStavUse},
    {"GROUP", 50, LogItems<kGroup, Item::kWord>},
    {"START", 80, LogKeyWord<kStart>},
    {"", 0},
    {"END", 100, pStavEnd},
    {"DEBUG", 140, pStavDebug},
    {"LENGTHRELOTAB", 150, LogItems<kLengthReloTab, Item::kNumber>},
    {"FILEMP2", 160, pStavFileMp2},
    {"SET", 190, pStavSet},
};

// END, FILEOUT and FILELIST have no handler here: the reader stops at them.
constexpr Slot kReportingSlots[] = {
    {"FILEMAP", 10, pStavFileMap},
    {"FILEOUT", 30},
    {"CFG", 50, pStavNone},
    {"END", 100},
    {"DEBUG", 140, pStavDebug},
    {"FILEMP2", 160, pStavFileMp2},
    {"SET", 190, pStavSet},
    {"FILELIST", 220},
    {"", 0},
    {"FILEEPROM", 300, LogItems<kFileEprom, Item::kString>},
    {"BYTE", 350, LogItems<kByte, Item::kNumber>},
    {"STRING", 380, LogItems<kString, Item::kString>},
    {"CLOSEEPROM", 400, LogKeyWord<kCloseEprom>},
};
// clang-format on

constexpr auto kQuietKeyWords = fKeyWords(kQuietSlots);
constexpr auto kQuietStatements = fStatements<fHandledSlots(kQuietSlots)>(kQuietSlots);
constexpr auto kReportingKeyWords = fKeyWords(kReportingSlots);
constexpr auto kReportingStatements = fStatements<fHandledSlots(kReportingSlots)>(kReportingSlots);

}  // namespace

// Constexpr so that fGrammarValid can check it while compiling; tests use the copy below.
constexpr Grammar kQuietGrammarDefinition = {
    .asKeyWord = kQuietKeyWords,
    .wMaxStav = 0xFF,
    .aStatement = kQuietStatements,
    .lReportUnknown = false,
};
constexpr Grammar kReportingGrammarDefinition = {
    .asKeyWord = kReportingKeyWords,
    .wMaxStav = 0xFFFF,
    .aStatement = kReportingStatements,
    .lReportUnknown = true,
};
static_assert(fGrammarValid(kQuietGrammarDefinition));
static_assert(fGrammarValid(kReportingGrammarDefinition));

const Grammar kQuietGrammar = kQuietGrammarDefinition;
const Grammar kReportingGrammar = kReportingGrammarDefinition;

}  // namespace control::testing
