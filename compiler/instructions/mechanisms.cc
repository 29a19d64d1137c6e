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
void pStepLineRecord(Emitter& out) {
  const LineNumberText n;
  if (g.opt.DualTarget) {
    out.Line("MOV DWORD PTR ", g.StepLineBase, "+3,", n, g.opt.WinDebug ? "" : "H");
  } else {
    out.Line("MOV WORD PTR ", g.StepLineBase, "+3,", n, "H");
  }
}

// The start of every plain step: the rung is consumed, then both records.
void pBeginStep(Emitter& out) {
  g.LogicLoaded = 0;
  out.LineMark();
  pStepLineRecord(out);
}

void pResumeAt(Emitter& out, std::string_view offset) {
  out.Line("MOV WORD PTR ", g.StepResumeCell, ",OFFSET ($+", offset, ")");
}

// EX0 and EX1: leave while the logic accumulator is 0 (JZ) or 1 (JNZ).
void pStepWait(Emitter& out, std::string_view leave) {
  pBeginStep(out);
  out.Line("TEST AH,40H");
  out.Line(leave, " ", g.StepExitLabel);
  pResumeAt(out, "6");
  out.EmptyLine();
}

// The parts of TIM, TEX0 and TEX1 that depend on the timer's kind: byte,
// word, or sized by the assembler (no prefix). One procedure per part; p is
// the preset or limit, x the timer.

void pPresetLoad(Emitter& out, int kind, const std::string& p) {
  switch (kind) {
    case kKindByte:
      out.Line("XOR CH,CH");
      out.Line("MOV CL,BYTE PTR ", p);
      break;
    case kKindWord:
      out.Line("MOV CX,WORD PTR ", p);
      break;
    default:
      pLoadBySize(out, p);
      break;
  }
}

// MOV (store) or CMP of the timer and the count: CL for a byte, CX for a word.
void pTimerWithCount(Emitter& out, int kind, std::string_view op, const std::string& x) {
  switch (kind) {
    case kKindByte:
      out.Line(op, " BYTE PTR ", x, ",CL");
      break;
    case kKindWord:
      out.Line(op, " WORD PTR ", x, ",CX");
      break;
    default: {
      const std::string head = std::string(op) + " " + x;
      pEmitBySize(out, x, head + ",CL\r\n", head + ",CX\r\n");
      break;
    }
  }
}

// As the preset's load, but the timer is always declared: no form for a
// missing size symbol.
void pTimerLoad(Emitter& out, int kind, const std::string& x) {
  if (kind != kKindNone) return pPresetLoad(out, kind, x);
  pEmitBySize(out, x, "XOR CH,CH\r\nMOV CL," + x + "\r\n", "MOV CX," + x + "\r\n");
}

// DEC, INC or MOV ...,0 (tail ",0") on the timer itself.
void pTimerOp(Emitter& out, int kind, std::string_view op, const std::string& x,
              std::string_view tail = {}) {
  const std::string_view size = kind == kKindByte   ? " BYTE PTR "
                                : kind == kKindWord ? " WORD PTR "
                                                    : " ";
  out.Line(op, size, x, tail);
}

bool fTimerKindAllowed(int kind) {
  return kind == kKindNone || kind == kKindByte || kind == kKindWord;
}

// TEX0 (wait while the logic accumulator is 0) and TEX1.
void pWaitWithTimeout(Operands& o, Emitter& out, Err missing, Err conversion,
                      std::string_view waitJump) {
  g.LogicLoaded = 0;
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty()) return out.Refuse(missing);
  std::string timer = o.Op1;
  const int kind = pOperandPrefix(timer);
  if (!fTimerKindAllowed(kind)) return out.Refuse(conversion);
  out.LineMark();
  pStepLineRecord(out);
  pPresetLoad(out, kind, o.Op2);
  pTimerWithCount(out, kind, "CMP", timer);
  // The moves keep the flags of the compare for the JB.
  if (!o.Op4.empty()) {
    out.Line("MOV CL,", o.Op4);
    out.Line("MOV CH,0");
  }
  // Lands on one of the two NOPs for a byte and a word timer alike.
  out.Line("JB $+11");
  pTimerOp(out, kind, "MOV", timer, ",0");
  out.Line("JMP ", o.Op3);
  out.Line("NOP");
  out.Line("NOP");
  pTimerOp(out, kind, "INC", timer);
  out.Line("TEST AH,40H");
  out.Line(waitJump, " ", g.StepExitLabel);
  pTimerOp(out, kind, "MOV", timer, ",0");
  pResumeAt(out, "6");
  out.EmptyLine();
}

}  // namespace

void pMechBegin(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kMechBeginMissing);
  if (g.StackDepth != 0) return out.Refuse(Err::kStackUnbalanced);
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
  // DUAL 6 + 9). Active: on at the resume offset. No trace code here.
  out.LineComment();
  out.Line("TEST ", name, ",MASK ?", name);
  out.Line("JZ ", g.StepExitLabel, dual ? "-15" : "-12");
  out.Line("MOV BX,WORD PTR ", name, "+1");
  out.Line("JMP BX");
  out.Line("MECH_", name, "_0:");
  out.EmptyLine();
}

