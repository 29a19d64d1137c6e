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

// The logic accumulator after a bit test is 1 when the bit is 0; the
// non-negated forms turn it into the bit's value.
constexpr std::string_view kInvert = "NOT AH\r\n";

// Takes a leading "-" off a bit operand; true when there was one.
bool TakeNegation(std::string& operand) {
  if (operand.empty() || operand[0] != '-') return false;
  operand.erase(0, 1);
  return true;
}

// LO, LA, LX: op is "OR", "AND" or "XOR".
void CombineBit(Operands& o, std::string_view op) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV DL,AH\r\n";
  if (!o.Op1.empty()) {
    bool negated = TakeNegation(o.Op1);
    pEmitBitTest(o.Op1);
    if (!negated) t += kInvert;
  } else if (g.StackDepth > 0) {
    pPopLogic();  // writes the saved "MOV DL,AH" first
  } else {
    return pWriteError(Err::kStack);
  }
  t += op;
  t += " AH,DL";
  pWritePending();
}

// LAEQ, LANEQ: the comparison of the word accumulator, ANDed in.
void CombineCompare(Operands& o, bool notEqual) {
  if (o.Op1.empty()) return pWriteError(notEqual ? Err::kLaneqMissing : Err::kLaeqMissing);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV DL,AH\r\n";
  pEmitCompare(o.Op1);
  t += "LAHF\r\n";
  if (notEqual) t += kInvert;
  t += "AND AH,DL";
  pWritePending();
}

// STO, STO1, STO0 share one template; the conditional ones jump over the
// store to its closing NOP or just past it.
enum class StoreWhen { kAlways, kRloOne, kRloZero };

struct StoreForm {
  Err missing;
  Err conversion;
};

