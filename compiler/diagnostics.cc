// Operands, the logic accumulator's save stack, and error reports.
//
// KALORA does not parse expressions: an operand goes to the assembler almost
// as written, and these routines only pick the template for its form (bit
// operand NAME.BIT, size prefix BYTE./WORD./..., mask list A AND B). Errors
// are reported, counted and the compilation goes on; the count decides the
// end of the run.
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

// Runs at compile time. pRaiseError and fErrorText use the enum value as an index without looking
// at the id, so a swapped or skipped row would silently report another error's text and code; here
// it stops the build instead.
constexpr bool CatalogueInOrder() {
  for (int i = 0; i < static_cast<int>(Err::kCount); ++i) {
    if (static_cast<int>(kErrors[i].id) != i) return false;
  }
  return true;
}
static_assert(CatalogueInOrder(), "kErrors rows must follow the order of Err");

// A bit operand NAME.BIT, NAME (variable and field of the same name) or
// NAME$.BIT (variable BIT + NAME).
void SplitBitOperand(std::string_view operand, std::string& name, std::string& bit) {
  // Splits at the first dot: "IN1.A1" gives name IN1 and bit A1, while "F1" without a dot gives F1
  // for both.
  std::size_t dot = operand.find('.');
  if (dot == std::string_view::npos) {
    name.assign(operand);
    bit.assign(operand);
  } else {
    name.assign(operand.substr(0, dot));
    bit.assign(operand.substr(dot + 1));
  }
  // The dollar form joins the two parts with the bit in front: "CNT$.A1" ends as name A1CNT and
  // bit A1. The dollar itself must go, as it is no part of the variable's name.
  std::size_t dollar = name.find('$');
  if (dollar != std::string::npos) {
    name.erase(dollar, 1);
    name.insert(0, bit);
  }
}

// The software PLC stack keeps seven saved results before it wraps.
constexpr std::string_view kPushCount =
    "TEST COUNT_STACK,0FFH\r\n"
    "JZ SHORT $+15\r\n"
    "DEC COUNT_STACK\r\n"
    "MOV BX,POINT_STACK\r\n"
    "SUB BX,2\r\n";
// Continues kPushCount, and both must be emitted together, in order. The relative jumps count
// encoded bytes: JZ $+15 lands on MOV COUNT_STACK,7 and JMP $+10 on MOV POINT_STACK,BX. A changed,
// added or removed instruction between a jump and its target needs a new distance.
constexpr std::string_view kPushStore =
    "JMP SHORT $+10\r\n"
    "MOV COUNT_STACK,7\r\n"
    "MOV BX,OFFSET PLC_STACK_END\r\n"
    "MOV POINT_STACK,BX\r\n"
    "MOV DS:[BX],AX\r\n";
// Loads the saved result into AX before the count is tested, so both ways through the pop deliver
// it. JNB $+15 passes over the rest of this text and the first three lines of kPopAdvance, landing
// on MOV COUNT_STACK,0.
constexpr std::string_view kPopLoad =
    "MOV BX,POINT_STACK\r\n"
    "MOV AX,WORD PTR DS:[BX]\r\n"
    "CMP COUNT_STACK,7\r\n"
    "JNB SHORT $+15\r\n"
    "INC COUNT_STACK\r\n";
// Must follow kPopLoad directly. The normal way moves the pointer up by one word and JMP $+13
// leaves past the last line; with a count of 7 the stack is put back to count 0 and PLC_STACK, and
// the next push then starts at PLC_STACK_END again.
constexpr std::string_view kPopAdvance =
    "ADD BX,2\r\n"
    "MOV POINT_STACK,BX\r\n"
    "JMP SHORT $+13\r\n"
    "MOV COUNT_STACK,0\r\n"
    "MOV POINT_STACK,OFFSET PLC_STACK\r\n";

}  // namespace

