// Mechanisms and their steps: MECH_BEGIN, MECH_END, MECH_INIT, BEX, EX,
// EX0, EX1, TIM, TEX0, TEX1; the sequences to the NC (SEKV, SEKV_END);
// DEBUG, which runs nothing.
//
// A mechanism's record holds its activation bit, the resume word and the
// line cell. The resume word holds where the next cycle goes on: the
// executor's operation number + 1 (the machine keeps a code offset there);
// a value that is no place of the mechanism goes to its start. Every step
// writes its line (packed BCD) into the line cell first, which is what
// PELIKAN's mechanism view shows; a step that waits leaves through the exit
// (behind MECH_END, or PIS_ZAVER__ in the block functions), and the code in
// front of a wait runs again every cycle until it is done.
#include "sim/exec.h"

namespace sim {

namespace {

std::uint16_t Token(std::uint32_t iOp) {
  return static_cast<std::uint16_t>(iOp + 1);
}

// MECH_BEGIN: wAddr the record; iTarget the start, iCount the operation of
// MECH_END; a.liImm MECH_END's line (its reset moves write the cells).
std::uint32_t MechBegin(Machine& m, const Op& op, std::uint32_t) {
  const std::uint16_t resume = static_cast<std::uint16_t>(op.wAddr + kMechResumeCell);
  if ((m.R8(op.wAddr) & 1) == 0) {
    const std::uint32_t endLine = static_cast<std::uint32_t>(op.a.liImm);
    m.W16(resume, Token(op.iTarget), endLine);
    m.W16(static_cast<std::uint16_t>(op.wAddr + kMechLineCell), 0, endLine);
    return op.iCount + 1;
  }
  const std::uint32_t at = m.R16(resume) - 1u;
  return at >= op.iTarget && at <= op.iCount ? at : op.iTarget;
}

// MECH_END and MECH_INIT: inactive, at the start, no line.
std::uint32_t MechReset(Machine& m, const Op& op, std::uint32_t pc) {
  m.W8(op.wAddr, static_cast<std::uint8_t>(m.R8(op.wAddr) & ~1u), op.liLine);
  m.W16(static_cast<std::uint16_t>(op.wAddr + kMechResumeCell), Token(op.iTarget), op.liLine);
  m.W16(static_cast<std::uint16_t>(op.wAddr + kMechLineCell), 0, op.liLine);
  return pc + 1;
}

// The steps: wAddr the resume word, wAddr2 the line cell, iCount the exit;
// bMode 0 BEX, 1 EX, 2 EX0, 3 EX1.
std::uint32_t Step(Machine& m, const Op& op, std::uint32_t pc) {
  m.W16(op.wAddr2, op.wBcdLine, op.liLine);
  const bool rlo = (m.ah & 0x40) != 0;
  if ((op.bMode == 2 && !rlo) || (op.bMode == 3 && rlo)) return op.iCount;
  m.W16(op.wAddr, Token(pc + 1), op.liLine);
  return op.bMode == 1 ? op.iCount : pc + 1;
}

// TIM, its first pass: the timer loaded with the preset, then wait.
// bMode the timer's width, bMode2 the preset's (1 byte into CL, 2 CX).
std::uint32_t StepTime(Machine& m, const Op& op, std::uint32_t pc) {
  m.W16(op.wAddr2, op.wBcdLine, op.liLine);
  const std::uint32_t p = m.Read(op.a);
  if (op.bMode2 == 1) {
    m.SetCx(static_cast<std::uint8_t>(p));
  } else {
    m.SetCx(static_cast<std::uint16_t>(p));
  }
  m.Wn(op.b.wAddr, m.Cx(), op.bMode, op.liLine);
  m.W16(op.wAddr, Token(pc + 1), op.liLine);
  return op.iCount;
}

// TIM, every later pass: count the timer down to 0, then go on.
std::uint32_t StepTimeWait(Machine& m, const Op& op, std::uint32_t pc) {
  const std::uint32_t t = m.Rn(op.b.wAddr, op.bMode);
  m.SetCx(static_cast<std::uint16_t>(t));
  if (t == 0) {
    m.W16(op.wAddr, Token(pc + 1), op.liLine);
    return pc + 1;
  }
  m.Wn(op.b.wAddr, t - 1, op.bMode, op.liLine);
  return op.iCount;
}

// TEX0, TEX1 (bMode2 bit 0 clear / set): wait for the RLO with a limit;
// iTarget the time-out label; c the code value (kind kNone without one);
// bMode the timer's width; bit 1 of bMode2: the limit is a byte.
std::uint32_t WaitTimeout(Machine& m, const Op& op, std::uint32_t pc) {
  m.W16(op.wAddr2, op.wBcdLine, op.liLine);
  const std::uint32_t p = m.Read(op.a);
  if (op.bMode2 & 2) {
    m.SetCx(static_cast<std::uint8_t>(p));
  } else {
    m.SetCx(static_cast<std::uint16_t>(p));
  }
  const std::uint32_t t = m.Rn(op.b.wAddr, op.bMode);
  const std::uint32_t limit = op.bMode == 1 ? (m.ecx & 0xFF) : m.Cx();
  if (op.c.kind != Operand::kNone) m.SetCx(static_cast<std::uint8_t>(m.Read(op.c)));
  if (t >= limit) {
    m.Wn(op.b.wAddr, 0, op.bMode, op.liLine);
    return op.iTarget;
  }
  m.Wn(op.b.wAddr, t + 1, op.bMode, op.liLine);
  const bool rlo = (m.ah & 0x40) != 0;
  if (rlo == ((op.bMode2 & 1) != 0)) return op.iCount;
  m.Wn(op.b.wAddr, 0, op.bMode, op.liLine);
  m.W16(op.wAddr, Token(pc + 1), op.liLine);
  return pc + 1;
}

// SEKV: bMode 1 the first of a sequence (the two start marks at wAddr2);
// the byte a at wAddr.
std::uint32_t Sequence(Machine& m, const Op& op, std::uint32_t pc) {
  if (op.bMode) {
    m.W8(op.wAddr2, 0xF1, op.liLine);
    m.W8(static_cast<std::uint16_t>(op.wAddr2 + 1), 0xF1, op.liLine);
  }
  if (op.a.kind != Operand::kNone) {
    m.al = static_cast<std::uint8_t>(m.Read(op.a));
    m.W8(op.wAddr, m.al, op.liLine);
  }
  return pc + 1;
}

// SEKV_END: the end mark at wAddr, then the request bit (bMask at wAddr2).
std::uint32_t SequenceEnd(Machine& m, const Op& op, std::uint32_t pc) {
  m.W8(op.wAddr, 0xFF, op.liLine);
  m.W8(op.wAddr2, static_cast<std::uint8_t>(m.R8(op.wAddr2) | op.bMask), op.liLine);
  return pc + 1;
}

bool MechBeginD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty()) return d.Fail("no mechanism name");
  if (d.cv.StackDepth != 0) return d.Fail("the PLC stack is not empty");
  std::uint32_t i;
  if (!d.FindMech(o.Op1, i)) return d.Fail("the program does not know " + o.Op1);
  MechInfo& mi = d.aMech[i];
  if (mi.iEnd != kPcReturn || mi.iBegin != 0) return d.Fail("a second MECH_BEGIN " + o.Op1);
  SymbolInfo si;
  if (!d.FindSymbol(o.Op1, si) || !si.lHasAddress) return d.Fail("the map has not got " + o.Op1);
  d.step = StepContext();
  d.step.lSet = true;
  d.step.wResume = static_cast<std::uint16_t>(mi.wAddr + kMechResumeCell);
  d.step.wLine = static_cast<std::uint16_t>(mi.wAddr + kMechLineCell);
  d.step.iMech = i;
  d.step.sName = mi.sName;
  Op op;
  op.fn = &MechBegin;
  op.wAddr = mi.wAddr;
  mi.iBegin = d.Emit(op);
  d.aOp[mi.iBegin].iTarget = mi.iBegin + 1;
  return true;
}

