// Bit logic: LDR, LO, LA, LX, LAEQ/LOEQ, LANEQ/LONEQ, STO, STO1, STO0,
// FL, FL1, FL0, WR and their list forms (V2FL ..).
//
// The RLO is bit 6 of AH. A load saves a pending RLO on the PLC stack
// first (the compiler decides that from the statements before, so the
// decoder follows LogicLoaded as the compiler did); LO, LA and LX without an
// operand take the saved result back.
#include "sim/exec.h"

namespace sim {

namespace {

// bMode of LDR/LO/LA/LX.
constexpr std::uint8_t kPush = 1;   // LDR: save the pending RLO first
constexpr std::uint8_t kPop = 2;    // LO/LA/LX without operand
constexpr std::uint8_t kInter = 4;  // INTERSTACK
constexpr std::uint8_t kOr = 0, kAnd = 8, kXor = 16;

std::uint32_t Load(Machine& m, const Op& op, std::uint32_t pc) {
  // The save comes before the read, because PushLogic stores AH and AL and the next line
  // overwrites AH with the new bit's flags.
  if (op.bMode & kPush) PushLogic(m, (op.bMode & kInter) != 0);
  m.ah = BitFlags(m, op.bit);
  return pc + 1;
}

std::uint32_t Combine(Machine& m, const Op& op, std::uint32_t pc) {
  // The old flags move to DL first, since both branches below replace AH: PopLogic restores AH and
  // AL from the stack, BitFlags supplies a fresh flag byte.
  m.SetDl(m.ah);
  if (op.bMode & kPop) {
    PopLogic(m, (op.bMode & kInter) != 0);
  } else {
    m.ah = BitFlags(m, op.bit);
  }
  const std::uint8_t dl = m.Dl();
  // The whole flag byte is combined, but only bit 6 counts as the RLO: 40h AND 00h leaves bit 6
  // clear, 40h XOR 00h leaves it set.
  switch (op.bMode & (kAnd | kXor)) {
    case kAnd:
      m.ah &= dl;
      break;
    case kXor:
      m.ah ^= dl;
      break;
    default:
      m.ah |= dl;
      break;
  }
  return pc + 1;
}

// LAEQ, LANEQ (bMode 1): the comparison ANDed in.
std::uint32_t CombineCompare(Machine& m, const Op& op, std::uint32_t pc) {
  m.SetDl(m.ah);
  std::uint8_t f = CompareFlags(m, op.bMode2, op.a);
  // Inverting the byte flips bit 6, which turns equal into not equal; the other flag bits flip
  // too, but the tests of the RLO look at bit 6 only.
  if (op.bMode) f = static_cast<std::uint8_t>(~f);
  m.ah = f & m.Dl();
  return pc + 1;
}

// STO, STO1, STO0: bMode the register (1 CL, 2 CX, 4 ECX, 5 CX and BP),
// bMode2 the condition (0 always, 1 when the RLO is 1, 2 when it is 0).
std::uint32_t Store(Machine& m, const Op& op, std::uint32_t pc) {
  const bool rlo = (m.ah & 0x40) != 0;
  // A condition that is not met skips the write altogether, so the variable keeps its value: STO0
  // with bit 6 set goes straight to pc + 1.
  if ((op.bMode2 == 1 && !rlo) || (op.bMode2 == 2 && rlo)) return pc + 1;
  switch (op.bMode) {
    case 1:
      m.W8(op.wAddr, static_cast<std::uint8_t>(m.ecx), op.liLine);
      break;
    case 2:
      m.W16(op.wAddr, m.Cx(), op.liLine);
      break;
    case 4:
      m.W32(op.wAddr, m.ecx, op.liLine);
      break;
    // Register code 5: CX is the low word at wAddr and BP the high word two bytes on, so 12345678h
    // is stored as 5678h and then 1234h. The cast wraps the second address within 16 bits.
    default:
      m.W16(op.wAddr, m.Cx(), op.liLine);
      m.W16(static_cast<std::uint16_t>(op.wAddr + 2), m.bp, op.liLine);
      break;
  }
  return pc + 1;
}

// The constant forms of FL, FL1, FL0 and WR: the bits of bMask in the byte
// at wAddr. bMode: 1 set, 0 clear, 2 the RLO (WR); bMode2 the condition.
std::uint32_t FlagMask(Machine& m, const Op& op, std::uint32_t pc) {
  const bool rlo = (m.ah & 0x40) != 0;
  if ((op.bMode2 == 1 && !rlo) || (op.bMode2 == 2 && rlo)) return pc + 1;
  const bool set = op.bMode == 2 ? rlo : op.bMode == 1;
  const std::uint8_t v = m.R8(op.wAddr);
  // Only the bits in bMask change. With 85h in memory and mask 06h, setting gives 87h and clearing
  // gives 81h.
  m.W8(op.wAddr, static_cast<std::uint8_t>(set ? v | op.bMask : v & ~op.bMask), op.liLine);
  return pc + 1;
}

// The list forms: the bits aBit[iTarget .. +iCount].
std::uint32_t FlagList(Machine& m, const Op& op, std::uint32_t pc) {
  const bool rlo = (m.ah & 0x40) != 0;
  if ((op.bMode2 == 1 && !rlo) || (op.bMode2 == 2 && rlo)) return pc + 1;
  const bool set = op.bMode == 2 ? rlo : op.bMode == 1;
  // iTarget is no jump target here but the index of the statement's first Bit; FlagListD fills the
  // iCount entries from there without a gap.
  const Bit* b = m.aBit + op.iTarget;
  for (std::uint32_t i = 0; i < op.iCount; ++i) SetBit(m, b[i], set, op.liLine);
  return pc + 1;
}

bool LoadD(Decoder& d, const kalora::Operands& o) {
  Op op;
  op.fn = &Load;
  // A nonzero LogicLoaded means an RLO is still pending, so this load must save it. With nothing
  // pending at first, in LDR a, LDR b, LA the second LDR pushes and raises StackDepth to 1, and
  // the bare LA pops and brings it back to 0.
  if (d.cv.LogicLoaded != 0) {
    op.bMode = kPush;
    ++d.cv.StackDepth;
  } else {
    d.cv.LogicLoaded = 7;
  }
  if (d.cv.InterStack) op.bMode |= kInter;
  if (!d.BitOperand(o.Op1, op.bit)) return false;
  d.Emit(op);
  return true;
}

bool CombineD(Decoder& d, const kalora::Operands& o, std::uint8_t which) {
  Op op;
  op.fn = &Combine;
  op.bMode = which;
  if (d.cv.InterStack) op.bMode |= kInter;
  if (o.Op1.empty()) {
    // StackDepth counts the pushes in statement order while decoding, not at run time; the check
    // refuses a bare LO, LA or LX that has no earlier push to match.
    if (d.cv.StackDepth == 0) return d.Fail("takes a result back from an empty PLC stack");
    --d.cv.StackDepth;
    op.bMode |= kPop;
  } else if (!d.BitOperand(o.Op1, op.bit)) {
    return false;
  }
  d.Emit(op);
  return true;
}

bool OrD(Decoder& d, const kalora::Operands& o) {
  return CombineD(d, o, kOr);
}
bool AndD(Decoder& d, const kalora::Operands& o) {
  return CombineD(d, o, kAnd);
}
bool XorD(Decoder& d, const kalora::Operands& o) {
  return CombineD(d, o, kXor);
}

bool CompareD(Decoder& d, const kalora::Operands& o, bool notEqual) {
  if (o.Op1.empty()) return d.Fail("no operand");
  Op op;
  op.fn = &CombineCompare;
  op.bMode = notEqual ? 1 : 0;
  // bMode2 receives the accumulator part to compare and a the right side. LogicLoaded stays as it
  // is, so the combined RLO is still pending for the next statement.
  if (!DecodeCompare(d, o.Op1, op.bMode2, op.a)) return false;
  d.Emit(op);
  return true;
}
bool AndEqualD(Decoder& d, const kalora::Operands& o) {
  return CompareD(d, o, false);
}
bool AndNotEqualD(Decoder& d, const kalora::Operands& o) {
  return CompareD(d, o, true);
}

bool StoreD(Decoder& d, const kalora::Operands& o, std::uint8_t when) {
  if (o.Op1.empty()) return d.Fail("no operand");
  std::string y = o.Op1;
  const int kind = kalora::pOperandPrefix(y);
  if (kind == kalora::kKindConst) return d.Fail("stores into a constant");
  // STO1 and STO0 use up the RLO, so the next LDR does not push; plain STO leaves it pending.
  if (when != 0) d.cv.LogicLoaded = 0;
  Op op;
  op.fn = &Store;
  op.bMode2 = when;
  if (!d.Address(y, op.wAddr)) return false;
  switch (kind) {
    case kalora::kKindByte:
      op.bMode = 1;
      break;
    case kalora::kKindWord:
      op.bMode = 2;
      break;
    // The high byte of a word lies one address above the low one; CL is still the source.
    case kalora::kKindHigh:
      op.bMode = 1;
      ++op.wAddr;
      break;
    case kalora::kKindDword:
      op.bMode = d.cv.Cpu386 ? 4 : 5;
      break;
    default: {
      // Without a prefix the declared size decides, and sizes 1 and 2 serve directly as the
      // register codes for CL and CX.
      const std::uint8_t size = d.SizeOf(y);
      if (size != 1 && size != 2)
        return d.Fail(y + " has no size (DS 1, DS 2 or DFM): write BYTE. or WORD.");
      op.bMode = size;
      break;
    }
  }
  d.Emit(op);
  return true;
}
bool StoreAlwaysD(Decoder& d, const kalora::Operands& o) {
  return StoreD(d, o, 0);
}
bool Store1D(Decoder& d, const kalora::Operands& o) {
  return StoreD(d, o, 1);
}
bool Store0D(Decoder& d, const kalora::Operands& o) {
  return StoreD(d, o, 2);
}

// The constant form: "c,list[,c2,list2]" from the line.
bool FlagConstantD(Decoder& d, const kalora::Operands& o, std::size_t from, std::uint8_t when,
                   bool secondList) {
  const std::string t = fOperandText(o.Line, from);
  std::string piece[4];
  std::size_t start = 0;
  // Cuts at most four pieces; those after the last comma stay empty, which the checks below rely
  // on. The text 1,x,0,y gives 1, x, 0 and y.
  for (std::string& p : piece) {
    std::size_t comma = t.find(',', start);
    p = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (piece[1].empty()) return d.Fail("no mask list");
  if (!secondList && !piece[2].empty()) return d.Fail("a second mask list");
  if (when != 0) d.cv.LogicLoaded = 0;
  // A second pass runs only if FL has a fourth piece. Each pair of constant and list becomes an op
  // of its own, since one FlagMask op covers one byte and one value.
  for (int k = 0; k < (secondList && !piece[3].empty() ? 2 : 1); ++k) {
    std::string c = piece[2 * k];
    std::erase(c, ' ');
    if (c.empty() || (c[0] != '0' && c[0] != '1')) return d.Fail("the constant must be 0 or 1");
    Op op;
    op.fn = &FlagMask;
    op.bMode = c[0] == '1' ? 1 : 0;
    op.bMode2 = when;
    if (!d.MaskList(piece[2 * k + 1], op.wAddr, op.bMask)) return false;
    d.Emit(op);
  }
  return true;
}

// The list form: the constant (unless WR) and up to sixteen bit operands.
bool FlagListD(Decoder& d, const kalora::Operands& o, bool withConstant, std::uint8_t when,
               bool write) {
  if (when != 0 || write) d.cv.LogicLoaded = 0;
  std::string text = o.Line, fields[4], rest, label, comment;
  std::vector<std::string> operands;
  std::string constant;
  bool mnemonic = true, wantConstant = withConstant;
  // The splitter yields four fields at a time and the remainder goes round again. The first field
  // of all is the mnemonic, the next the constant if one is wanted, the others are bits: FL1
  // 1,a,b,c gives FL1, 1, a, b and then c.
  while (!text.empty()) {
    kalora::fSplitLine(text, 4, fields[0], fields[1], fields[2], fields[3], rest, label, comment);
    for (const std::string& f : fields) {
      if (f.empty()) break;
      if (mnemonic) {
        mnemonic = false;
      } else if (wantConstant) {
        wantConstant = false;
        constant = f;
      } else {
        operands.push_back(f);
      }
    }
    text.swap(rest);
  }
  if (operands.empty()) return d.Fail("no bit operand");
  if (operands.size() > 16) return d.Fail("more than sixteen bit operands");
  if (withConstant && constant != "0" && constant != "1")
    return d.Fail("the constant must be 0 or 1");
  Op op;
  op.fn = &FlagList;
  op.bMode = write ? 2 : constant == "1" ? 1 : 0;
  op.bMode2 = when;
  op.iTarget = static_cast<std::uint32_t>(d.aBit.size());
  op.iCount = static_cast<std::uint32_t>(operands.size());
  for (const std::string& f : operands) {
    Bit b;
    if (!d.BitOperand(f, b)) return false;
    if (b.lNegated) return d.Fail("a negated bit cannot be written");
    d.aBit.push_back(b);
  }
  d.Emit(op);
  return true;
}

// FlVersion1 is set by a VERINSTRU statement naming FL_V1, so the form chosen here depends on what
// was decoded before this statement.
bool FlagD(Decoder& d, const kalora::Operands& o) {
  return d.cv.FlVersion1 ? FlagListD(d, o, true, 0, false) : FlagConstantD(d, o, 3, 0, true);
}
bool Flag1D(Decoder& d, const kalora::Operands& o) {
  return d.cv.Fl1Version1 ? FlagListD(d, o, true, 1, false) : FlagConstantD(d, o, 4, 1, false);
}
bool Flag0D(Decoder& d, const kalora::Operands& o) {
  return d.cv.Fl0Version1 ? FlagListD(d, o, true, 2, false) : FlagConstantD(d, o, 4, 2, false);
}
// WR takes no constant: the RLO itself is written, so a 0 clears the bits instead of leaving them
// alone. That uses the RLO up, and a following LDR does not push.
bool WriteD(Decoder& d, const kalora::Operands& o) {
  if (d.cv.WrVersion1) return FlagListD(d, o, false, 0, true);
  const std::string t = fOperandText(o.Line, 3);
  if (t.empty()) return d.Fail("no mask list");
  d.cv.LogicLoaded = 0;
  Op op;
  op.fn = &FlagMask;
  op.bMode = 2;
  if (!d.MaskList(t, op.wAddr, op.bMask)) return false;
  d.Emit(op);
  return true;
}
bool FlagV2D(Decoder& d, const kalora::Operands& o) {
  return FlagListD(d, o, true, 0, false);
}
bool Flag1V2D(Decoder& d, const kalora::Operands& o) {
  return FlagListD(d, o, true, 1, false);
}
bool Flag0V2D(Decoder& d, const kalora::Operands& o) {
  return FlagListD(d, o, true, 2, false);
}
bool WriteV2D(Decoder& d, const kalora::Operands& o) {
  return FlagListD(d, o, false, 0, true);
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"LDR", &LoadD, false},
    {"LO", &OrD, false},
    {"LA", &AndD, false},
    {"LX", &XorD, false},
    {"LAEQ", &AndEqualD, false},
    {"LANEQ", &AndNotEqualD, false},
    {"LOEQ", &AndEqualD, false},
    {"LONEQ", &AndNotEqualD, false},
    {"STO", &StoreAlwaysD, false},
    {"STO1", &Store1D, false},
    {"STO0", &Store0D, false},
    {"FL", &FlagD, false},
    {"V2FL", &FlagV2D, false},
    {"FL1", &Flag1D, false},
    {"V2FL1", &Flag1V2D, false},
    {"FL0", &Flag0D, false},
    {"V2FL0", &Flag0V2D, false},
    {"WR", &WriteD, false},
    {"V2WR", &WriteV2D, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> LogicDecoders() {
  return kRows;
}

}  // namespace sim
