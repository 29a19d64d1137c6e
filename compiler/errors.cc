// The error catalogue and the reports: every message of the compiler, how
// it reaches the console and the listing, and how a refused line is written.
// Errors are reported, counted and the compilation goes on; the count
// decides the end of the run.
#include <string>

#include "compiler/kalora.h"
#include "dos/dos_console.h"

namespace kalora {

// ORDER ERRORS: one row per message, in the order of the Err enum.
// Columns: id, code, message.
// clang-format off
constexpr ErrorEntry kErrors[static_cast<int>(Err::kCount)] = {
    {Err::kLdrMissing, 100, "   CHYBI OPERAND INSTRUKCE LDR"},
    {Err::kLaeqMissing, 100, "   CHYBI OPERAND INSTRUKCE LALQ"},
    {Err::kLaneqMissing, 100, "   CHYBI OPERAND INSTRUKCE LANLQ"},
    {Err::kFlListMissing, 100, "   CHYBI OPERAND INSTRUKCE FL"},
    {Err::kFlListTooMany, 100, "   PRILIS MNOHO OPERANDU V INSTRUKCE FL"},
    {Err::kFl1ListMissing, 100, "   CHYBI OPERAND INSTRUKCE FL1"},
    {Err::kFl0ListMissing, 100, "   CHYBI OPERAND INSTRUKCE FL0"},
    {Err::kFl1ListTooMany, 100, "   PRILIS MNOHO OPERANDU V INSTRUKCE FL1"},
    {Err::kFl0ListTooMany, 100, "   PRILIS MNOHO OPERANDU V INSTRUKCE FL0"},
    {Err::kWrListMissing, 100, "   CHYBI OPERAND V INSTRUKCI WR"},
    {Err::kWrListTooMany, 100, "   PRILIS MNOHO OPERANDU V INSTRUKCE WR"},
    {Err::kVerinstruTooMany, 100, "   PRILIS MNOHO OPERANDU V INSTRUKCE "},
    {Err::kStack, 101, "   CHYBA STACKU"},
    {Err::kDfmCount, 102, "   NEUPLNY POCET PARAMETRU U DFM"},
    {Err::kStackUnbalanced, 104, "   NEVYROVNANY STACK V PROGRAMU"},
    {Err::kClearMissing, 104, "   CHYBI OPERAND V INSTRUKCI CLEAR"},
    {Err::kDfcondMissing, 105, "   CHYBI OPERAND V INSTRUKCI DFCOND"},
    {Err::kCondblMissing, 106, "   CHYBI OPERAND INSTRUKCE CONDBL"},
    {Err::kDftm1Missing, 107, "   CHYBI OPERAND INSTRUKCE DFTM1"},
    {Err::kDftm01Missing, 107, "   CHYBI OPERAND INSTRUKCE DFTM01"},
    {Err::kDftm10Missing, 107, "   CHYBI OPERAND INSTRUKCE DFTM10"},
    {Err::kDftm100Missing, 107, "   CHYBI OPERAND INSTRUKCE DFTM100"},
    {Err::kStoMissing, 108, "   CHYBI OPERAND INSTRUKCE STO"},
    {Err::kStoConversion, 108, "   ZAKAZANY TYP KONVERZE U INSTRUKCE STO"},
    {Err::kSto1Missing, 108, "   CHYBI OPERAND INSTRUKCE STO1"},
    {Err::kSto1Conversion, 108, "   ZAKAZANY TYP KONVERZE U INSTRUKCE STO1"},
    {Err::kSto0Missing, 108, "   CHYBI OPERAND INSTRUKCE STO0"},
    {Err::kSto0Conversion, 108, "   ZAKAZANY TYP KONVERZE U INSTRUKCE STO0"},
    {Err::kFlMissing, 109, "   CHYBI OPERAND V INSTRUKCI FL"},
    {Err::kFlConstant, 109, "   CHYBNE ZADANA KONSTANTA V INSTRUKCI FL"},
    {Err::kFl1Missing, 109, "   CHYBI OPERAND V INSTRUKCI FL1"},
    {Err::kFl1Constant, 109, "   CHYBNE ZADANA KONSTANTA V INSTRUKCI FL1"},
    {Err::kFl0Missing, 109, "   CHYBI OPERAND V INSTRUKCI FL0"},
    {Err::kFl0Constant, 109, "   CHYBNE ZADANA KONSTANTA V INSTRUKCI FL0"},
    {Err::kFl1Compound, 109, "   NEPRIPUSTNA ZLOZENA MASKA V INSTRUKCI FL1"},
    {Err::kFl0Compound, 109, "   NEPRIPUSTNA ZLOZENA MASKA V INSTRUKCI FL0"},
    {Err::kWrMissing, 110, "   CHYBI OPERAND V INSTRUKCI WR"},
    {Err::kMaskList, 111, "   CHYBNE ZADANA SPOJENA MASKA"},
    {Err::kInpMissing, 112, "   CHYBI OPERAND V INSTRUKCI INP"},
    {Err::kTex0Missing, 112, "   CHYBI OPERAND V INSTRUKCI TEX0"},
    {Err::kTex0Conversion, 112, "   ZAKAZANY TYP KONVERZE U INSTRUKCE TEX0"},
    {Err::kTex1Missing, 112, "   CHYBI OPERAND V INSTRUKCI TEX1"},
    {Err::kTex1Conversion, 112, "   ZAKAZANY TYP KONVERZE U INSTRUKCE TEX1"},
    {Err::kJumMissing, 113, "   CHYBI OPERAND V INSTRUKCI JUM"},
    {Err::kJl0Missing, 114, "   CHYBI OPERAND V INSTRUKCI JL0"},
    {Err::kJl1Missing, 115, "   CHYBI OPERAND V INSTRUKCI JL1"},
    {Err::kNsaLodMissing, 116, "   CHYBI OPERAND INSTRUKCE NSA, LOD"},
    {Err::kTmMissing, 118, "   CHYBI OPERAND INSTRUKCE TM"},
    {Err::kTmConversion, 118, "   ZAKAZANY TYP KONVERZE U INSTRUKCE TM"},
    {Err::kOutpMissing, 119, "   CHYBI OPERAND V INSTRUKCI OUTP"},
    {Err::kDsMissing, 120, "   CHYBI OPERAND INSTRUKCE DS"},
    {Err::kSaMissing, 122, "   CHYBI OPERAND V INSTRUKCI SA"},
    {Err::kEquiMissing, 123, "   CHYBI OPERAND V INSTRUKCI EQUI"},
    {Err::kAdMissing, 124, "   CHYBI OPERAND INSTRUKCE AD"},
    {Err::kSuMissing, 124, "   CHYBI OPERAND INSTRUKCE SU"},
    {Err::kEqMissing, 125, "   CHYBI OPERAND INSTRUKCE EQ"},
    {Err::kEq1Missing, 125, "   CHYBI OPERAND INSTRUKCE EQ1"},
    {Err::kLtMissing, 125, "   CHYBI OPERAND INSTRUKCE LT"},
    {Err::kGtMissing, 125, "   CHYBI OPERAND INSTRUKCE GT"},
    {Err::kLeMissing, 125, "   CHYBI OPERAND INSTRUKCE LE"},
    {Err::kGeMissing, 125, "   CHYBI OPERAND INSTRUKCE GE"},
    {Err::kRlMissing, 126, "   CHYBI OPERAND INSTRUKCE RL"},
    {Err::kRrMissing, 126, "   CHYBI OPERAND INSTRUKCE RR"},
    {Err::kRotationCount, 126, "   POCET ROTACI NESMI BYT WORD,DWORD"},
    {Err::kMulbMissing, 127, "   CHYBI OPERAND INSTRUKCE MULB"},
    {Err::kMulbConversion, 127, "   ZAKAZANY TYP KONVERZE U INSTRUKCE MULB"},
    {Err::kDivbMissing, 127, "   CHYBI OPERAND INSTRUKCE DIVB"},
    {Err::kDivbConversion, 127, "   ZAKAZANY TYP KONVERZE U INSTRUKCE DIVB"},
    {Err::kCuMissing, 128, "   CHYBI OPERAND INSTRUKCE CU"},
    {Err::kCubcdMissing, 128, "   CHYBI OPERAND INSTRUKCE CUBCD"},
    {Err::kCdMissing, 128, "   CHYBI OPERAND INSTRUKCE CD"},
    {Err::kProcBeginMissing, 129, "   CHYBI OPERAND V INSTRUKCI PROC_BEGIN"},
    {Err::kProcEndMissing, 129, "   CHYBI OPERAND V INSTRUKCI PROC_END"},
    {Err::kProcCallMissing, 129, "   CHYBI OPERAND V INSTRUKCI PROC_CALL"},
    {Err::kMechBeginMissing, 129, "   CHYBI OPERAND V INSTRUKCI MECH_BEGIN"},
    {Err::kMechInitMissing, 130, "   CHYBI OPERAND V INSTRUKCI MECH_INIT"},
    {Err::kTimMissing, 131, "   CHYBI OPERAND V INSTRUKCI TIM"},
    {Err::kTimConversion, 131, "   ZAKAZANY TYP KONVERZE U INSTRUKCE TIM"},
    {Err::kSekvMissing, 133, "   CHYBI OPERAND V INSTRUKCI SEKV"},
    {Err::kSekvTooLong, 132, "   PRILIS DLOUHA SEKVENCE V INSTRUKCI SEKV"},
    {Err::kRegulMissing, 134, "   CHYBI OPERAND V INSTRUKCI REGUL"},
    {Err::kAnalogPortMissing, 135, "   CHYBI OPERAND V INSTRUKCI ANALOG_PORT"},
    {Err::kInFastMissing, 135, "   CHYBI OPERAND INSTRUKCE IN_FAST"},
    {Err::kInMuxMissing, 136, "   CHYBI OPERAND V INSTRUKCI IN_MUX"},
    {Err::kMvMissing, 137, "   CHYBI OPERAND V INSTRUKCI MV"},
    {Err::kRampMissing, 138, "   CHYBI OPERAND V INSTRUKCI RAMP"},
    {Err::kPosModeMissing, 139, "   CHYBI OPERAND V INSTRUKCI POS_MODE"},
    {Err::kPosModeCpu02, 139, "   INSTRUKCE NEPOVOLENA PRO CPU02"},
    {Err::kCpu02, 140, "   INSTRUKCE NEPOVOLENA PRO CPU02"},
    {Err::kNotAllowed, 140, "   INSTRUKCE NEPOVOLENA"},
    {Err::kPosControlMissing, 140, "   CHYBI OPERAND V INSTRUKCI POS_CONTROL"},
    {Err::kPosPreprogMissing, 141, "   CHYBI OPERAND INSTRUKCE POS_PREPROG"},
    {Err::kDataUnitMissing, 142, "   CHYBI MODUL DATA_UNIT (jeho umisteni musi predchazet)"},
    {Err::kDeniedInUnit, 143, "   INSTRUKCE NEPOVOLENA V JEDNOTCE (UNIT)"},
    {Err::kFarNotClosed, 144, "   NEUZAVREN MODUL PIS_FAR"},
    {Err::kEdgeCellsFull, 145, "   PRILIS MNOHO CITACU CU, CUBCD, CD (NEJVYSE 255)"},
};
// clang-format on

namespace {

// Compares the id in each row with the row's own index. The lookups below index the table straight
// by the enum value and never search by id, so this match is what ties a message to its error. The
// codes can't serve for it because rows share them: 100 alone stands in the first twelve.
constexpr bool CatalogueInOrder() {
  // The bound is also the declared length of kErrors, so the last row is checked too: kLdrMissing
  // has to equal 0 and kEdgeCellsFull has to equal kCount - 1.
  for (int i = 0; i < static_cast<int>(Err::kCount); ++i) {
    // Dropping a row from the middle moves the later ids down one index, so the comparison fails
    // at the gap. Two swapped rows fail at the first of them.
    if (static_cast<int>(kErrors[i].id) != i) return false;
  }
  return true;
}
// A mismatch stops the build, so the functions below look rows up without comparing ids at run
// time. A new Err value needs its row at the same position.
static_assert(CatalogueInOrder(), "kErrors rows must follow the order of Err");

}  // namespace

void pReportError(std::string_view message) {
  std::string code = std::to_string(g.ErrorCode);
  std::string line = "**Error** ";
  line += pLowerCase(g.opt.SourceName);
  line += '(';
  // This is the number held at the moment of the report. An error found late, such as
  // kFarNotClosed raised from pWriteProgramEnd, therefore does not carry the line where the block
  // was opened.
  line += std::to_string(g.LineNumber);
  line += ") ";
  line += code;
  // The catalogue texts begin with three blanks of their own, so four separate code and message on
  // the console.
  line += ' ';
  line += message;
  dos::ConsoleWriteLine(line);

  std::string listed = "###  CHYBA: ";
  listed += code;
  // No blank is added here; the three leading blanks of the catalogue text are the separator. A
  // message without them would run into the code.
  listed += message;
  pListText(listed);

  // The count stops at MAX_ERRORS, but the reports above are still written for further errors. A
  // count equal to the limit therefore means that many errors or more.
  if (g.ErrorCount < MAX_ERRORS) ++g.ErrorCount;
}

// The usual way to report a catalogued error: looks up the row, then hands its text to
// pReportError. The argument has to name a real row, since kCount lies one past the end of the
// table.
void pRaiseError(Err e) {
  const ErrorEntry& entry = kErrors[static_cast<int>(e)];
  // Has to come before the call, because pReportError takes the code from here; in the other order
  // the message would appear with the code of the previous error.
  g.ErrorCode = entry.code;
  pReportError(entry.text);
}

// Gives the text without reporting or counting anything, for callers that also write it into the
// output. The view refers to a string literal of the constant table, so it stays valid for the
// whole run.
std::string_view fErrorText(Err e) {
  return kErrors[static_cast<int>(e)].text;
}

// Reports the error, then writes its text to the output where the instruction's code would have
// gone. The tail is joined to that output line and does not reach the console or the listing
// report. The text of kVerinstruTooMany ends in a blank, so a tail can follow it directly.
// Returning nothing lets the statement methods leave with "return out.Refuse(...)".
void Emitter::Refuse(Err e, std::string_view tail) {
  pRaiseError(e);
  Line(fErrorText(e), tail);
}

// More than a query: in units other than 0 each call reports and counts an error, so one statement
// should ask once. It writes nothing to the output; on true the caller writes the refusal text
// itself and returns, as pWriteProgramEnd does. Unit 3 gets code 143 and true, unit 0 gets false
// and no report.
bool fDeniedInUnit() {
  if (g.opt.UnitNumber == 0) return false;
  pRaiseError(Err::kDeniedInUnit);
  return true;
}

}  // namespace kalora
