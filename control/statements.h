// Statements both programs' tables hold (END, DEBUG, SET, FILEMAP, FILEMP2
// and the file markers CFG and USE), the settings they fill, and the small
// steps a program's own statement handlers are built from.
//
// A program puts the shared handlers in its Statement rows under its own
// state codes, e.g. {100, control::pStavEnd}. A handler of its own is a switch
// over the step (see sintax.h):
//
//   int pStavByte(char c, int iStep) {
//     switch (iStep) {
//       case control::kOnKeyWord: return 0;
//       case 0: return control::fWaitOpen(c, 0, 1);
//       case 1:
//         if (!control::fMultipl(c)) return control::fSkipItem(c, 1);
//         pEpromWriteByte(control::fItemNumber());
//         return 2;
//       default: return control::fWaitSeparator(c, 2, 1);
//     }
//   }
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace control {

inline constexpr std::size_t MAX_DEBUG = 10;
inline constexpr std::size_t LEN_FILENAME = 64;

// What the shared statements set; part of the run's ControlState
// (control/state.h).
struct ControlSettings {
  std::array<bool, MAX_DEBUG + 1> aDebug{};  // DEBUG flags 1..10
  bool lHeadList = false;                    // SET HEADLIST
  bool lReloTabList = false;                 // SET RELOTABLIST
  bool lReloTabListSort = false;             // SET RELOTABLISTSORT
  bool lReportList = false;                  // SET REPORTLIST
  bool lCtrlTab1List = false;                // SET CTRLTAB1_LIST (accepted, no effect)
  bool lCtrlTab2List = false;                // SET CTRLTAB2_LIST (accepted, no effect)
  std::string sNameMap;                      // FILEMAP, upper case
  std::string sNameMp2;                      // FILEMP2, upper case
  bool lCfg = false;                         // CFG seen (marker of the configuration file)
  bool lUse = false;                         // USE seen (marker of the user control file)
  bool* pSetTarget = nullptr;                // the setting a SET statement names, until its value
};

extern ControlSettings& gSet;  // gControl.set

// The settings' start of a run, the settings alone.
void ResetSettings();

// ---- shared statements ------------------------------------------------------------

// ( "name" ): the upper-cased name (at most LEN_FILENAME) into *target.
int fFileNameStatement(char c, int iStep, std::string* target);
int pStavEnd(char c, int iStep);      // END: stops reading the file at once
int pStavDebug(char c, int iStep);    // DEBUG ( flag , flag ... )
int pStavSet(char c, int iStep);      // SET ( setting , ON | OFF )
int pStavFileMap(char c, int iStep);  // FILEMAP ( "name" )
int pStavFileMp2(char c, int iStep);  // FILEMP2 ( "name" )
int pStavCfg(char c, int iStep);      // CFG
int pStavUse(char c, int iStep);      // USE
int pStavNone(char c, int iStep);     // a keyword that does nothing

// ---- steps of a statement ----------------------------------------------------------

// Waits in iStep for "(" (then goes to iNext); ")" ends the statement.
int fWaitOpen(char c, int iStep, int iNext);
// Waits in iStep for "," (then goes to iNext) or ")" (ends the statement).
int fWaitSeparator(char c, int iStep, int iNext);
// In an item step, a character that is no item: ")" ends the statement, any
// other is skipped (the step stays iStep).
int fSkipItem(char c, int iStep);
// The word at the current position, moved behind; as read, upper-cased, or
// converted as a number.
std::string fItemWord();
std::string fItemName();
std::int32_t fItemNumber();
// A word of a statement as a number (StrToVal). One whose digits do not fit
// 32 bits is a counted error that names the file, the line and the word,
// and gives 0, as a malformed one does; *plMalformed tells a malformed one.
// Either sets gSintax.lItemFault.
std::int32_t fNumberValue(std::string_view sWord, bool* plMalformed = nullptr);
// The same, and a malformed word also counts as an error: the 0 it gives,
// after StrToVal's error line, would be a wrong address, size or value,
// so the run ends with exit code 1. The place line (file, line, word)
// follows StrToVal's line.
std::int32_t fCountedNumber(std::string_view sWord, bool* plMalformed = nullptr);
// The string at the current position as a file name, upper-cased or as
// written. A name longer than LEN_FILENAME is a counted error that names
// the limit (and sets gSintax.lItemFault); it is cut.
std::string fItemFileName();
std::string fItemFileNameAsWritten();

// The text of the reader's current line, without its comment and blanks.
std::string fLineText();
// The detail line of a message about the current statement: the control
// file, the line and the text at fault. Not counted: it continues the
// error or warning line before it.
void pOutErrorPlace(std::string_view sText);
void pOutWarningPlace(std::string_view sText);

}  // namespace control