bool MechEndD(Decoder& d, const kalora::Operands&) {
  if (d.cv.StackDepth != 0) return d.Fail("the PLC stack is not empty");
  if (!d.step.lSet || d.step.lBlock) return d.Fail("MECH_END without MECH_BEGIN");
  MechInfo& mi = d.aMech[d.step.iMech];
  if (mi.iEnd != kPcReturn) return d.Fail("a second MECH_END of " + mi.sName);
  Op op;
  op.fn = &MechReset;
  op.wAddr = mi.wAddr;
  op.iTarget = mi.iBegin + 1;
  mi.iEnd = d.Emit(op);
  mi.iAfter = mi.iEnd + 1;
  Op& begin = d.aOp[mi.iBegin];
  begin.iCount = mi.iEnd;
  begin.a.liImm = static_cast<std::int32_t>(d.liLine);
  return true;
}

bool MechInitD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty()) return d.Fail("no mechanism name");
  std::uint32_t i;
  if (!d.FindMech(o.Op1, i)) return d.Fail(o.Op1 + " is no mechanism of the listing");
  Op op;
  op.fn = &MechReset;
  op.wAddr = d.aMech[i].wAddr;
  d.aPendingMechStart.emplace_back(d.Emit(op), i);
  return true;
}

bool NeedStep(Decoder& d) {
  const bool inBlock = d.iOpenSection == static_cast<int>(Section::kPrep) ||
                       d.iOpenSection == static_cast<int>(Section::kFinal);
  if (!d.step.lSet || (d.step.lBlock && !inBlock))
    return d.Fail("a step outside a mechanism and the block functions");
  if (!d.step.lCells) return d.Fail("the map has not got PISPOK and the block's line cell");
  return true;
}

