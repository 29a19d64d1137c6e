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
void JumpOnLogic(const Operands& o, std::string_view jump, Err missing) {
  if (o.Op1.empty()) return pWriteError(missing);
  g.LogicLoaded = 0;
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "TEST AH,40H\r\n";
  t += jump;
  t += o.Op1;
  pWritePending();
}

}  // namespace

void pJump(Operands& o) {
  if (o.Op1.empty()) return pWriteError(Err::kJumMissing);
  pWriteLineMark();
  g.PendingText += "JMP " + o.Op1;
  pWritePending();
}

void pJumpIf0(Operands& o) {
  JumpOnLogic(o, "JZ ", Err::kJl0Missing);
}
void pJumpIf1(Operands& o) {
  JumpOnLogic(o, "JNZ ", Err::kJl1Missing);
}

void pInput(Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kInpMissing);
  pWriteLineMark();
  // Input lines are active low: the variable holds 1 for an active input.
  std::string& t = g.PendingText;
  t += "IN AL," + o.Op1 + "\r\n";
  t += "NOT AL\r\n";
  t += "MOV " + o.Op2 + ",AL\r\n";
  pWritePending();
}

}  // namespace kalora
