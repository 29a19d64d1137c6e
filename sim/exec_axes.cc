// Axes and spindles: SPI_AX_x, AX_SPI_x and SPI_FILTER drive hardware the
// simulator has not got: they run nothing here, and the variables they
// would feed are plain memory that a scenario sets. RAMP is arithmetic and
// runs as its template does.
#include "sim/exec.h"

namespace sim {

namespace {

// RAMP v,s: v moves towards CX by at most s; CX ends holding v. bMode 1:
// the 80486 form, which compares sign-extended 32-bit distances; the other
// subtracts in 16 bits. a the step (width 1 or 2), wAddr v.
std::uint32_t Ramp(Machine& m, const Op& op, std::uint32_t pc) {
  const std::uint16_t target = m.Cx();
  const std::uint16_t v = m.R16(op.wAddr);
  const std::uint32_t step = m.Read(op.a) & (op.a.bSize == 1 ? 0xFFu : 0xFFFFu);
  m.edx = (m.edx & 0xFFFF0000u) | target;
  bool negative;
  bool within;
  if (op.bMode) {
    const std::int32_t diff = static_cast<std::int16_t>(target) - static_cast<std::int16_t>(v);
    negative = diff < 0;
    within = step >= static_cast<std::uint32_t>(negative ? -diff : diff);
  } else {
    const std::uint16_t diff = static_cast<std::uint16_t>(target - v);
    negative = (diff & 0x8000) != 0;
    const std::uint16_t mag = negative ? static_cast<std::uint16_t>(-diff) : diff;
    within = step >= mag;
  }
  if (within) {
    m.W16(op.wAddr, target, op.liLine);
    m.SetCx(target);
    return pc + 1;
  }
  const std::uint16_t move =
      negative ? static_cast<std::uint16_t>(-step) : static_cast<std::uint16_t>(step);
  const std::uint16_t nv = static_cast<std::uint16_t>(v + move);
  m.W16(op.wAddr, nv, op.liLine);
  m.SetCx(nv);
  return pc + 1;
}

bool RampD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return d.Fail("needs a variable and a step");
  Op op;
  op.fn = &Ramp;
  op.bMode = d.cv.Cpu486 ? 1 : 0;
  if (!d.Address(o.Op1, op.wAddr)) return false;
  if (!d.Value(o.Op2, d.SizeOf(o.Op2) == 1 ? 1 : 2, op.a)) return false;
  d.Emit(op);
  return true;
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"SPI_AX_X", &DecodeNothing, true},
    {"SPI_AX_Y", &DecodeNothing, true},
    {"SPI_AX_Z", &DecodeNothing, true},
    {"SPI_AX_4", &DecodeNothing, true},
    {"SPI_AX_5", &DecodeNothing, true},
    {"SPI_AX_6", &DecodeNothing, true},
    {"AX_SPI_X", &DecodeNothing, true},
    {"AX_SPI_Y", &DecodeNothing, true},
    {"AX_SPI_Z", &DecodeNothing, true},
    {"AX_SPI_4", &DecodeNothing, true},
    {"AX_SPI_5", &DecodeNothing, true},
    {"AX_SPI_6", &DecodeNothing, true},
    {"SPI_FILTER", &DecodeNothing, true},
    {"RAMP", &RampD, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> AxisDecoders() {
  return kRows;
}

}  // namespace sim
