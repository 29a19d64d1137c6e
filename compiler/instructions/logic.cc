// Bit logic: the ladder rungs of a PIS program.
//
// A rung loads a bit into the result of logic operation (bit 6 of AH), combines
// further bits or comparisons with it, and ends in a statement that writes
// it somewhere. LogicLoaded tells the next LDR whether a result is still
// pending: STO and FL leave it pending (so a following LDR saves it on the
// PLC stack and an operand-less LO/LA/LX takes it back), the conditional
// writers STO1, STO0, FL1, FL0 and WR consume it.
//
// FL, FL1, FL0 and WR have two forms. The constant form works on a mask list
// of fields of one byte in one instruction; the list form (after VERINSTRU,
// with DUAL, and always for V2FL..V2WR) takes up to 16 bit operands of any
// bytes, one 5-byte instruction each, and its jump distances count them.
#include <array>
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// Bit operands of one list-form statement.
constexpr int MAX_LIST_OPERANDS = 16;

// The software PLC stack keeps seven saved results before it wraps.
constexpr std::string_view kPushCount =
    "TEST COUNT_STACK,0FFH\r\n"
    "JZ SHORT $+15\r\n"
    "DEC COUNT_STACK\r\n"
    "MOV BX,POINT_STACK\r\n"
    "SUB BX,2\r\n";
constexpr std::string_view kPushStore =
    "JMP SHORT $+10\r\n"
    "MOV COUNT_STACK,7\r\n"
    "MOV BX,OFFSET PLC_STACK_END\r\n"
    "MOV POINT_STACK,BX\r\n"
    "MOV DS:[BX],AX\r\n";
constexpr std::string_view kPopLoad =
    "MOV BX,POINT_STACK\r\n"
    "MOV AX,WORD PTR DS:[BX]\r\n"
    "CMP COUNT_STACK,7\r\n"
    "JNB SHORT $+15\r\n"
    "INC COUNT_STACK\r\n";
constexpr std::string_view kPopAdvance =
    "ADD BX,2\r\n"
    "MOV POINT_STACK,BX\r\n"
    "JMP SHORT $+13\r\n"
    "MOV COUNT_STACK,0\r\n"
    "MOV POINT_STACK,OFFSET PLC_STACK\r\n";

// Takes a leading "-" off a bit operand; true when there was one.
bool TakeNegation(std::string& operand) {
  if (operand.empty() || operand[0] != '-') return false;
  operand.erase(0, 1);
  return true;
}

// The logic accumulator after a bit test is 1 when the bit is 0; the
// non-negated forms turn it into the bit's value.
void pTestBit(Emitter& out, std::string operand, bool negatedEndsInEmptyLine) {
  bool negated = TakeNegation(operand);
  pEmitBitTest(out, operand);
  if (!negated) {
    out.Line("NOT AH");
  } else if (negatedEndsInEmptyLine) {
    out.EmptyLine();
  }
}

// LO, LA, LX: op is "OR", "AND" or "XOR". Without an operand the bit comes
// back from the PLC stack.
void CombineBit(Operands& o, Emitter& out, std::string_view op) {
  out.LineMark();
  if (o.Op1.empty() && g.StackDepth == 0) return out.Refuse(Err::kStack);
  out.Line("MOV DL,AH");
  if (!o.Op1.empty()) {
    pTestBit(out, o.Op1, false);
  } else {
    pPopLogic(out);
  }
  out.Line(op, " AH,DL");
}

// LAEQ, LANEQ: the comparison of the word accumulator, ANDed in.
void CombineCompare(Operands& o, Emitter& out, bool notEqual) {
  if (o.Op1.empty()) return out.Refuse(notEqual ? Err::kLaneqMissing : Err::kLaeqMissing);
  out.LineMark();
  out.Line("MOV DL,AH");
  pEmitCompare(out, o.Op1);
  out.Line("LAHF");
  if (notEqual) out.Line("NOT AH");
  out.Line("AND AH,DL");
}

// STO, STO1, STO0 share one template; the conditional ones jump over the
// store to its closing NOP or just past it.
enum class StoreWhen { kAlways, kRloOne, kRloZero };

struct StoreForm {
  Err missing;
  Err conversion;
};

