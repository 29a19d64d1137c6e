// Mechanisms and their steps, sequences for the numerical control, DEBUG.
//
// A mechanism is step code that runs on from cycle to cycle: its record in
// DATAROZ holds an active bit, the offset where the next cycle resumes and
// the line cell that the debugger shows. Every step instruction writes its
// source line into the cell, moves the resume offset and leaves through the
// exit label while it waits. The step context (StepResumeCell, StepExitLabel,
// StepLineBase) names these cells; MECH_BEGIN sets it, and so do the
// preparatory and final function blocks for their own step code.
#include <string>
#include <string_view>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// USER_SEKV DB 20 DUP (?) of the data frame: the last byte is the end mark.
constexpr int kSequenceSize = 20;
constexpr int kSequenceStart = 2;  // after the two start marks 0F1H

// "MOV WORD PTR base+3,nH": the line cell in packed BCD, or with DUAL and
// the ORVENA debugger the plain number in a double word.
std::string fStepLineRecord() {
  std::string line;
  if (g.opt.DualTarget) {
    line = "MOV DWORD PTR " + g.StepLineBase + "+3," + fLineNumberText();
    if (!g.opt.WinDebug) line += 'H';
  } else {
    line = "MOV WORD PTR " + g.StepLineBase + "+3," + fLineNumberText() + "H";
  }
  return line + "\r\n";
}

// The start of every plain step: the rung is consumed, then both records.
void pBeginStep() {
  g.LogicLoaded = 0;
  pWriteLineMark();
  g.PendingText += fStepLineRecord();
}

std::string fResumeAt(const char* offset) {
  return "MOV WORD PTR " + g.StepResumeCell + ",OFFSET ($+" + offset + ")\r\n";
}

// The parts of TIM, TEX0 and TEX1 that depend on the timer's kind: byte,
// word, or sized by the assembler (no prefix). One function per part; p is
// the preset or limit, x the timer.

std::string fPresetLoad(int kind, const std::string& p) {
  switch (kind) {
    case kKindByte:
      return "XOR CH,CH\r\nMOV CL,BYTE PTR " + p + "\r\n";
    case kKindWord:
      return "MOV CX,WORD PTR " + p + "\r\n";
    default:
      return fLoadBySize(p);
  }
}

std::string fTimerStore(int kind, const std::string& x) {
  std::string t;
  switch (kind) {
    case kKindByte:
      t += "MOV BYTE PTR " + x + ",CL\r\n";
      break;
    case kKindWord:
      t += "MOV WORD PTR " + x + ",CX\r\n";
      break;
    default:
      pEmitBySize(t, x, "MOV " + x + ",CL\r\n", "MOV " + x + ",CX\r\n");
      break;
  }
  return t;
}

std::string fTimerLoad(int kind, const std::string& x) {
  std::string t;
  switch (kind) {
    case kKindByte:
      t += "XOR CH,CH\r\n";
      t += "MOV CL,BYTE PTR " + x + "\r\n";
      break;
    case kKindWord:
      t += "MOV CX,WORD PTR " + x + "\r\n";
      break;
    default:
      pEmitBySize(t, x, "XOR CH,CH\r\nMOV CL," + x + "\r\n", "MOV CX," + x + "\r\n");
      break;
  }
  return t;
}

std::string fTimerCompare(int kind, const std::string& x) {
  std::string t;
  switch (kind) {
    case kKindByte:
      t += "CMP BYTE PTR " + x + ",CL\r\n";
      break;
    case kKindWord:
      t += "CMP WORD PTR " + x + ",CX\r\n";
      break;
    default:
      pEmitBySize(t, x, "CMP " + x + ",CL\r\n", "CMP " + x + ",CX\r\n");
      break;
  }
  return t;
}

// DEC, INC or MOV ...,0 (tail ",0") on the timer itself.
std::string fTimerOp(int kind, const char* op, const std::string& x, const char* tail = "") {
  std::string size = kind == kKindByte ? " BYTE PTR " : kind == kKindWord ? " WORD PTR " : " ";
  return op + size + x + tail + "\r\n";
}

bool fTimerKindAllowed(int kind) {
  return kind == kKindNone || kind == kKindByte || kind == kKindWord;
}