bool StepD(Decoder& d, std::uint8_t which) {
  if (!NeedStep(d)) return false;
  d.cv.LogicLoaded = 0;
  Op op;
  op.fn = &Step;
  op.bMode = which;
  op.wAddr = d.step.wResume;
  op.wAddr2 = d.step.wLine;
  d.step.Exit(d, d.Emit(op));
  return true;
}
bool BexD(Decoder& d, const kalora::Operands&) {
  return StepD(d, 0);
}
bool ExD(Decoder& d, const kalora::Operands&) {
  return StepD(d, 1);
}
bool Ex0D(Decoder& d, const kalora::Operands&) {
  return StepD(d, 2);
}
bool Ex1D(Decoder& d, const kalora::Operands&) {
  return StepD(d, 3);
}

// The timer of TIM, TEX0, TEX1 (its width) and the load of the preset or
// limit into CL/CX (its width), by the timer's prefix.
bool TimerAndPreset(Decoder& d, const std::string& sTimer, const std::string& sPreset, Op& op,
                    std::uint8_t& bPresetWidth) {
  std::string t = sTimer;
  const int kind = kalora::pOperandPrefix(t);
  if (kind == kalora::kKindByte || kind == kalora::kKindWord) {
    op.bMode = kind == kalora::kKindByte ? 1 : 2;
    bPresetWidth = op.bMode;
  } else if (kind == kalora::kKindNone) {
    const std::uint8_t size = d.SizeOf(t);
    if (size != 1 && size != 2) return d.Fail(t + " has no size: write BYTE. or WORD.");
    op.bMode = size;
    bPresetWidth = d.SizeOf(sPreset) == 1 ? 1 : 2;
  } else {
    return d.Fail("a timer is a byte or a word");
  }
  op.b.kind = Operand::kMem;
  op.b.bSize = op.bMode;
  return d.Address(t, op.b.wAddr) && d.Value(sPreset, bPresetWidth, op.a);
}

