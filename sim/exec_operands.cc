// What many statements share, as the compiler's operand helpers do: the
// PLC stack and the compare of the word accumulator.
#include "sim/exec.h"

namespace sim {

std::uint32_t ExecNothing(Machine&, const Op&, std::uint32_t pc) {
  return pc + 1;
}

// An op is emitted even though it does nothing, so the statement still has a place in the op
// sequence.
bool DecodeNothing(Decoder& d, const kalora::Operands&) {
  Op op;
  op.fn = &ExecNothing;
  d.Emit(op);
  return true;
}

bool PrefixedMemory(Decoder& d, const std::string& x, int kind, Operand& out) {
  std::uint16_t addr;
  if (!d.Address(x, addr)) return false;
  out.kind = Operand::kMem;
  // A high byte is read as one byte at the next address: for a word at 100h it is the byte at
  // 101h.
  out.bSize = kind == kalora::kKindWord ? 2 : kind == kalora::kKindDword ? 4 : 1;
  out.wAddr = static_cast<std::uint16_t>(addr + (kind == kalora::kKindHigh ? 1 : 0));
  return true;
}

std::uint8_t DoubleWordForm(const Decoder& d, const std::string& sOperand) {
  // The text may stand anywhere in the operand. The results 0, 1 and 2 select CX, ECX and BP:CX.
  if (sOperand.find("DWRD") == std::string::npos) return 0;
  return d.cv.Cpu386 ? 1 : 2;
}

void PushLogic(Machine& m, bool lInterStack) {
  const std::uint16_t ax = static_cast<std::uint16_t>(m.ah << 8 | m.al);
  if (lInterStack) {
    m.awCpuStack.push_back(ax);
    return;
  }
  // Seven free words below PLC_STACK_END, then round to its end again.
  if (m.bCountStack != 0) {
    // bStackSlot and bCountStack move in opposite directions through eight slots. From count 7,
    // slot 0, seven pushes reach count 0, slot 7; the next one wraps to slot 0 and overwrites the
    // oldest word.
    --m.bCountStack;
    ++m.bStackSlot;
  } else {
    m.bCountStack = 7;
    m.bStackSlot = 0;
  }
  m.awStack[m.bStackSlot & 7] = ax;
}

void PopLogic(Machine& m, bool lInterStack) {
  std::uint16_t ax = 0;
  if (lInterStack) {
    // An empty CPU stack yields 0, so AH and with it the RLO become 0.
    if (!m.awCpuStack.empty()) {
      ax = m.awCpuStack.back();
      m.awCpuStack.pop_back();
    }
  } else {
    ax = m.awStack[m.bStackSlot & 7];
    // The slot is read first and then stepped back, the reverse of PushLogic: slot 0 with count 7
    // returns to slot 7 with count 0.
    if (m.bCountStack < 7) {
      ++m.bCountStack;
      --m.bStackSlot;
    } else {
      m.bCountStack = 0;
      m.bStackSlot = 7;
    }
  }
  m.ah = static_cast<std::uint8_t>(ax >> 8);
  m.al = static_cast<std::uint8_t>(ax);
}

bool DecodeCompare(Decoder& d, std::string sOperand, std::uint8_t& bReg, Operand& right) {
  int kind = kalora::pOperandPrefix(sOperand);
  // An operand of a single character counts as a constant, whatever kind the prefix test gave.
  if (sOperand.size() == 1) kind = kalora::kKindConst;
  switch (kind) {
    case kalora::kKindByte:
    case kalora::kKindHigh:
      bReg = kCmpCl;
      return PrefixedMemory(d, sOperand, kind, right);
    case kalora::kKindWord:
      bReg = kCmpCx;
      return PrefixedMemory(d, sOperand, kind, right);
    case kalora::kKindDword:
      bReg = d.cv.Cpu386 ? kCmpEcx : kCmpBpCx;
      return PrefixedMemory(d, sOperand, kind, right);
    case kalora::kKindConst:
      bReg = kCmpCx;
      return d.Value(sOperand, 2, right);
    default: {
      const std::uint8_t size = d.SizeOf(sOperand);
      bReg = size == 1 ? kCmpCl : kCmpCx;
      return d.Value(sOperand, size == 1 ? 1 : 2, right);
    }
  }
}

std::uint8_t CompareFlags(const Machine& m, std::uint8_t bReg, const Operand& right) {
  switch (bReg) {
    case kCmpCl:
      return LahfCompare(m.ecx & 0xFF, m.Read(right), 1);
    case kCmpCx:
      return LahfCompare(m.Cx(), m.Read(right), 2);
    case kCmpEcx:
      return LahfCompare(m.ecx, m.Read(right), 4);
    default: {
      // CMP BP,[x+2]; JNZ $+6; CMP CX,[x]: the high words decide first.
      const std::uint32_t v = m.Read(right);
      const std::uint16_t hi = static_cast<std::uint16_t>(v >> 16);
      // Equal high words leave the decision to the low ones: BP 1, CX 5 against 00010007h compares
      // 5 with 7.
      if (m.bp != hi) return LahfCompare(m.bp, hi, 2);
      return LahfCompare(m.Cx(), v & 0xFFFF, 2);
    }
  }
}

}  // namespace sim

namespace sim {

namespace {

void Daa(std::uint8_t& al, bool& cf, bool af) {
  // The second test needs the value before the +6. For 9Ah the low digit gives A0h, then 9Ah being
  // above 99h adds 60h, which leaves 00h with a carry.
  const std::uint8_t old = al;
  const bool oldCf = cf;
  cf = false;
  if ((al & 0x0F) > 9 || af) {
    cf = oldCf || al > 0xF9;
    al = static_cast<std::uint8_t>(al + 6);
  }
  if (old > 0x99 || oldCf) {
    al = static_cast<std::uint8_t>(al + 0x60);
    cf = true;
  } else {
    cf = cf && false;
  }
}

}  // namespace

// Adds 1 to four packed BCD digits, low byte first, with the decimal carry going into the high
// byte: 0199h becomes 0200h, and 9999h wraps to 0000h.
std::uint16_t BcdIncrement(std::uint16_t ax) {
  std::uint8_t al = static_cast<std::uint8_t>(ax), ah = static_cast<std::uint8_t>(ax >> 8);
  bool af = (al & 0x0F) == 0x0F;
  bool cf = al == 0xFF;
  al = static_cast<std::uint8_t>(al + 1);
  Daa(al, cf, af);
  const unsigned t = ah + (cf ? 1u : 0u);
  af = (ah & 0x0F) + (cf ? 1u : 0u) > 0x0F;
  cf = t > 0xFF;
  ah = static_cast<std::uint8_t>(t);
  Daa(ah, cf, af);
  return static_cast<std::uint16_t>(ah << 8 | al);
}

}  // namespace sim