void Store(Operands& o, Emitter& out, StoreWhen when, StoreForm errors) {
  const bool conditional = when != StoreWhen::kAlways;
  // The conditional forms keep their closing NOP, joined to the message.
  const std::string_view nop = conditional ? "NOP" : "";
  if (o.Op1.empty()) return out.Refuse(errors.missing, nop);
  std::string y = o.Op1;
  const int kind = pOperandPrefix(y);
  if (kind == kKindConst) return out.Refuse(errors.conversion, nop);

  if (conditional) g.LogicLoaded = 0;
  out.LineMark();
  if (conditional) {
    std::string_view skip = "7";
    if (kind == kKindDword) skip = g.Cpu386 ? "8" : "10";
    out.Line("TEST AH,40H");
    out.Line(when == StoreWhen::kRloOne ? "JZ $+" : "JNZ $+", skip);
  }
  switch (kind) {
    case kKindByte:
      out.Line("MOV BYTE PTR ", y, ",CL");
      break;
    case kKindWord:
      out.Line("MOV WORD PTR ", y, ",CX");
      break;
    case kKindHigh:
      out.Line("MOV BYTE PTR ", y, "+1,CL");
      break;
    case kKindDword:
      if (g.Cpu386) {
        out.Line("MOV DWORD PTR ", y, ",ECX");
      } else {
        out.Line("MOV WORD PTR ", y, ",CX");
        out.Line("MOV WORD PTR ", y, "+2,BP");
      }
      break;
    default:
      pEmitBySize(out, y, "MOV " + y + ",CL\r\n", "MOV " + y + ",CX\r\n");
      // Unlike the forms above, STO by size has no empty line after it.
      if (conditional) out.Line("NOP");
      return;
  }
  if (conditional) {
    out.Line("NOP");
  } else {
    out.EmptyLine();
  }
}

// The constant forms of FL, FL1, FL0.
struct FlagForm {
  std::size_t operandStart;  // index in WorkLine after the mnemonic
  std::string_view test;     // lines before the flag line, or empty
  Err missing;
  Err constant;
  Err compound = Err::kCount;  // FL1, FL0: a second list was given
  bool consumes = false;       // FL1, FL0: the RLO is used up
  bool secondList = false;     // FL: a second constant and list may follow
};