// Reports the error held in g.ErrorCode and g.PendingText, so both must be set before the call.
// The console line gets the source name in lower case and the line number, as in "**Error**
// prog.pis(12) 100" followed by the message; the listing line carries only code and message.
void pReportError() {
  std::string code = std::to_string(g.ErrorCode);
  std::string line = "**Error** ";
  line += pLowerCase(g.opt.SourceName);
  line += '(';
  line += std::to_string(g.LineNumber);
  line += ") ";
  line += code;
  line += ' ';
  line += g.PendingText;
  dos::ConsoleWriteLine(line);

  std::string listed = "###  CHYBA: ";
  listed += code;
  // No blank is added here because the catalogue texts bring their own leading ones.
  listed += g.PendingText;
  pListText(listed);

  // The count stops at MAX_ERRORS, while errors beyond it are still printed and listed.
  if (g.ErrorCount < MAX_ERRORS) ++g.ErrorCount;
}

// Takes text and code from one catalogue row and reports them. Whatever PendingText held is
// replaced, so output lines collected there must be written before this call.
void pRaiseError(Err e) {
  const ErrorEntry& entry = kErrors[static_cast<int>(e)];
  g.PendingText = entry.text;
  g.ErrorCode = entry.code;
  pReportError();
}

// Reports first and then sends what PendingText holds through pWritePending, so that the message
// also stands where the statement's output would have been.
void pWriteError(Err e) {
  pRaiseError(e);
  pWritePending();
}

// Gives the text alone, without a report or a change to the error state, for callers that place
// the message themselves.
std::string_view fErrorText(Err e) {
  return kErrors[static_cast<int>(e)].text;
}

// The Emitter counterpart of pWriteError: after the report it writes the message as a line of the
// output, with tail directly behind it.
void Emitter::Refuse(Err e, std::string_view tail) {
  pRaiseError(e);
  Line(fErrorText(e), tail);
}

// TRANSITION: the PendingText forms, until every handler writes through its Emitter.
void pEmitBySize(std::string& t, std::string_view x, std::string_view byteLines,
                 std::string_view wordLines, std::string_view undefinedLines) {
  // Leaves the choice of operand size to the assembler, which knows the constant _?x while the
  // text is still being built here. An empty undefinedLines means that x must have such a
  // constant. The line groups are appended as they are, so each has to bring its own CR LF.
  const bool mayBeUndefined = !undefinedLines.empty();
  // The ifdef encloses the size test because the if would otherwise evaluate a symbol that does
  // not exist.
  if (mayBeUndefined) {
    t += "ifdef _?";
    t += x;
    t += "\r\n";
  }
  t += "if (_?";
  t += x;
  t += " EQ 1)\r\n";
  t += byteLines;
  t += "else\r\n";
  t += wordLines;
  t += "endif\r\n";
  if (mayBeUndefined) {
    t += "else\r\n";
    t += undefinedLines;
    t += "endif\r\n";
  }
}

// Takes the operand by value since pOperandPrefix cuts the prefix off it. The comparison is
// appended to g.PendingText, behind any text already there.
void pEmitCompare(std::string operand) {
  int kind = pOperandPrefix(operand);
  // Checked after the prefix is cut, so it overrides the prefix: a single character such as 5 is
  // compared with CX as a constant. A longer number such as 50 has no kind and reaches the default
  // branch, where the word form is used if no _?50 is defined.
  if (operand.size() == 1) kind = kKindConst;
  const std::string& x = operand;
  std::string& t = g.PendingText;
  switch (kind) {
    case kKindByte:
      t += "CMP CL,BYTE PTR " + x + "\r\n";
      break;
    case kKindWord:
      t += "CMP CX,WORD PTR " + x + "\r\n";
      break;
    case kKindHigh:
      t += "CMP CL,BYTE PTR " + x + "+1\r\n";
      break;
    case kKindConst:
      t += "CMP CX," + x + "\r\n";
      break;
    case kKindDword:
      // Without 32-bit registers the value stands in BP (high word) and CX (low word). The high
      // words are compared first, and JNZ $+6 skips the four-byte low comparison when they differ,
      // so that the flags of the deciding comparison remain.
      if (g.Cpu386) {
        t += "CMP ECX,DWORD PTR " + x + "\r\n";
      } else {
        t += "CMP BP,WORD PTR " + x + "+2\r\n";
        t += "JNZ $+6\r\n";
        t += "CMP CX,WORD PTR " + x + "\r\n";
      }
      break;
    default: {
      const std::string word = "CMP CX," + x + "\r\n";
      pEmitBySize(t, x, "CMP CL," + x + "\r\n", word, word);
      break;
    }
  }
}

