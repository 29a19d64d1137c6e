/*
 * Carries out the statements both programs share and gives other handlers their building steps. A
 * handler is a small state machine: called with kOnKeyWord it names its first step, then each call
 * takes the current character and step and returns the next step or kEndStatement. Nothing is kept
 * in the handler between calls, so results, and the target of a SET, live in gSet. The fItem
 * functions take a whole word or string at the reader's position; a number too wide or a file name
 * too long is reported and marked in gSintax.lItemFault.
 */
#include "control/statements.h"

#include <string_view>

#include "control/messages.h"
#include "control/sintax.h"
#include "control/texts.h"
#include "support/zaklad.h"

namespace control {

namespace {

struct SettingName {
  std::string_view sName;
  bool* pFlag;
};

// The comparison is exact, so sName must be upper case already. The table holds pointers to the
// live flags in gMsg and gSet, so the result can still be written through after the table is gone;
// nullptr means no such setting.
bool* FindSetting(std::string_view sName) {
  const SettingName settings[] = {
      {"ECHOBOX", &gMsg.lEchoBox},
      {"HEADLIST", &gSet.lHeadList},
      {"RELOTABLIST", &gSet.lReloTabList},
      {"RELOTABLISTSORT", &gSet.lReloTabListSort},
      {"REPORTLIST", &gSet.lReportList},
      {"CTRLTAB1_LIST", &gSet.lCtrlTab1List},
      {"CTRLTAB2_LIST", &gSet.lCtrlTab2List},
  };
  for (const SettingName& s : settings) {
    if (s.sName == sName) return s.pFlag;
  }
  return nullptr;
}

}  // namespace

// ( "name" ): the upper-cased name into *target.
int fFileNameStatement(char c, int iStep, std::string* target) {
  switch (iStep) {
    case kOnKeyWord:
      return 0;
    case 0:
      return fWaitOpen(c, 0, 1);
    case 1:
      if (c != '"') return fSkipItem(c, 1);
      *target = fItemFileName();
      return 2;
    default:
      // Behind the name everything up to ")" is skipped.
      return c == ')' ? kEndStatement : 2;
  }
}

void ResetSettings() {
  gSet = ControlSettings{};
}

// ---- shared statements ------------------------------------------------------------

int pStavEnd(char, int) {
  gSintax.lMapStop = true;
  return kEndStatement;
}

int pStavDebug(char c, int iStep) {
  switch (iStep) {
    case kOnKeyWord:
      return 0;
    case 0:
      return fWaitOpen(c, 0, 1);
    default:
      // Each character is judged by itself: DEBUG(1,3,/,9,x) sets flags 1, 3 and 10, while "9" and
      // "x" pass without effect.
      if (c >= '1' && c <= '8') gSet.aDebug[static_cast<std::size_t>(c - '0')] = true;
      if (c == '/') gSet.aDebug[10] = true;
      return c == ')' ? kEndStatement : 1;
  }
}

int pStavSet(char c, int iStep) {
  switch (iStep) {
    case kOnKeyWord:
      // Cleared so that a target left by an earlier SET cannot be taken for this one's.
      gSet.pSetTarget = nullptr;
      return 0;
    case 0:
      return fWaitOpen(c, 0, 1);
    case 1:
      if (!fMultipl(c)) return fSkipItem(c, 1);
      gSet.pSetTarget = FindSetting(fItemName());
      return gSet.pSetTarget != nullptr ? 2 : kEndStatement;
    case 2:
      if (c == ',') return 3;
      return c == ')' ? kEndStatement : 2;
    case 3: {
      if (!fMultipl(c)) return fSkipItem(c, 3);
      std::string value = fItemName();
      // Any other word ends the statement before the write, so the setting keeps its value.
      if (value != "ON" && value != "OFF") return kEndStatement;
      *gSet.pSetTarget = value == "ON";
      return 4;
    }
    default:
      return c == ')' ? kEndStatement : 4;
  }
}

int pStavFileMap(char c, int iStep) {
  return fFileNameStatement(c, iStep, &gSet.sNameMap);
}

int pStavFileMp2(char c, int iStep) {
  return fFileNameStatement(c, iStep, &gSet.sNameMp2);
}

int pStavCfg(char, int) {
  gSet.lCfg = true;
  return kEndStatement;
}

int pStavUse(char, int) {
  gSet.lUse = true;
  return kEndStatement;
}

int pStavNone(char, int) {
  return kEndStatement;
}

// ---- steps of a statement ----------------------------------------------------------

int fWaitOpen(char c, int iStep, int iNext) {
  if (c == '(') return iNext;
  return c == ')' ? kEndStatement : iStep;
}

int fWaitSeparator(char c, int iStep, int iNext) {
  if (c == ',') return iNext;
  return c == ')' ? kEndStatement : iStep;
}

int fSkipItem(char c, int iStep) {
  return c == ')' ? kEndStatement : iStep;
}

std::string fItemWord() {
  std::string word = fUnit();
  // Without this move the next call would meet the same word again.
  fIndexChrLex();
  return word;
}

std::string fItemName() {
  return zaklad::Upper(fItemWord());
}

std::int32_t fItemNumber() {
  return fNumberValue(fItemWord());
}

// 100000000 in hex is 2^32, one more than 32 bits hold, so it is reported and read as 0; FFFFFFFF
// still fits and comes back as -1.
std::int32_t fNumberValue(std::string_view sWord, bool* plMalformed) {
  bool lOverflow = false;
  std::int32_t v = zaklad::StrToVal(sWord, plMalformed, &lOverflow);
  if (!lOverflow) return v;
  // Taken modulo 2^32 it would be another address or value, in silence.
  gMsg.upOutErrorNl(fText<Text::kNumberTooWide>(fPlace(), sWord));
  gSintax.lItemFault = true;
  return 0;
}

std::int32_t fCountedNumber(std::string_view sWord, bool* plMalformed) {
  bool lMalformed = false;
  std::int32_t v = fNumberValue(sWord, &lMalformed);
  // A word too wide was already counted in fNumberValue, so only a malformed one is counted here.
  if (lMalformed) {
    // StrToVal's line says what, this one where.
    pCountError();
    pOutErrorPlace(sWord);
    gSintax.lItemFault = true;
  }
  if (plMalformed != nullptr) *plMalformed = lMalformed;
  return v;
}

std::string fLineText() {
  std::string line = gSintax.sLineI;
  // The statement, without the comment behind it.
  line = line.substr(0, line.find(';'));
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  // A line of blanks or of a comment alone gives an empty string.
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

void pOutErrorPlace(std::string_view sText) {
  pOutErrorNl_(fText<Text::kPlaceLine>(fPlace(), sText));
}

void pOutWarningPlace(std::string_view sText) {
  pOutWarningNl_(fText<Text::kPlaceLine>(fPlace(), sText));
}

std::string fItemFileName() {
  return zaklad::Upper(fItemFileNameAsWritten());
}

std::string fItemFileNameAsWritten() {
  std::string name = fReadString();
  if (name.size() <= LEN_FILENAME) return name;
  // Cut, it would name another file.
  gMsg.upOutErrorNl(fText<Text::kNameTooLong>(fPlace(), std::to_string(LEN_FILENAME), name));
  gSintax.lItemFault = true;
  // The caller still gets a name, so reading goes on and later faults show up in the same run.
  return name.substr(0, LEN_FILENAME);
}

}  // namespace control