bool StepTimeD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return d.Fail("needs a timer and a preset");
  if (!NeedStep(d)) return false;
  Op op;
  op.fn = &StepTime;
  op.wAddr = d.step.wResume;
  op.wAddr2 = d.step.wLine;
  if (!TimerAndPreset(d, o.Op1, o.Op2, op, op.bMode2)) return false;
  const std::uint32_t first = d.Emit(op);
  d.step.Exit(d, first);
  Op wait = op;
  wait.fn = &StepTimeWait;
  d.step.Exit(d, d.Emit(wait));
  return true;
}

bool WaitTimeoutD(Decoder& d, const kalora::Operands& o, bool waitWhile1) {
  d.cv.LogicLoaded = 0;
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty())
    return d.Fail("needs a timer, a limit and a time-out label");
  if (!NeedStep(d)) return false;
  Op op;
  op.fn = &WaitTimeout;
  op.wAddr = d.step.wResume;
  op.wAddr2 = d.step.wLine;
  std::uint8_t presetWidth;
  if (!TimerAndPreset(d, o.Op1, o.Op2, op, presetWidth)) return false;
  op.bMode2 = static_cast<std::uint8_t>((waitWhile1 ? 1 : 0) | (presetWidth == 1 ? 2 : 0));
  if (!o.Op4.empty() && !d.Value(o.Op4, 1, op.c)) return false;
  const std::uint32_t i = d.Emit(op);
  d.step.Exit(d, i);
  d.JumpTo(i, o.Op3);
  return true;
}
bool Tex0D(Decoder& d, const kalora::Operands& o) {
  return WaitTimeoutD(d, o, false);
}
bool Tex1D(Decoder& d, const kalora::Operands& o) {
  return WaitTimeoutD(d, o, true);
}

bool SequenceD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty()) return d.Fail("no byte");
  d.cv.LogicLoaded = 0;
  std::uint16_t base;
  if (!d.FrameCell("USER_SEKV", base)) return d.Fail("the map has not got USER_SEKV");
  const bool first = d.bSequenceOffset == 0;
  if (first) d.bSequenceOffset = 2;
  const std::string* ops[] = {&o.Op1, &o.Op2, &o.Op3, &o.Op4};
  for (int i = 0; i < 4 && !ops[i]->empty(); ++i) {
    Op op;
    op.fn = &Sequence;
    op.bMode = first && i == 0 ? 1 : 0;
    op.wAddr2 = base;
    op.wAddr = static_cast<std::uint16_t>(base + d.bSequenceOffset++);
    if (!d.Value(*ops[i], 1, op.a)) return false;
    d.Emit(op);
  }
  return true;
}

bool SequenceEndD(Decoder& d, const kalora::Operands&) {
  std::uint16_t base, request;
  if (!d.FrameCell("USER_SEKV", base) || !d.FrameCell("BZH07", request))
    return d.Fail("the map has not got USER_SEKV and BZH07");
  Op op;
  op.fn = &SequenceEnd;
  op.wAddr = static_cast<std::uint16_t>(base + d.bSequenceOffset);
  op.wAddr2 = request;
  auto f = d.mField.find("USER_REQ");
  op.bMask = f == d.mField.end() ? 0 : f->second;
  d.bSequenceOffset = 0;
  d.Emit(op);
  return true;
}

bool DebugD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1 == "TURBO") d.lLineInfoOn = true;
  return true;
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"BEX", &BexD, false},
    {"EX", &ExD, false},
    {"EX0", &Ex0D, false},
    {"EX1", &Ex1D, false},
    {"MECH_BEGIN", &MechBeginD, false},
    {"MECH_END", &MechEndD, false},
    {"MECH_INIT", &MechInitD, false},
    {"TIM", &StepTimeD, false},
    {"DEBUG", &DebugD, false},
    {"TEX0", &Tex0D, false},
    {"TEX1", &Tex1D, false},
    {"SEKV", &SequenceD, true},
    {"SEKV_END", &SequenceEndD, true},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> MechanismDecoders() {
  return kRows;
}

}  // namespace sim