// TEX0 (wait while the logic accumulator is 0) and TEX1.
void pWaitWithTimeout(Operands& o, Err missing, Err conversion, const char* waitJump) {
  g.LogicLoaded = 0;
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty()) return pWriteError(missing);
  std::string timer = o.Op1;
  int kind = pOperandPrefix(timer);
  if (!fTimerKindAllowed(kind)) return pWriteError(conversion);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += fStepLineRecord();
  t += fPresetLoad(kind, o.Op2);
  t += fTimerCompare(kind, timer);
  // The moves keep the flags of the compare for the JB.
  if (!o.Op4.empty()) {
    t += "MOV CL," + o.Op4 + "\r\n";
    t += "MOV CH,0\r\n";
  }
  // Lands on one of the two NOPs for a byte and a word timer alike.
  t += "JB $+11\r\n";
  t += fTimerOp(kind, "MOV", timer, ",0");
  t += "JMP " + o.Op3 + "\r\n";
  t += "NOP\r\n";
  t += "NOP\r\n";
  t += fTimerOp(kind, "INC", timer);
  t += "TEST AH,40H\r\n";
  t += std::string(waitJump) + " " + g.StepExitLabel + "\r\n";
  t += fTimerOp(kind, "MOV", timer, ",0");
  t += fResumeAt("6");
  pWritePending();
}

}  // namespace

void pMechBegin(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kMechBeginMissing);
  if (g.StackDepth != 0) return pWriteError(Err::kStackUnbalanced);
  const std::string& name = o.Op1;
  const bool dual = g.opt.DualTarget;
  g.StepResumeCell = name + "+1";
  g.StepLineBase = name;
  g.StepExitLabel = "MECH_" + name + "_END";

  std::string type = "??" + std::to_string(g.RecordTypeNumber) + "R";
  std::string data = type + "  RECORD ?" + name + ":1\r\n";
  data += name + " " + type + " <>\r\n";
  if (dual) {
    data +=
        "DW 0\r\n"
        "DW 0\r\n"
        "DW 2 DUP (0)\r\n";
  } else {
    data += "DW 2 DUP (?)\r\n";
  }
  pPrintData(data);
  ++g.RecordTypeNumber;

  // Public in the unit that declares the mechanism, external in the others,
  // so that MECH_INIT can reset it from any unit.
  if (dual) {
    std::string link = "ifdef ??UNIT" + g.opt.UnitText + "\r\n";
    link += "PUBLIC POINT_MECH_" + name + "_INIT\r\n";
    link += "POINT_MECH_" + name + "_INIT DW OFFSET MECH_" + name + "_0\r\n";
    link += "else\r\n";
    link += "EXTRN POINT_MECH_" + name + "_INIT:WORD\r\n";
    link += "endif\r\n";
    pPrintLink(link);
  }

  // Inactive: onto the two resets in front of the exit label (6 + 6 bytes,
  // DUAL 6 + 9). Active: on at the resume offset.
  std::string& t = g.PendingText;
  t = ";  ... LINE " + fLineNumberText() + "\r\n";
  t += "TEST " + name + ",MASK ?" + name + "\r\n";
  t += "JZ " + g.StepExitLabel + (dual ? "-15" : "-12") + "\r\n";
  t += "MOV BX,WORD PTR " + name + "+1\r\n";
  t += "JMP BX\r\n";
  t += "MECH_" + name + "_0:\r\n";
  pWritePending();
}

void pMechEnd(Operands&, Emitter&) {
  if (g.StackDepth != 0) return pWriteError(Err::kStackUnbalanced);
  const std::string& base = g.StepLineBase;
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "AND " + base + ",NOT MASK ?" + base + "\r\n";
  t += "MOV WORD PTR " + g.StepResumeCell + ",OFFSET MECH_" + base + "_0\r\n";
  t += (g.opt.DualTarget ? "MOV DWORD PTR " : "MOV WORD PTR ") + base + "+3,0\r\n";
  t += g.StepExitLabel + ":\r\n";
  pWritePending();
}

void pMechInit(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kMechInitMissing);
  const std::string& name = o.Op1;
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "AND " + name + ",NOT MASK ?" + name + "\r\n";
  if (g.opt.DualTarget) {
    // The start label may lie in another unit: through its public pointer.
    t += "MOV SI,POINT_MECH_" + name + "_INIT\r\n";
    t += "MOV WORD PTR " + name + "+1,SI\r\n";
    t += "MOV DWORD PTR " + name + "+3,0\r\n";
  } else {
    t += "MOV WORD PTR " + name + "+1,OFFSET MECH_" + name + "_0\r\n";
    t += "MOV WORD PTR " + name + "+3,0\r\n";
  }
  pWritePending();
}

