// Positioning, regulators, analog and fast inputs (POS_.._x, REGUL_x,
// ANALOG, ANALOG_PORT, IN_MUX, IN_FAST) drive hardware the simulator has
// not got: they run nothing, and their variables are plain memory. The
// conversions CONDR and CONRD, the debugger's hook DEB_XCHG, MFL and
// VERINSTRU are the program's own and run as their templates do.
#include "sim/exec.h"

namespace sim {

namespace {

bool AnalogD(Decoder& d, const kalora::Operands& o) {
  d.cv.LogicLoaded = 0;
  return DecodeNothing(d, o);
}

// CONDR: the RLO true when the accumulator is not 0 (bMode 0 CX, 1 ECX,
// 2 BP:CX).
std::uint32_t WordToLogic(Machine& m, const Op& op, std::uint32_t pc) {
  std::uint8_t f;
  if (op.bMode == 1) {
    f = LahfLogic(m.ecx, 4);
  } else if (op.bMode == 2) {
    f = LahfLogic(m.Cx() | m.bp, 2);
  } else {
    f = LahfLogic(m.Cx(), 2);
  }
  m.ah = static_cast<std::uint8_t>(~f);
  return pc + 1;
}

// CONRD: the accumulator all ones when the RLO is true, else 0.
std::uint32_t LogicToWord(Machine& m, const Op& op, std::uint32_t pc) {
  const bool rlo = (m.ah & 0x40) != 0;
  // MOV CH,AH; OR CH,0BFH; ADD CH,1 carries exactly when bit 6 is set.
  const std::uint32_t ones = rlo ? 0xFFFFFFFFu : 0;
  if (op.bMode == 1) {
    m.ecx = ones;
  } else {
    m.SetCx(static_cast<std::uint16_t>(ones));
    if (op.bMode == 2) m.bp = static_cast<std::uint16_t>(ones);
  }
  return pc + 1;
}

// DEB_XCHG: the debugger's pending change of signal bits, applied once.
std::uint32_t DebuggerChange(Machine& m, const Op&, std::uint32_t pc) {
  if (!m.lChangePending) {
    m.al = 0xFF;  // an empty change: AND with FFh
    return pc + 1;
  }
  m.lChangePending = false;
  const std::uint8_t v = m.R8(m.wChangeAddr);
  if (m.lChangeSet) {
    m.al = m.bChangeMask;
    m.W8(m.wChangeAddr, static_cast<std::uint8_t>(v | m.al), kWriterOutside);
  } else {
    m.al = static_cast<std::uint8_t>(~m.bChangeMask);
    m.W8(m.wChangeAddr, static_cast<std::uint8_t>(v & m.al), kWriterOutside);
  }
  return pc + 1;
}

// MFL: bit j of the byte at wAddr takes the value of the j-th operand;
// iTarget the first of the eight Bits, a missing one has mask 0.
std::uint32_t PackFlags(Machine& m, const Op& op, std::uint32_t pc) {
  std::uint8_t cl = 0;
  const Bit* b = m.aBit + op.iTarget;
  for (int j = 0; j < 8; ++j) {
    if (b[j].bMask != 0) {
      m.ah = static_cast<std::uint8_t>(BitFlags(m, b[j]) & 0x40);
      cl = static_cast<std::uint8_t>(Ror8(cl, 1) | m.ah);
    } else {
      cl = Ror8(cl, 1);
    }
  }
  cl = static_cast<std::uint8_t>(cl << 1 | cl >> 7);
  m.ecx = (m.ecx & 0xFFFF0000u) | cl;  // xor cx,cx .. CH stays 0
  m.W8(op.wAddr, cl, op.liLine);
  return pc + 1;
}

bool WordToLogicD(Decoder& d, const kalora::Operands& o) {
  Op op;
  op.fn = &WordToLogic;
  op.bMode = DoubleWordForm(d, o.Op1);
  d.Emit(op);
  return true;
}

bool LogicToWordD(Decoder& d, const kalora::Operands& o) {
  d.cv.LogicLoaded = 0;
  Op op;
  op.fn = &LogicToWord;
  op.bMode = DoubleWordForm(d, o.Op1);
  d.Emit(op);
  return true;
}

bool DebuggerChangeD(Decoder& d, const kalora::Operands&) {
  d.lSignalHook = true;
  Op op;
  op.fn = &DebuggerChange;
  d.Emit(op);
  return true;
}

bool PackFlagsD(Decoder& d, const kalora::Operands& o) {
  // Split as the compiler splits the raw line: four fields, four, three.
  std::string f[4], rest, rest2, label, comment, ignored;
  kalora::fSplitLine(o.Line, 4, f[0], f[1], f[2], f[3], rest, label, comment);
  std::string b[8];
  const std::string dest = f[1];
  b[0] = f[2];
  b[1] = f[3];
  kalora::fSplitLine(rest, 4, b[2], b[3], b[4], b[5], rest2, label, comment);
  kalora::fSplitLine(rest2, 3, b[6], b[7], ignored, f[0], rest, label, comment);
  if (dest.empty()) return d.Fail("no destination");
  Op op;
  op.fn = &PackFlags;
  if (!d.Address(dest, op.wAddr)) return false;
  op.iTarget = static_cast<std::uint32_t>(d.aBit.size());
  for (const std::string& s : b) {
    Bit bit;
    bit.bMask = 0;
    if (!s.empty()) {
      std::string name = s;
      const bool neg = name[0] == '-';
      if (neg) name.erase(0, 1);
      // TEST b,MASK ?b: a bit whose variable and field have one name.
      if (!d.BitOperand(name, bit)) return false;
      if (name.find_first_of(".$") != std::string::npos) d.WarnWholeField(name);
      bit.lNegated = neg;
    }
    d.aBit.push_back(bit);
  }
  d.Emit(op);
  return true;
}

bool VersionsD(Decoder& d, const kalora::Operands& o) {
  std::string text = o.Line, field, f2, f3, f4, rest, label, comment;
  bool mnemonic = true;
  int fields = 0;
  while (!text.empty()) {
    kalora::fSplitLine(text, 1, field, f2, f3, f4, rest, label, comment);
    if (field.empty()) break;
    if (mnemonic) {
      mnemonic = false;
    } else {
      if (++fields > 15) break;
      if (field == "FL_V1") d.cv.FlVersion1 = true;
      if (field == "FL1_V1") d.cv.Fl1Version1 = true;
      if (field == "FL0_V1") d.cv.Fl0Version1 = true;
      if (field == "WR_V1") d.cv.WrVersion1 = true;
    }
    text.swap(rest);
  }
  return true;
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"POS_INIT_X", &DecodeNothing, true},
    {"POS_INIT_Y", &DecodeNothing, true},
    {"POS_INIT_Z", &DecodeNothing, true},
    {"POS_INIT_4", &DecodeNothing, true},
    {"POS_INIT_5", &DecodeNothing, true},
    {"POS_INIT_6", &DecodeNothing, true},
    {"POS_RESET_X", &DecodeNothing, true},
    {"POS_RESET_Y", &DecodeNothing, true},
    {"POS_RESET_Z", &DecodeNothing, true},
    {"POS_RESET_4", &DecodeNothing, true},
    {"POS_RESET_5", &DecodeNothing, true},
    {"POS_RESET_6", &DecodeNothing, true},
    {"POS_MODE_X", &DecodeNothing, true},
    {"POS_MODE_Y", &DecodeNothing, true},
    {"POS_MODE_Z", &DecodeNothing, true},
    {"POS_MODE_4", &DecodeNothing, true},
    {"POS_MODE_5", &DecodeNothing, true},
    {"POS_MODE_6", &DecodeNothing, true},
    {"POS_CONTROL_X", &DecodeNothing, true},
    {"POS_CONTROL_Y", &DecodeNothing, true},
    {"POS_CONTROL_Z", &DecodeNothing, true},
    {"POS_CONTROL_4", &DecodeNothing, true},
    {"POS_CONTROL_5", &DecodeNothing, true},
    {"POS_CONTROL_6", &DecodeNothing, true},
    {"POS_PREPROG_X", &DecodeNothing, true},
    {"POS_PREPROG_Y", &DecodeNothing, true},
    {"POS_PREPROG_Z", &DecodeNothing, true},
    {"POS_PREPROG_4", &DecodeNothing, true},
    {"POS_PREPROG_5", &DecodeNothing, true},
    {"POS_PREPROG_6", &DecodeNothing, true},
    {"REGUL_X", &DecodeNothing, true},
    {"REGUL_Y", &DecodeNothing, true},
    {"REGUL_Z", &DecodeNothing, true},
    {"REGUL_4", &DecodeNothing, true},
    {"REGUL_5", &DecodeNothing, true},
    {"REGUL_6", &DecodeNothing, true},
    {"ANALOG", &AnalogD, true},
    {"ANALOG_PORT", &DecodeNothing, true},
    {"IN_MUX", &DecodeNothing, true},
    {"IN_FAST", &DecodeNothing, true},
    {"CONDR", &WordToLogicD, false},
    {"CONRD", &LogicToWordD, false},
    {"DEB_XCHG", &DebuggerChangeD, false},
    {"MFL", &PackFlagsD, false},
    {"VERINSTRU", &VersionsD, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> PositionDecoders() {
  return kRows;
}

// clang-format off
constexpr PlainStatement kPlain[] = {
    {"SPI_AX_X .. SPI_AX_6", "nothing: the drive is not switched to an axis; VAZBAPI, POLOHV and the speeds stay as the scenario sets them"},
    {"AX_SPI_X .. AX_SPI_6", "nothing: the drive is not switched to a spindle"},
    {"SPI_FILTER", "nothing: no analog spindle measurement to filter"},
    {"POS_INIT_x, POS_RESET_x", "nothing: no positioning of the axis"},
    {"POS_MODE_x", "nothing: the movement is not taken over"},
    {"POS_CONTROL_x", "nothing: the status destination keeps what the scenario wrote"},
    {"POS_PREPROG_x", "nothing: no preprogrammed position"},
    {"REGUL_x", "nothing: no position regulator to switch"},
    {"ANALOG, ANALOG_PORT", "nothing: no analog outputs (the RLO is consumed, as the compiler takes it)"},
    {"IN_MUX, IN_FAST", "nothing: the destination bytes are inputs the scenario sets"},
    {"SEKV, SEKV_END", "the bytes go to USER_SEKV and the request bit is set; no NC takes them, so SEKV does not wait for the bit"},
};
// clang-format on

std::span<const PlainStatement> PlainMemoryStatements() {
  return kPlain;
}

}  // namespace sim