void pMechEnd(Operands&, Emitter& out) {
  if (g.StackDepth != 0) return out.Refuse(Err::kStackUnbalanced);
  const std::string& base = g.StepLineBase;
  out.LineMark();
  out.Line("AND ", base, ",NOT MASK ?", base);
  out.Line("MOV WORD PTR ", g.StepResumeCell, ",OFFSET MECH_", base, "_0");
  out.Line(g.opt.DualTarget ? "MOV DWORD PTR " : "MOV WORD PTR ", base, "+3,0");
  out.Line(g.StepExitLabel, ":");
  out.EmptyLine();
}

void pMechInit(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kMechInitMissing);
  const std::string& name = o.Op1;
  out.LineMark();
  out.Line("AND ", name, ",NOT MASK ?", name);
  if (g.opt.DualTarget) {
    // The start label may lie in another unit: through its public pointer.
    out.Line("MOV SI,POINT_MECH_", name, "_INIT");
    out.Line("MOV WORD PTR ", name, "+1,SI");
    out.Line("MOV DWORD PTR ", name, "+3,0");
  } else {
    out.Line("MOV WORD PTR ", name, "+1,OFFSET MECH_", name, "_0");
    out.Line("MOV WORD PTR ", name, "+3,0");
  }
  out.EmptyLine();
}

void pStepBegin(Operands&, Emitter& out) {
  pBeginStep(out);
  pResumeAt(out, "6");
  out.EmptyLine();
}

void pStepExit(Operands&, Emitter& out) {
  pBeginStep(out);
  pResumeAt(out, "9");
  out.Line("JMP ", g.StepExitLabel);
  out.Line("NOP");
  out.EmptyLine();
}

void pStepWait0(Operands&, Emitter& out) {
  pStepWait(out, "JZ");
}

void pStepWait1(Operands&, Emitter& out) {
  pStepWait(out, "JNZ");
}

// The first pass loads the timer and leaves behind the JMP, on the NOP;
// later cycles count it down and leave until it reads 0.
void pStepTime(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kTimMissing);
  std::string timer = o.Op1;
  const int kind = pOperandPrefix(timer);
  if (!fTimerKindAllowed(kind)) return out.Refuse(Err::kTimConversion);
  out.LineMark();
  pStepLineRecord(out);
  pPresetLoad(out, kind, o.Op2);
  pTimerWithCount(out, kind, "MOV", timer);
  pResumeAt(out, "9");
  out.Line("JMP ", g.StepExitLabel);
  out.Line("NOP");
  pTimerLoad(out, kind, timer);
  out.Line("OR CX,CX");
  out.Line("JZ $+9");
  pTimerOp(out, kind, "DEC", timer);
  out.Line("JMP ", g.StepExitLabel);
  out.Line("NOP");
  pResumeAt(out, "6");
  out.EmptyLine();
}

void pWaitTimeout0(Operands& o, Emitter& out) {
  pWaitWithTimeout(o, out, Err::kTex0Missing, Err::kTex0Conversion, "JZ");
}

void pWaitTimeout1(Operands& o, Emitter& out) {
  pWaitWithTimeout(o, out, Err::kTex1Missing, Err::kTex1Conversion, "JNZ");
}

// The bytes of a sequence are 0F1H, 0F1H, the operands of every SEKV line and
// the end mark 0FFH; each line first waits until the control has taken the
// previous request.
void pSequence(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kSekvMissing);
  const std::string* operands[] = {&o.Op1, &o.Op2, &o.Op3, &o.Op4};
  int count = 0;
  while (count < 4 && !operands[count]->empty()) ++count;
  int offset = g.SequenceOffset == 0 ? kSequenceStart : g.SequenceOffset;
  // The end mark needs the last byte of USER_SEKV.
  if (offset + count > kSequenceSize - 1) return out.Refuse(Err::kSekvTooLong);
  g.LogicLoaded = 0;
  out.LineMark();
  out.Line("TEST USER_REQ,MASK ?USER_REQ");
  out.Line("JNZ $-5");
  if (g.SequenceOffset == 0) {
    out.Line("MOV USER_SEKV,0F1H");
    out.Line("MOV USER_SEKV+1,0F1H");
  }
  for (int i = 0; i < count; ++i, ++offset) {
    out.Line("MOV AL,", *operands[i]);
    out.Line("MOV USER_SEKV+", std::to_string(offset), ",AL");
  }
  g.SequenceOffset = static_cast<std::uint8_t>(offset);
  out.EmptyLine();
}

void pSequenceEnd(Operands&, Emitter& out) {
  out.LineMark();
  out.Line("MOV USER_SEKV+", std::to_string(g.SequenceOffset), ",0FFH");
  out.Line("OR USER_REQ,MASK ?USER_REQ");
  out.EmptyLine();
  g.SequenceOffset = 0;
}

void pDebug(Operands& o, Emitter&) {
  if (o.Op1.empty() || o.Op1 == "ON") {
    g.TraceOn = true;
  } else if (o.Op1 == "OFF") {
    g.TraceOn = false;
  } else if (o.Op1 == "TURBO") {
    g.LineInfoOn = true;
  }
}

}  // namespace kalora