// Wraps fMaskList for the handlers that write through PendingText. A refused list has already been
// reported there; here the message replaces the pending text and gets its line end, and the mask
// built so far is still returned.
std::string pBuildMaskList(std::string_view text) {
  bool refused;
  std::string mask = fMaskList(text, &refused);
  if (refused) {
    g.PendingText = fErrorText(Err::kMaskList);
    g.PendingText += "\r\n";
  }
  return mask;
}

// Cuts a size prefix off the operand and returns its kind: "BYTE.VB" becomes "VB" with kind 1, and
// an operand without a prefix stays whole with kKindNone. The kind is the position in kPrefixes
// plus one, so the order of that list must agree with the kKind constants.
int pOperandPrefix(std::string& operand) {
  static constexpr std::string_view kPrefixes[] = {"BYTE.", "WORD.", "HIGH.", "CNST.", "DWRD."};
  int kind = kKindNone;
  for (int i = 0; i < 5; ++i) {
    // The prefix is found anywhere but the first five characters are cut.
    if (operand.find(kPrefixes[i]) != std::string::npos) {
      kind = i + 1;
      // Five characters fit each prefix in the list; a prefix of another length would need its own
      // cut.
      operand.erase(0, 5);
    }
  }
  return kind;
}

// For "IN1.A1" this writes TEST IN1,MASK ?A1 and then LAHF, which copies the flags into AH. The
// zero flag, set when the bit is 0, thus outlives later instructions that change the flags.
void pEmitBitTest(Emitter& out, std::string_view operand) {
  std::string name, bit;
  SplitBitOperand(operand, name, bit);
  out.Line("TEST ", name, ",MASK ?", bit);
  out.Line("LAHF");
}

// OR with the field's mask sets the one bit and leaves the other bits of the variable as they
// were.
void pEmitBitSet(Emitter& out, std::string_view operand) {
  std::string name, bit;
  SplitBitOperand(operand, name, bit);
  out.Line("OR ", name, ",MASK ?", bit);
}

// AND with the inverted mask clears the one bit and keeps the others.
void pEmitBitClear(Emitter& out, std::string_view operand) {
  std::string name, bit;
  SplitBitOperand(operand, name, bit);
  out.Line("AND ", name, ",NOT MASK ?", bit);
}

// Makes the same choices as the overload that fills PendingText, but writes through out. While
// both exist, a change to one template belongs in both.
void pEmitCompare(Emitter& out, std::string operand) {
  int kind = pOperandPrefix(operand);
  if (operand.size() == 1) kind = kKindConst;
  const std::string& x = operand;
  switch (kind) {
    case kKindByte:
      return out.Line("CMP CL,BYTE PTR ", x);
    case kKindWord:
      return out.Line("CMP CX,WORD PTR ", x);
    case kKindHigh:
      return out.Line("CMP CL,BYTE PTR ", x, "+1");
    case kKindConst:
      return out.Line("CMP CX,", x);
    case kKindDword:
      if (g.Cpu386) return out.Line("CMP ECX,DWORD PTR ", x);
      out.Line("CMP BP,WORD PTR ", x, "+2");
      out.Line("JNZ $+6");
      return out.Line("CMP CX,WORD PTR ", x);
    default: {
      // These strings carry their own CR LF because pEmitBySize hands them to Lines as complete
      // text. The word form also serves an operand without a size constant, such as a number.
      const std::string word = "CMP CX," + x + "\r\n";
      return pEmitBySize(out, x, "CMP CL," + x + "\r\n", word, word);
    }
  }
}

