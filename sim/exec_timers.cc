// Time bases, timers and counters: DFTM01, DFTM1, DFTM10, DFTM100, NLCNTM,
// TM, CU, CUBCD, CD.
//
// Everything counts executions, as the generated code does: a time base
// decrements its shared prescaler (?TIM01 .. ?TIM100) and runs its section
// when it goes negative, so the section runs once every 5, 50, 500 or 5000
// passes; TM counts one per execution with its RLO true. The counters see
// the rising edge of the RLO through their edge cell ??CUn, which keeps
// the AH of the counter's previous execution.
#include "sim/exec.h"

namespace sim {

namespace {

// DEC prescaler; JNS label; MOV prescaler,reload.
std::uint32_t TimeBase(Machine& m, const Op& op, std::uint32_t pc) {
  const std::uint32_t v = (m.Rn(op.wAddr, op.bMode) - 1) & WidthMask(op.bMode);
  m.Wn(op.wAddr, v, op.bMode, op.liLine);
  if ((v & SignBit(op.bMode)) == 0) return op.iTarget;
  m.Wn(op.wAddr, op.iCount, op.bMode, op.liLine);
  return pc + 1;
}

std::uint32_t ResetTimers(Machine& m, const Op& op, std::uint32_t pc) {
  std::fill_n(m.abPamcd.begin(), 200, 0);
  m.al = 0;
  m.SetCx(0);
  const FrameCells& f = *m.frame;
  m.WFrame(f.TIM01, 4, 1, op.liLine);
  m.WFrame(f.TIM1, 49, 1, op.liLine);
  m.WFrame(f.TIM10, 499, 2, op.liLine);
  m.WFrame(f.TIM100, 4999, 2, op.liLine);
  return pc + 1;
}

// The TM macros: with the RLO false the timer is cleared; with it true the
// timer counts up to the preset in CL/CX and the RLO is true once there.
std::uint32_t Timer(Machine& m, const Op& op, std::uint32_t pc) {
  if ((m.ah & 0x40) == 0) {
    m.Wn(op.wAddr, 0, op.bMode, op.liLine);
    return pc + 1;
  }
  const std::uint32_t t = m.Rn(op.wAddr, op.bMode);
  const std::uint32_t preset = op.bMode == 1 ? (m.ecx & 0xFF) : m.Cx();
  if (t >= preset) {
    m.ah = 0xFF;
  } else {
    m.Wn(op.wAddr, t + 1, op.bMode, op.liLine);
    m.ah = 0;
  }
  return pc + 1;
}

// CU, CD, CUBCD (bMode2 0, 1, 2) on a byte or word counter (bMode).
std::uint32_t Counter(Machine& m, const Op& op, std::uint32_t pc) {
  m.al = m.R8(op.wAddr2);  // MOV AL,??CUn; MOV ??CUn,AH
  m.W8(op.wAddr2, m.ah, op.liLine);
  const std::uint8_t w = op.bMode;
  if ((m.ah & 0x40) != 0) {
    m.ah = 0;
    if ((m.al & 0x40) == 0) {
      std::uint32_t v = m.Rn(op.wAddr, w);
      if (op.bMode2 == 0) {
        v = (v + 1) & WidthMask(w);
      } else if (op.bMode2 == 1) {
        v = (v - 1) & WidthMask(w);
      } else {
        v = BcdIncrement(static_cast<std::uint16_t>(v)) & WidthMask(w);
        m.al = static_cast<std::uint8_t>(v);
      }
      m.Wn(op.wAddr, v, w, op.liLine);
      const std::uint32_t preset = w == 1 ? (m.ecx & 0xFF) : m.Cx();
      m.ah = v >= preset ? 0xFF : 0;
    }
  }
  if (w == 1) {
    m.SetCx(m.R8(op.wAddr));
  } else {
    m.SetCx(m.R16(op.wAddr));
  }
  return pc + 1;
}

bool TimeBaseD(Decoder& d, const kalora::Operands& o, const char* cell, std::uint8_t width,
               std::uint32_t reload) {
  if (o.Op1.empty()) return d.Fail("no label that ends the time base");
  Op op;
  op.fn = &TimeBase;
  op.bMode = width;
  op.iCount = reload;
  if (!d.FrameCell(cell, op.wAddr))
    return d.Fail(std::string("the map has not got the prescaler ") + cell);
  d.JumpTo(d.Emit(op), o.Op1);
  return true;
}
bool TimeBase01D(Decoder& d, const kalora::Operands& o) {
  return TimeBaseD(d, o, "?TIM01", 1, 4);
}
bool TimeBase1D(Decoder& d, const kalora::Operands& o) {
  return TimeBaseD(d, o, "?TIM1", 1, 49);
}
bool TimeBase10D(Decoder& d, const kalora::Operands& o) {
  return TimeBaseD(d, o, "?TIM10", 2, 499);
}
bool TimeBase100D(Decoder& d, const kalora::Operands& o) {
  return TimeBaseD(d, o, "?TIM100", 2, 4999);
}

bool ResetTimersD(Decoder& d, const kalora::Operands&) {
  Op op;
  op.fn = &ResetTimers;
  d.Emit(op);
  return true;
}

bool TimerD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty()) return d.Fail("no timer");
  std::string t = o.Op1;
  const int kind = kalora::pOperandPrefix(t);
  Op op;
  op.fn = &Timer;
  if (kind == kalora::kKindByte || kind == kalora::kKindWord) {
    op.bMode = kind == kalora::kKindByte ? 1 : 2;
  } else if (kind == kalora::kKindNone) {
    const std::uint8_t size = d.SizeOf(t);
    if (size != 1 && size != 2) return d.Fail(t + " has no size: write BYTE. or WORD.");
    op.bMode = size;
  } else {
    return d.Fail("a timer is a byte or a word");
  }
  if (!d.Address(t, op.wAddr)) return false;
  d.Emit(op);
  return true;
}

bool CounterD(Decoder& d, const kalora::Operands& o, std::uint8_t which) {
  const std::string cell = "??CU" + std::to_string(++d.bEdgeCell);
  if (o.Op1.empty()) return d.Fail("no counter");
  Op op;
  op.fn = &Counter;
  op.bMode2 = which;
  const std::uint8_t size = d.SizeOf(o.Op1);
  if (size != 1 && size != 2) return d.Fail(o.Op1 + " has no size (DS 1 or DS 2)");
  op.bMode = size;
  if (!d.Address(o.Op1, op.wAddr)) return false;
  if (!d.FrameCell(cell, op.wAddr2)) return d.Fail("the map has not got the edge cell " + cell);
  d.Emit(op);
  return true;
}
bool CountUpD(Decoder& d, const kalora::Operands& o) {
  return CounterD(d, o, 0);
}
bool CountDownD(Decoder& d, const kalora::Operands& o) {
  return CounterD(d, o, 1);
}
bool CountUpBcdD(Decoder& d, const kalora::Operands& o) {
  return CounterD(d, o, 2);
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"DFTM1", &TimeBase1D, false},
    {"DFTM01", &TimeBase01D, false},
    {"DFTM10", &TimeBase10D, false},
    {"DFTM100", &TimeBase100D, false},
    {"NLCNTM", &ResetTimersD, false},
    {"TM", &TimerD, false},
    {"CU", &CountUpD, false},
    {"CUBCD", &CountUpBcdD, false},
    {"CD", &CountDownD, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> TimerDecoders() {
  return kRows;
}

}  // namespace sim
