// Data declarations and blocks of data: DFM (laid out at load, nothing to
// run), CLEAR/NULY, and the condition blocks DFCOND and CONDBL.
//
// DFCOND compares a group of bits of a byte, the other bits forced to 1,
// with the value its ?PAMCD cell kept from the last pass, and sets DL on a
// change; CONDBL jumps over the block unless DL is set. The cells are the
// run-time's (?PAMCD), numbered by the DFCOND's place in its module, which
// the module's start resets.
#include "sim/exec.h"

namespace sim {

namespace {

// XOR AL,AL; LEA DI,from; MOV CX,to-from; REP STOS: CX bytes from wAddr
// become 0; AL and CX end at 0.
std::uint32_t Clear(Machine& m, const Op& op, std::uint32_t pc) {
  std::uint16_t a = op.wAddr;
  for (std::uint32_t n = op.iCount; n != 0; --n, ++a) m.W8(a, 0, op.liLine);
  m.al = 0;
  m.SetCx(0);
  return pc + 1;
}

// bMode 1: the first DFCOND of a group clears DL.
std::uint32_t Condition(Machine& m, const Op& op, std::uint32_t pc) {
  if (op.bMode) m.SetDl(0);
  ++m.wPamcdSi;
  m.al = static_cast<std::uint8_t>(m.R8(op.wAddr) | ~op.bMask);
  std::uint8_t& cell = m.abPamcd[m.wPamcdSi];
  if (m.al != cell) {
    cell = m.al;
    m.SetDl(0x0F);
  }
  return pc + 1;
}

std::uint32_t ConditionJump(Machine& m, const Op& op, std::uint32_t pc) {
  return m.Dl() == 0 ? op.iTarget : pc + 1;
}

bool DeclareD(Decoder& d, const kalora::Operands&) {
  if (d.iOpenSection >= 0)
    d.Warn("a declaration inside a section: the machine would run its bytes");
  return true;
}

bool ClearD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return d.Fail("needs the first and the end address");
  Op op;
  op.fn = &Clear;
  std::uint16_t to;
  if (!d.Address(o.Op1, op.wAddr) || !d.Address(o.Op2, to)) return false;
  op.iCount = static_cast<std::uint16_t>(to - op.wAddr);
  d.Emit(op);
  return true;
}

bool ConditionD(Decoder& d, const kalora::Operands& o) {
  const std::string t = fOperandText(o.Line, 7);
  if (t.empty()) return d.Fail("no bits to watch");
  Op op;
  op.fn = &Condition;
  if (!d.MaskList(t, op.wAddr, op.bMask)) return false;
  if (d.cv.ConditionOpen != 0) {
    d.cv.ConditionOpen = 0;
    op.bMode = 1;
  }
  if (d.iOpenSection != static_cast<int>(Section::kInput) &&
      d.iOpenSection != static_cast<int>(Section::kMain) &&
      d.iOpenSection != static_cast<int>(Section::kPrep) &&
      d.iOpenSection != static_cast<int>(Section::kFinal))
    d.Warn("DFCOND where no module start resets ?PAMCD_SI: its cell moves on every pass");
  d.Emit(op);
  return true;
}

bool ConditionJumpD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty()) return d.Fail("no label");
  d.cv.ConditionOpen = 255;
  Op op;
  op.fn = &ConditionJump;
  d.JumpTo(d.Emit(op), o.Op1);
  return true;
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"DFM", &DeclareD, false},
    {"NULY", &ClearD, false},
    {"DFCOND", &ConditionD, false},
    {"CONDBL", &ConditionJumpD, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> DataDecoders() {
  return kRows;
}

}  // namespace sim