// Writes the same conditional as the PendingText overload. The inner if and endif must be complete
// before the outer else, or the assembler would attach that else to the size test.
void pEmitBySize(Emitter& out, std::string_view x, std::string_view byteLines,
                 std::string_view wordLines, std::string_view undefinedLines) {
  const bool mayBeUndefined = !undefinedLines.empty();
  if (mayBeUndefined) out.Line("ifdef _?", x);
  out.Line("if (_?", x, " EQ 1)");
  out.Lines(byteLines);
  out.Line("else");
  out.Lines(wordLines);
  out.Line("endif");
  if (mayBeUndefined) {
    out.Line("else");
    out.Lines(undefinedLines);
    out.Line("endif");
  }
}

// Both stack moves stand after an empty line.
void pPushLogic(Emitter& out) {
  out.EmptyLine();
  // Counts the saved results while compiling, in both stack modes; pPopLogic takes one off, so a
  // balanced program section returns to the depth it began with.
  ++g.StackDepth;
  // With INTERSTACK the processor's own stack holds the saved AX. Otherwise the software stack is
  // used, whose code overwrites BX, so a value in BX does not survive the push.
  if (g.InterStack) {
    out.Line("PUSH AX");
    out.EmptyLine();
  } else {
    out.Lines(kPushCount);
    out.Lines(kPushStore);
  }
}

void pPopLogic(Emitter& out) {
  out.EmptyLine();
  --g.StackDepth;
  // Must take the same branch as the matching push, since the two modes keep their values in
  // different places. The software form overwrites BX here too.
  if (g.InterStack) {
    out.Line("POP AX");
    out.EmptyLine();
  } else {
    out.Lines(kPopLoad);
    out.Lines(kPopAdvance);
    out.EmptyLine();
  }
}

std::string fMaskList(std::string_view text, bool* refused) {
  *refused = false;
  constexpr int kMaxNames = 8;
  std::size_t i = 0;
  std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  // Builds the inverted mask of the listed bits: "A1 AND A2" becomes NOT (MASK ?A1 OR MASK ?A2).
  // The source joins the names with AND, but the mask has to cover every named bit, hence the OR.
  std::string mask = "NOT (MASK ?";
  for (int names = 0; names < kMaxNames; ++names) {
    while (i < n && text[i] != ' ') mask += text[i++];
    // Only blanks may stand between a name and its AND: a name after any
    // other word would otherwise drop out of the mask unreported.
    while (i < n && text[i] == ' ') ++i;
    // The end of the text or a comment after the name closes the list regularly.
    if (i >= n || text[i] == ';') break;
    // A list such as "A1 XOR A2" is reported, and the mask closes with A1 alone; callers learn of
    // it through refused and not through the returned text.
    if (text.substr(i, 3) != "AND") {
      pRaiseError(Err::kMaskList);
      *refused = true;
      break;
    }
    i += 3;
    while (i < n && text[i] == ' ') ++i;
    // Tested before the next OR is added, so an AND with nothing behind it does not leave a MASK
    // without a name.
    if (i >= n) break;
    mask += " OR MASK ?";
  }
  mask += ')';
  return mask;
}

// Cuts the text into g.Piece1 to g.Piece4. "F1,10,20" fills three and leaves Piece4 empty;
// whatever follows a fourth comma is dropped. The pieces are cleared before the text is read, so
// the text must not be a view into one of them.
void pSplitCommas(std::string_view text) {
  std::string* pieces[] = {&g.Piece1, &g.Piece2, &g.Piece3, &g.Piece4};
  for (std::string* p : pieces) p->clear();
  std::size_t start = 0;
  for (std::string* p : pieces) {
    std::size_t comma = text.find(',', start);
    p->assign(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    // After a trailing comma start equals the length, which substr accepts, and the next piece
    // becomes empty.
    start = comma + 1;
  }
}

// Changes only the letters A to Z, independent of the locale; bytes of national characters pass
// unchanged.
std::string pLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The reverse of pLowerCase, with the same limit to unaccented letters.
std::string pUpCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Unit 0 may use the statement. In another unit the error is reported and true returned, which
// tells the handler to stop. The report replaces g.PendingText with the message.
bool fDeniedInUnit() {
  if (g.opt.UnitNumber == 0) return false;
  pRaiseError(Err::kDeniedInUnit);
  return true;
}

}  // namespace kalora