void Store(Operands& o, StoreWhen when, StoreForm errors) {
  bool conditional = when != StoreWhen::kAlways;
  std::string y = o.Op1;
  int kind = kKindNone;
  bool failed = false;
  if (y.empty()) {
    pRaiseError(errors.missing);
    failed = true;
  } else {
    kind = pOperandPrefix(y);
    if (kind == kKindConst) {
      pRaiseError(errors.conversion);
      failed = true;
    }
  }
  if (failed) {
    if (conditional) g.PendingText += "NOP";
    pWritePending();
    return;
  }

  if (conditional) g.LogicLoaded = 0;
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (conditional) {
    std::string_view skip = "7";
    if (kind == kKindDword) skip = g.Cpu386 ? "8" : "10";
    t += "TEST AH,40H\r\n";
    t += when == StoreWhen::kRloOne ? "JZ $+" : "JNZ $+";
    t += skip;
    t += "\r\n";
  }
  switch (kind) {
    case kKindByte:
      t += "MOV BYTE PTR " + y + ",CL\r\n";
      break;
    case kKindWord:
      t += "MOV WORD PTR " + y + ",CX\r\n";
      break;
    case kKindHigh:
      t += "MOV BYTE PTR " + y + "+1,CL\r\n";
      break;
    case kKindDword:
      if (g.Cpu386) {
        t += "MOV DWORD PTR " + y + ",ECX\r\n";
      } else {
        t += "MOV WORD PTR " + y + ",CX\r\n";
        t += "MOV WORD PTR " + y + "+2,BP\r\n";
      }
      break;
    default:
      pEmitBySize(t, y, "MOV " + y + ",CL\r\n", "MOV " + y + ",CX\r\n");
      // Without the NOP, pWritePending ends its last line: unlike the forms
      // above, no empty line follows.
      if (!conditional) t.resize(t.size() - 2);
      break;
  }
  if (conditional) t += "NOP";
  pWritePending();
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

// Appends the lines of one flag instruction: the test lines of FL1/FL0,
// then the one instruction that sets (constant 1) or clears (constant 0)
// the listed fields. A mask error stays in front of them.
void AppendFlagLine(const std::string& constant, const std::string& list, std::string_view test,
                    Err badConstant) {
  std::string mask = pBuildMaskList(list);
  std::string name = FirstMaskName(mask);
  std::string& t = g.PendingText;
  t += test;
  std::size_t digit = constant.find_first_not_of(' ');
  char c = digit == std::string::npos ? '\0' : constant[digit];
  if (c == '1') {
    t += "OR " + name + ",NOT " + mask;
  } else if (c == '0') {
    t += "AND " + name + "," + mask;
  } else {
    pRaiseError(badConstant);
  }
}

void FlagConstantForm(const Operands& o, const FlagForm& f) {
  pSplitCommas(OperandText(o.Line, f.operandStart));
  const std::string &c1 = g.Piece1, &list1 = g.Piece2, &c2 = g.Piece3, &list2 = g.Piece4;
  if (list1.empty()) return pWriteError(f.missing);
  if (!f.secondList && !c2.empty()) return pWriteError(f.compound);
  if (f.consumes) g.LogicLoaded = 0;
  pWriteLineMark();
  AppendFlagLine(c1, list1, f.test, f.constant);
  pWritePending();
  if (f.secondList && !list2.empty()) {
    g.PendingText.clear();
    AppendFlagLine(c2, list2, "", f.constant);
    pWritePending();
  }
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

// Reported, not written: a list-form error leaves no text in the assembler file.
void ReportListError(Err e) {
  pRaiseError(e);
  g.PendingText.clear();
}

void WriteNops(int count) {
  for (int i = 0; i < count; ++i) pPrintLine("NOP");
}

// The list form of FL, FL1, FL0. jump is the conditional jump of FL1/FL0
// ("JZ", "JNZ") or empty for FL.
void FlagListForm(const Operands& o, std::string_view jump, Err missing, Err tooMany) {
  if (!jump.empty()) g.LogicLoaded = 0;
  ListLine list;
  SplitList(o.Line, true, list);
  if (list.Count == 0 || (list.Constant != "0" && list.Constant != "1")) {
    ReportListError(missing);
    return;
  }
  if (list.TooMany) {
    ReportListError(tooMany);
    return;
  }
  pWriteLineMark();
  if (!jump.empty()) {
    g.PendingText = "TEST AH, 40H\r\n";
    g.PendingText += jump;
    g.PendingText += " $+2+" + std::to_string(6 * list.Count);
    pWritePending();
  }
  bool set = list.Constant == "1";
  for (int i = 0; i < list.Count; ++i) {
    g.PendingText.clear();
    if (set) {
      pEmitBitSet(list.Operands[i]);
    } else {
      pEmitBitClear(list.Operands[i]);
    }
    pWritePending();
  }
  g.PendingText.clear();
  if (!jump.empty()) WriteNops(list.Count);
}

void WriteListForm(const Operands& o) {
  g.LogicLoaded = 0;
  ListLine list;
  SplitList(o.Line, false, list);
  if (list.Count == 0) {
    ReportListError(Err::kWrListMissing);
    return;
  }
  if (list.TooMany) {
    ReportListError(Err::kWrListTooMany);
    return;
  }
  int k = list.Count;
  std::string q = std::to_string(6 * k);
  pWriteLineMark();
  pPrintLine("TEST AH, 40H");
  pPrintLine("JZ $+2+" + q + "+2");
  for (int i = 0; i < k; ++i) {
    g.PendingText.clear();
    pEmitBitSet(list.Operands[i]);
    pWritePending();
  }
  pPrintLine("JMP $+2+" + q + " + " + std::to_string(k));
  WriteNops(k);
  for (int i = 0; i < k; ++i) {
    g.PendingText.clear();
    pEmitBitClear(list.Operands[i]);
    pWritePending();
  }
  WriteNops(k);
  g.PendingText.clear();
}

void WriteConstantForm(const Operands& o) {
  std::string t = OperandText(o.Line, 2);
  if (t.empty()) return pWriteError(Err::kWrMissing);
  pWriteLineMark();
  g.LogicLoaded = 0;
  std::string mask = pBuildMaskList(t);
  std::string name = t.substr(0, t.find(' '));
  std::string& p = g.PendingText;
  p += "TEST AH,40H\r\n";
  p += "JZ $+9\r\n";
  p += "OR " + name + ",NOT " + mask + "\r\n";
  p += "JMP SHORT $+7\r\n";
  p += "AND " + name + "," + mask;
  pWritePending();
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

void pLoadBit(Operands& o) {
  bool pushed = g.LogicLoaded != 0;
  if (pushed) {
    pWriteLineMark();
    pPushLogic();
  } else {
    g.LogicLoaded = 7;
  }
  if (o.Op1.empty()) return pWriteError(Err::kLdrMissing);
  if (!pushed) pWriteLineMark();
  bool negated = TakeNegation(o.Op1);
  pEmitBitTest(o.Op1);
  if (!negated) g.PendingText += "NOT AH";
  pWritePending();
}

void pOrBit(Operands& o) {
  CombineBit(o, "OR");
}
void pAndBit(Operands& o) {
  CombineBit(o, "AND");
}
void pXorBit(Operands& o) {
  CombineBit(o, "XOR");
}

void pAndEqual(Operands& o) {
  CombineCompare(o, false);
}
void pAndNotEqual(Operands& o) {
  CombineCompare(o, true);
}

void pStore(Operands& o) {
  Store(o, StoreWhen::kAlways, {Err::kStoMissing, Err::kStoConversion});
}
void pStore1(Operands& o) {
  Store(o, StoreWhen::kRloOne, {Err::kSto1Missing, Err::kSto1Conversion});
}
void pStore0(Operands& o) {
  Store(o, StoreWhen::kRloZero, {Err::kSto0Missing, Err::kSto0Conversion});
}

void pFlag(Operands& o) {
  if (g.FlVersion1 || g.opt.DualTarget) {
    FlagListForm(o, "", Err::kFlListMissing, Err::kFlListTooMany);
  } else {
    FlagConstantForm(o, kFlForm);
  }
}
void pFlag1(Operands& o) {
  if (g.Fl1Version1 || g.opt.DualTarget) {
    FlagListForm(o, "JZ", Err::kFl1ListMissing, Err::kFl1ListTooMany);
  } else {
    FlagConstantForm(o, kFl1Form);
  }
}
void pFlag0(Operands& o) {
  if (g.Fl0Version1 || g.opt.DualTarget) {
    FlagListForm(o, "JNZ", Err::kFl0ListMissing, Err::kFl0ListTooMany);
  } else {
    FlagConstantForm(o, kFl0Form);
  }
}
void pWriteBits(Operands& o) {
  if (g.WrVersion1 || g.opt.DualTarget) {
    WriteListForm(o);
  } else {
    WriteConstantForm(o);
  }
}

void pFlagV2(Operands& o) {
  FlagListForm(o, "", Err::kFlListMissing, Err::kFlListTooMany);
}
void pFlag1V2(Operands& o) {
  FlagListForm(o, "JZ", Err::kFl1ListMissing, Err::kFl1ListTooMany);
}
void pFlag0V2(Operands& o) {
  FlagListForm(o, "JNZ", Err::kFl0ListMissing, Err::kFl0ListTooMany);
}
void pWriteBitsV2(Operands& o) {
  WriteListForm(o);
}

}  // namespace kalora
