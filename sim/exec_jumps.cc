// Jumps and inputs: JUM, JL0, JL1 and INP.
//
// A jump goes to the first statement from its label on, in the same
// section (a jump out of a section is refused at load: the run-time would
// return from the wrong procedure). INP stores the port's image inverted,
// so a 1 in the variable is an active (low) line.
#include "sim/exec.h"

namespace sim {

namespace {

std::uint32_t Jump(Machine&, const Op& op, std::uint32_t) {
  return op.iTarget;
}
std::uint32_t JumpIf0(Machine& m, const Op& op, std::uint32_t pc) {
  return (m.ah & 0x40) == 0 ? op.iTarget : pc + 1;
}
std::uint32_t JumpIf1(Machine& m, const Op& op, std::uint32_t pc) {
  return (m.ah & 0x40) != 0 ? op.iTarget : pc + 1;
}

std::uint32_t Input(Machine& m, const Op& op, std::uint32_t pc) {
  m.al = static_cast<std::uint8_t>(~m.abPort[static_cast<std::uint16_t>(op.a.liImm)]);
  m.W8(op.wAddr, m.al, op.liLine);
  return pc + 1;
}

bool JumpD(Decoder& d, const kalora::Operands& o, ExecFn fn, bool consumes) {
  if (o.Op1.empty()) return d.Fail("no label");
  if (consumes) d.cv.LogicLoaded = 0;
  Op op;
  op.fn = fn;
  d.JumpTo(d.Emit(op), o.Op1);
  return true;
}
bool JumpAlwaysD(Decoder& d, const kalora::Operands& o) {
  return JumpD(d, o, &Jump, false);
}
bool JumpIf0D(Decoder& d, const kalora::Operands& o) {
  return JumpD(d, o, &JumpIf0, true);
}
bool JumpIf1D(Decoder& d, const kalora::Operands& o) {
  return JumpD(d, o, &JumpIf1, true);
}

bool InputD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return d.Fail("needs a port and a variable");
  Op op;
  op.fn = &Input;
  op.a.kind = Operand::kImm;
  if (!d.Constant(o.Op1, op.a.liImm) || !d.Address(o.Op2, op.wAddr)) return false;
  if (op.a.liImm < 0 || op.a.liImm > 0xFFFF) return d.Fail("the port is not 0 to FFFFh");
  d.aInputPort.emplace_back(op.wAddr, static_cast<std::uint16_t>(op.a.liImm));
  d.Emit(op);
  return true;
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"JUM", &JumpAlwaysD, false},
    {"JL0", &JumpIf0D, false},
    {"JL1", &JumpIf1D, false},
    {"INP", &InputD, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> JumpDecoders() {
  return kRows;
}

}  // namespace sim