// The first field name of a mask list built by pBuildMaskList.
std::string FirstMaskName(const std::string& mask) {
  constexpr std::string_view kHead = "NOT (MASK ?";
  std::size_t start = kHead.size();
  std::size_t end = mask.find_first_of(" )", start);
  return mask.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// T of the constant forms: the line after the mnemonic, blanks skipped, up
// to the comment.
std::string OperandText(std::string_view line, std::size_t start) {
  std::string_view t = start < line.size() ? line.substr(start) : std::string_view();
  std::size_t first = t.find_first_not_of(' ');
  t = first == std::string_view::npos ? std::string_view() : t.substr(first);
  return std::string(t.substr(0, t.find(';')));
}

// The lines of one flag instruction: the test lines of FL1/FL0, then the
// one instruction that sets (constant 1) or clears (constant 0) the listed
// fields. A mask error stands in front of them; a bad constant's message
// stands alone in their place.
void FlagLine(Emitter& out, const std::string& constant, const std::string& list,
              std::string_view test, Err badConstant) {
  bool maskRefused;
  std::string mask = pBuildMaskList(list, &maskRefused);
  std::string name = FirstMaskName(mask);
  std::size_t digit = constant.find_first_not_of(' ');
  char c = digit == std::string::npos ? '\0' : constant[digit];
  if (c != '1' && c != '0') return out.Refuse(badConstant);
  if (maskRefused) out.Line(fErrorText(Err::kMaskList));
  out.Lines(test);
  if (c == '1') {
    out.Line("OR ", name, ",NOT ", mask);
  } else {
    out.Line("AND ", name, ",", mask);
  }
}

void FlagConstantForm(const Operands& o, Emitter& out, const FlagForm& f) {
  pSplitCommas(OperandText(o.Line, f.operandStart));
  const std::string &c1 = g.Piece1, &list1 = g.Piece2, &c2 = g.Piece3, &list2 = g.Piece4;
  if (list1.empty()) return out.Refuse(f.missing);
  if (!f.secondList && !c2.empty()) return out.Refuse(f.compound);
  if (f.consumes) g.LogicLoaded = 0;
  out.LineMark();
  FlagLine(out, c1, list1, f.test, f.constant);
  if (f.secondList && !list2.empty()) FlagLine(out, c2, list2, "", f.constant);
}

// The fields of a list-form line after the mnemonic: for the flag
// statements a constant first, then the bit operands.
struct ListLine {
  std::string Constant;
  std::array<std::string, MAX_LIST_OPERANDS> Operands;
  int Count = 0;
  bool TooMany = false;  // a 17th operand follows
};

void SplitList(std::string_view line, bool withConstant, ListLine& out) {
  std::string text(line), fields[4], rest, label, comment;
  bool mnemonic = true;
  bool constant = withConstant;
  while (!text.empty()) {
    fSplitLine(text, 4, fields[0], fields[1], fields[2], fields[3], rest, label, comment);
    for (const std::string& f : fields) {
      if (f.empty()) break;
      if (mnemonic) {
        mnemonic = false;
      } else if (constant) {
        constant = false;
        out.Constant = f;
      } else if (out.Count == MAX_LIST_OPERANDS) {
        out.TooMany = true;
        return;
      } else {
        out.Operands[out.Count++] = f;
      }
    }
    text.swap(rest);
  }
}

void WriteNops(Emitter& out, int count) {
  for (int i = 0; i < count; ++i) out.Line("NOP");
}

// The list form of FL, FL1, FL0. jump is the conditional jump of FL1/FL0
// ("JZ", "JNZ") or empty for FL. A list-form error is reported and leaves
// no text in the assembler file.
void FlagListForm(const Operands& o, Emitter& out, std::string_view jump, Err missing,
                  Err tooMany) {
  if (!jump.empty()) g.LogicLoaded = 0;
  ListLine list;
  SplitList(o.Line, true, list);
  if (list.Count == 0 || (list.Constant != "0" && list.Constant != "1")) {
    return pRaiseError(missing);
  }
  if (list.TooMany) return pRaiseError(tooMany);
  out.LineMark();
  if (!jump.empty()) {
    out.Line("TEST AH, 40H");
    out.Line(jump, " $+2+", std::to_string(6 * list.Count));
  }
  const bool set = list.Constant == "1";
  for (int i = 0; i < list.Count; ++i) {
    if (set) {
      pEmitBitSet(out, list.Operands[i]);
    } else {
      pEmitBitClear(out, list.Operands[i]);
    }
  }
  if (!jump.empty()) WriteNops(out, list.Count);
}

void WriteListForm(const Operands& o, Emitter& out) {
  g.LogicLoaded = 0;
  ListLine list;
  SplitList(o.Line, false, list);
  if (list.Count == 0) return pRaiseError(Err::kWrListMissing);
  if (list.TooMany) return pRaiseError(Err::kWrListTooMany);
  const int k = list.Count;
  const std::string q = std::to_string(6 * k);
  out.LineMark();
  out.Line("TEST AH, 40H");
  out.Line("JZ $+2+", q, "+2");
  for (int i = 0; i < k; ++i) pEmitBitSet(out, list.Operands[i]);
  out.Line("JMP $+2+", q, " + ", std::to_string(k));
  WriteNops(out, k);
  for (int i = 0; i < k; ++i) pEmitBitClear(out, list.Operands[i]);
  WriteNops(out, k);
}

void WriteConstantForm(const Operands& o, Emitter& out) {
  std::string t = OperandText(o.Line, 2);
  if (t.empty()) return out.Refuse(Err::kWrMissing);
  out.LineMark();
  g.LogicLoaded = 0;
  bool maskRefused;
  std::string mask = pBuildMaskList(t, &maskRefused);
  if (maskRefused) out.Line(fErrorText(Err::kMaskList));
  std::string name = t.substr(0, t.find(' '));
  out.Line("TEST AH,40H");
  out.Line("JZ $+9");
  out.Line("OR ", name, ",NOT ", mask);
  out.Line("JMP SHORT $+7");
  out.Line("AND ", name, ",", mask);
}

// clang-format off
constexpr FlagForm kFlForm = {.operandStart = 2,
                              .test = "",
                              .missing = Err::kFlMissing,
                              .constant = Err::kFlConstant,
                              .secondList = true};
constexpr FlagForm kFl1Form = {.operandStart = 3,
                               .test = "TEST AH,40H\r\n"
                                       "JZ $+7\r\n",
                               .missing = Err::kFl1Missing,
                               .constant = Err::kFl1Constant,
                               .compound = Err::kFl1Compound,
                               .consumes = true};
constexpr FlagForm kFl0Form = {.operandStart = 3,
                               .test = "TEST AH,40H\r\n"
                                       "JNZ $+7\r\n",
                               .missing = Err::kFl0Missing,
                               .constant = Err::kFl0Constant,
                               .compound = Err::kFl0Compound,
                               .consumes = true};
// clang-format on

}  // namespace

