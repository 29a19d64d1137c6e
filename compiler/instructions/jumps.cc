// Program flow inside a section, and the input port statement.
//
// Labels need no handler: the driver writes a label line into the assembler
// file (outside the data section), so JUM, JL0 and JL1 only name it. The
// conditional jumps test the result of logic operation and consume it.
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// JL0 and JL1: jump when the RLO is 0 (JZ) or 1 (JNZ).
void JumpOnLogic(const Operands& o, Emitter& out, std::string_view jump, Err missing) {
  if (o.Op1.empty()) return out.Refuse(missing);
  g.LogicLoaded = 0;
  out.LineMark();
  out.Line("TEST AH,40H");
  out.Line(jump, o.Op1);
}

}  // namespace

void pJump(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kJumMissing);
  out.LineMark();
  out.Line("JMP ", o.Op1);
}

void pJumpIf0(Operands& o, Emitter& out) {
  JumpOnLogic(o, out, "JZ ", Err::kJl0Missing);
}
void pJumpIf1(Operands& o, Emitter& out) {
  JumpOnLogic(o, out, "JNZ ", Err::kJl1Missing);
}

void pInput(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kInpMissing);
  out.LineMark();
  // Input lines are active low: the variable holds 1 for an active input.
  out.Line("IN AL,", o.Op1);
  out.Line("NOT AL");
  out.Line("MOV ", o.Op2, ",AL");
  out.EmptyLine();
}

}  // namespace kalora