void pStepBegin(Operands&, Emitter&) {
  pBeginStep();
  g.PendingText += fResumeAt("6");
  pWritePending();
}

void pStepExit(Operands&, Emitter&) {
  pBeginStep();
  std::string& t = g.PendingText;
  t += fResumeAt("9");
  t += "JMP " + g.StepExitLabel + "\r\n";
  t += "NOP\r\n";
  pWritePending();
}

void pStepWait0(Operands&, Emitter&) {
  pBeginStep();
  std::string& t = g.PendingText;
  t += "TEST AH,40H\r\n";
  t += "JZ " + g.StepExitLabel + "\r\n";
  t += fResumeAt("6");
  pWritePending();
}

void pStepWait1(Operands&, Emitter&) {
  pBeginStep();
  std::string& t = g.PendingText;
  t += "TEST AH,40H\r\n";
  t += "JNZ " + g.StepExitLabel + "\r\n";
  t += fResumeAt("6");
  pWritePending();
}

// The first pass loads the timer and leaves behind the JMP, on the NOP;
// later cycles count it down and leave until it reads 0.
void pStepTime(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kTimMissing);
  std::string timer = o.Op1;
  int kind = pOperandPrefix(timer);
  if (!fTimerKindAllowed(kind)) return pWriteError(Err::kTimConversion);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += fStepLineRecord();
  t += fPresetLoad(kind, o.Op2);
  t += fTimerStore(kind, timer);
  t += fResumeAt("9");
  t += "JMP " + g.StepExitLabel + "\r\n";
  t += "NOP\r\n";
  t += fTimerLoad(kind, timer);
  t += "OR CX,CX\r\n";
  t += "JZ $+9\r\n";
  t += fTimerOp(kind, "DEC", timer);
  t += "JMP " + g.StepExitLabel + "\r\n";
  t += "NOP\r\n";
  t += fResumeAt("6");
  pWritePending();
}

void pWaitTimeout0(Operands& o, Emitter& out) {
  pWaitWithTimeout(o, Err::kTex0Missing, Err::kTex0Conversion, "JZ");
}

void pWaitTimeout1(Operands& o, Emitter& out) {
  pWaitWithTimeout(o, Err::kTex1Missing, Err::kTex1Conversion, "JNZ");
}

// The bytes of a sequence are 0F1H, 0F1H, the operands of every SEKV line and
// the end mark 0FFH; each line first waits until the control has taken the
// previous request.
void pSequence(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kSekvMissing);
  const std::string* operands[] = {&o.Op1, &o.Op2, &o.Op3, &o.Op4};
  int count = 0;
  while (count < 4 && !operands[count]->empty()) ++count;
  int offset = g.SequenceOffset == 0 ? kSequenceStart : g.SequenceOffset;
  // The end mark needs the last byte of USER_SEKV.
  if (offset + count > kSequenceSize - 1) return pWriteError(Err::kSekvTooLong);
  g.LogicLoaded = 0;
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "TEST USER_REQ,MASK ?USER_REQ\r\n";
  t += "JNZ $-5\r\n";
  if (g.SequenceOffset == 0) {
    t += "MOV USER_SEKV,0F1H\r\n";
    t += "MOV USER_SEKV+1,0F1H\r\n";
  }
  for (int i = 0; i < count; ++i, ++offset) {
    t += "MOV AL," + *operands[i] + "\r\n";
    t += "MOV USER_SEKV+" + std::to_string(offset) + ",AL\r\n";
  }
  g.SequenceOffset = static_cast<std::uint8_t>(offset);
  pWritePending();
}

void pSequenceEnd(Operands&, Emitter&) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV USER_SEKV+" + std::to_string(g.SequenceOffset) + ",0FFH\r\n";
  t += "OR USER_REQ,MASK ?USER_REQ\r\n";
  g.SequenceOffset = 0;
  pWritePending();
}

void pDebug(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op1 == "ON") {
    g.TraceOn = true;
  } else if (o.Op1 == "OFF") {
    g.TraceOn = false;
  } else if (o.Op1 == "TURBO") {
    g.LineInfoOn = true;
  }
}

}  // namespace kalora