// Both stack moves stand after an empty line.
void pPushLogic(Emitter& out) {
  out.EmptyLine();
  ++g.StackDepth;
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
  if (g.InterStack) {
    out.Line("POP AX");
    out.EmptyLine();
  } else {
    out.Lines(kPopLoad);
    out.Lines(kPopAdvance);
    out.EmptyLine();
  }
}

void pLoadBit(Operands& o, Emitter& out) {
  const bool pushed = g.LogicLoaded != 0;
  if (pushed) {
    out.LineMark();
    pPushLogic(out);
  } else {
    g.LogicLoaded = 7;
  }
  if (o.Op1.empty()) return out.Refuse(Err::kLdrMissing);
  if (!pushed) out.LineMark();
  pTestBit(out, o.Op1, true);
}

void pOrBit(Operands& o, Emitter& out) {
  CombineBit(o, out, "OR");
}
void pAndBit(Operands& o, Emitter& out) {
  CombineBit(o, out, "AND");
}
void pXorBit(Operands& o, Emitter& out) {
  CombineBit(o, out, "XOR");
}

void pAndEqual(Operands& o, Emitter& out) {
  CombineCompare(o, out, false);
}
void pAndNotEqual(Operands& o, Emitter& out) {
  CombineCompare(o, out, true);
}

void pStore(Operands& o, Emitter& out) {
  Store(o, out, StoreWhen::kAlways, {Err::kStoMissing, Err::kStoConversion});
}
void pStore1(Operands& o, Emitter& out) {
  Store(o, out, StoreWhen::kRloOne, {Err::kSto1Missing, Err::kSto1Conversion});
}
void pStore0(Operands& o, Emitter& out) {
  Store(o, out, StoreWhen::kRloZero, {Err::kSto0Missing, Err::kSto0Conversion});
}

void pFlag(Operands& o, Emitter& out) {
  if (g.FlVersion1 || g.opt.DualTarget) {
    FlagListForm(o, out, "", Err::kFlListMissing, Err::kFlListTooMany);
  } else {
    FlagConstantForm(o, out, kFlForm);
  }
}
void pFlag1(Operands& o, Emitter& out) {
  if (g.Fl1Version1 || g.opt.DualTarget) {
    FlagListForm(o, out, "JZ", Err::kFl1ListMissing, Err::kFl1ListTooMany);
  } else {
    FlagConstantForm(o, out, kFl1Form);
  }
}
void pFlag0(Operands& o, Emitter& out) {
  if (g.Fl0Version1 || g.opt.DualTarget) {
    FlagListForm(o, out, "JNZ", Err::kFl0ListMissing, Err::kFl0ListTooMany);
  } else {
    FlagConstantForm(o, out, kFl0Form);
  }
}
void pWriteBits(Operands& o, Emitter& out) {
  if (g.WrVersion1 || g.opt.DualTarget) {
    WriteListForm(o, out);
  } else {
    WriteConstantForm(o, out);
  }
}

void pFlagV2(Operands& o, Emitter& out) {
  FlagListForm(o, out, "", Err::kFlListMissing, Err::kFlListTooMany);
}
void pFlag1V2(Operands& o, Emitter& out) {
  FlagListForm(o, out, "JZ", Err::kFl1ListMissing, Err::kFl1ListTooMany);
}
void pFlag0V2(Operands& o, Emitter& out) {
  FlagListForm(o, out, "JNZ", Err::kFl0ListMissing, Err::kFl0ListTooMany);
}
void pWriteBitsV2(Operands& o, Emitter& out) {
  WriteListForm(o, out);
}

}  // namespace kalora
