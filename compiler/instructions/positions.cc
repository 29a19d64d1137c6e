// Positioning, regulator and analog instructions: an axis positioned by the
// interface itself (POS_INIT_x, POS_RESET_x, POS_MODE_x, POS_CONTROL_x,
// POS_PREPROG_x), the position regulator's parameter set (REGUL_x), the
// analog speed outputs (ANALOG, ANALOG_PORT), debounced multiplexed and fast
// inputs (IN_MUX, IN_FAST), conversions between the word and the logic
// accumulator (CONDR, CONRD), the debugger's signal changes (DEB_XCHG),
// packing eight bits into a byte (MFL) and the version switches (VERINSTRU).
//
// The per-drive cells of the positioning are arrays of words and double
// words, addressed by the drive's offset; unlike the spindle switching, X is
// written with an explicit "+0".
#include <cstdio>
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {

int fIndex(Axis a) {
  return static_cast<int>(a);
}
// Byte offsets of the drive's entry in the word and double-word cells.
std::string fWordOffset(Axis a) {
  return std::to_string(2 * fIndex(a));
}
std::string fDwordOffset(Axis a) {
  return std::to_string(4 * fIndex(a));
}
// Offset of the drive's entry in the table of the POS_PREPROG routine.
std::string fPreprogOffset(Axis a) {
  return std::to_string(8 * fIndex(a));
}

constexpr std::string_view kFeedConversion = "CALLF <CODE1:FEED_CONV_240_FAR>,SelSupC_SH";

// An operand whose text asks for the double-word accumulator.
bool fDword(const std::string& operand) {
  return operand.find("DWRD") != std::string::npos;
}

// Port addresses of analog output n (1..16): the first port of a pair, the
// second lies four below. Other texts are taken as a port value as written.
bool fOutputNumber(const std::string& text, int* n) {
  if (text.empty() || text.size() > 2 || text[0] == '0') return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 16) return false;
  *n = value;
  return true;
}

std::string fPortText(int port) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04Xh", port);
  return buf;
}

// A field of the regulator's parameter set: the text around the drive's letter.
struct RegulatorField {
  std::string_view before, after;
};
// clang-format off
constexpr RegulatorField kRegulatorBytes[] = {
    {".KON_PS.??O", "S"},
    {".KON_", "_KS.??K2S"},
    {".KON_", "_KS.??K3S"},
    {".KON_", "_KS.??K4S"},
    {".KON_", "_KS.??K5S"},
    {".KON_", "_KS.??K6S"},
    {".KON_", "_KS.??K7S"},
};
constexpr RegulatorField kRegulatorWords[] = {
    {".B_LIMIT_", "S"},
    {".B_IRCKON2_", "S"},
    {".B_ROTACI2_", "S"},
};
// clang-format on

// The regulator's parameters copied from a set to the active one: bytes,
// then words.
void pCopyRegulator(Emitter& out, const std::string& set, char a) {
  for (const RegulatorField& f : kRegulatorBytes) {
    out.Line("MOV DL,REGULATOR_SADA", set, f.before, a, f.after);
    out.Line("MOV REG_AKTUAL", f.before, a, f.after, ",DL");
  }
  for (const RegulatorField& f : kRegulatorWords) {
    out.Line("MOV DX,REGULATOR_SADA", set, f.before, a, f.after);
    out.Line("MOV REG_AKTUAL", f.before, a, f.after, ",DX");
  }
}

// One bit of MFL into CL, or an empty place for an absent operand.
void pPackBit(Emitter& out, std::string_view b) {
  if (b.empty()) return out.Line("ROR CL, 1");
  const bool negated = b[0] == '-';
  if (negated) b.remove_prefix(1);
  out.Line("TEST ", b, ",MASK  ?", b);
  out.Line("LAHF");
  if (!negated) out.Line("NOT AH");
  out.Line("AND AH, 01000000b");
  out.Line("ROR CL, 1");
  out.Line("OR  CL, ah");
}

constexpr int kMaxVersionFields = 15;

}  // namespace

void pPosInit(Operands&, Emitter& out, Axis a) {
  const std::string w = fWordOffset(a);
  out.LineMark();
  out.Line("MOV WORD PTR POS_STATUS1_X+", w, ",0");
  out.Line("OR  BYTE PTR POS_STATUS2_X+", w, ",MASK POS_STV_DISP");
  out.Line("MOV BYTE PTR POS_CONTROL1_X+", w, ",0");
  out.Line("OR  BYTE PTR POS_CONTROL2_X+", w, ",MASK POS_CNT_RESET");
  out.EmptyLine();
}

void pPosReset(Operands&, Emitter& out, Axis a) {
  const std::string w = fWordOffset(a);
  out.LineMark();
  out.Line("MOV WORD PTR POS_STATUS1_X+", w, ",0");
  out.Line("MOV WORD PTR POS_CONTROL1_X+", w, ",0");
  out.Line("OR  BYTE PTR POS_CONTROL2_X+", w, ",MASK POS_CNT_RESET");
  out.Line("MOV WORD PTR B_DRT+", fDwordOffset(a), ",0");
  out.EmptyLine();
}

void pPosMode(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty() || o.Op4.empty())
    return out.Refuse(Err::kPosModeMissing);
  if (!g.Cpu486) return out.Refuse(Err::kPosModeCpu02);
  const std::string k = std::to_string(++g.PosModeLabelNumber);
  const std::string w = fWordOffset(a);
  const std::string d = fDwordOffset(a);
  out.LineMark();
  // The movement is taken over only while the axis reports itself
  // available; the control word goes last.
  out.Line("TEST BYTE PTR POS_STATUS2_X+", w, ",MASK POS_STV_DISP");
  out.Line("JZ ?POS_MODE_E_", k);
  out.Line("MOV ECX,DWORD PTR ", o.Op2);
  out.Line("MOV POS_MOVE_X+", d, ",ECX");
  out.Line("MOV CX,WORD PTR ", o.Op3);
  out.Line("MOV POS_ZRYCH_X+", w, ",CX");
  out.Line("MOV CX,WORD PTR ", o.Op4);
  out.Line("MOV POS_DOJIZ_X+", w, ",CX");
  out.Line("XOR ECX,ECX");
  out.Line("MOV DWORD PTR POS_FEED_X+", d, ",ECX");
  out.Line("MOV CX,WORD PTR ", o.Op1);
  out.Line("AND CH,NOT MASK POS_CNT_CONT");
  out.Line("OR CH,MASK POS_CNT_INIC");
  out.Line("MOV WORD PTR POS_CONTROL1_X+", w, ",CX");
  out.Line("?POS_MODE_E_", k, ":");
  out.EmptyLine();
}

void pPosControl(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kPosControlMissing);
  if (!g.Cpu486) return out.Refuse(Err::kCpu02);
  const std::string k = std::to_string(++g.PosControlLabelNumber);
  const std::string w = fWordOffset(a);
  out.LineMark();
  out.Line("MOV ECX,DWORD PTR ", o.Op2);
  if (g.opt.DualTarget) {
    out.Line("PUSH AX");
    out.Line("MOV EAX,ECX");
    out.Line(kFeedConversion);
    out.Line("MOV ECX,EAX");
    out.Line("POP AX");
  }
  out.Line("MOV DWORD PTR POS_FEED_X+", fDwordOffset(a), ",ECX");
  if (!o.Op3.empty() && o.Op3 != "NIL") {
    out.Line("TEST ", o.Op3, ",MASK ?", o.Op3);
    out.Line("JZ ?POS_CONTROL_M_", k);
    out.Line("OR BYTE PTR POS_CONTROL2_X+", w, ",MASK POS_CNT_MP");
    out.Line("JMP ?POS_CONTROL_E_", k);
    out.Line("?POS_CONTROL_M_", k, ":");
    out.Line("AND BYTE PTR POS_CONTROL2_X+", w, ",NOT MASK POS_CNT_MP");
    out.Line("?POS_CONTROL_E_", k, ":");
  }
  out.Line("MOV CX,WORD PTR POS_STATUS1_X+", w);
  out.Line("MOV WORD PTR ", o.Op1, ",CX");
  out.EmptyLine();
}

void pPosPreprog(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty()) return out.Refuse(Err::kPosPreprogMissing);
  out.LineMark();
  out.Line("MOV SI,", fPreprogOffset(a));
  out.Line("MOV ECX,DWORD PTR ", o.Op1);
  out.Line(g.opt.DualTarget ? "CALLF <CODE1:POS_PREPROG>,SelSupC_SH" : "CALL POS_PREPROG");
  out.EmptyLine();
}

void pRegulatorSet(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty()) return out.Refuse(Err::kRegulMissing);
  const char letter = fAxisLetter(a);
  out.LineMark();
  if (g.Cpu486) {
    out.Line("MOV DL,", o.Op1);
    if (g.opt.DualTarget) {
      out.Line("CALLF <CODE1:SET_REGUL_", letter, ">,SelSupC_SH");
    } else {
      out.Line("CALL SET_REGUL_", letter);
    }
  } else {
    // The position control reads the active set in its interrupt.
    out.Line("CLI");
    pCopyRegulator(out, o.Op1, letter);
    out.Line("MOV B_ZBYIRC2_", letter, ",0");
    out.Line("STI");
    out.Line("NOP");
  }
  out.EmptyLine();
}

void pAnalogOutput(Operands& o, Emitter& out) {
  g.LogicLoaded = 0;
  std::string_view value = o.Op1;
  if (value.empty() || value == "DR" || value == "-" || value == "." || value == "NIL") {
    value = "CX";
  }
  const bool second = !o.Op2.empty();
  out.LineMark();
  out.Line("MOV AX,", value);
  if (!g.AnalogSu04) {
    const std::string_view port = second ? "AKTUAL_PORT_VRAX" : "AKTUAL_PORT_VR";
    out.Line("ANAL");
    out.Line("MOV DX,WORD PTR ", port);
    out.Line("OUT DX,AL");
    out.Line("MOV DX,WORD PTR ", port, "+2");
    out.Line("MOV AL,AH");
    out.Line("OUT DX,AL");
  } else {
    out.Line(second ? "MOV SI,AKTUAL_SU4VRAX_ANL" : "MOV SI,AKTUAL_SU4VR_ANL");
    out.Line("MOV SU4_OUT_PLC[SI],AX");
  }
  out.EmptyLine();
}

void pAnalogPort(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kAnalogPortMissing);
  std::string first = o.Op1;
  std::string second = o.Op1;
  int n;
  if (fOutputNumber(o.Op1, &n)) {
    int port = 0x4006 + 8 * (n - 1);
    first = fPortText(port);
    second = fPortText(port - 4);
  }
  out.LineMark();
  out.Line("MOV WORD PTR AKTUAL_PORT_VR,", first);
  out.Line("MOV WORD PTR AKTUAL_PORT_VR+2,", second);
  if (g.AnalogSu04) out.Line("MOV AKTUAL_SU4VR_ANL,(", o.Op1, "-1)*2");
  out.EmptyLine();
}

void pMuxInputs(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kInMuxMissing);
  const std::string& g1 = o.Op1;  // the group names the tables and the labels
  const std::string& dest = o.Op2;
  out.LineMark();
  // Debounce: where the current and the previous reading (port table bytes
  // 0..7 and 8..15) agree, the table takes the reading; elsewhere it keeps
  // its bits.
  out.Line("LEA BP,TAB_MUX_", g1);
  out.Line("LEA BX,TAB_MUX_PORT_", g1);
  out.Line("MOV CX,8");
  out.Line("MOV DI,BX");
  out.Line("ADD DI,8");
  out.Line("CYKL_MUX_", g1, ": MOV AL,DS:[BX]");
  out.Line("MOV DL,DS:[DI]");
  out.Line("XOR DL,AL");
  out.Line("AND DS:[BP],DL");
  out.Line("NOT DL");
  out.Line("AND DL,AL");
  out.Line("OR DS:[BP],DL");
  out.Line("INC BX");
  out.Line("INC DI");
  out.Line("INC BP");
  out.Line("LOOP CYKL_MUX_", g1);
  // Transpose the 8x8 bit matrix into the destination bytes.
  out.Line("MOV DL,8");
  out.Line("LEA BX,TAB_MUX_", g1);
  out.Line("CYKL_MUX2_", g1, ": LEA DI,", dest);
  out.Line("MOV CX,8");
  out.Line("MOV AL,DS:[BX]");
  out.Line("CYKL_MUX3_", g1, ": SHR AL,1");
  out.Line("RCR BYTE PTR DS:[DI],1");
  out.Line("INC DI");
  out.Line("LOOP CYKL_MUX3_", g1);
  out.Line("INC BX");
  out.Line("DEC DL");
  out.Line("JNZ CYKL_MUX2_", g1);
  const bool mirrored = g1.find_first_of("12") != std::string::npos;
  if (g.Cpu386 && mirrored) {
    out.Line("LEA DI,VI_INPUT");
    if (g1.find('2') != std::string::npos) out.Line("ADD DI,8");
    out.Line("LEA BX,", dest);
    out.Line("MOV CX,4");
    out.Line("CYKL_MUX4_", g1, ": MOV AX,DS:[BX]");
    out.Line("MOV DS:[DI],AX");
    out.Line("ADD BX,2");
    out.Line("ADD DI,2");
    out.Line("LOOP CYKL_MUX4_", g1);
  }
  out.EmptyLine();
}

void pFastInputs(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kInFastMissing);
  out.LineMark();
  out.Line("MOV AL,TAB_MUX_PORT_FAST");
  out.Line("MOV DL,TAB_MUX_PORT_FAST+1");
  out.Line("XOR DL,AL");
  out.Line("AND ", o.Op1, ",DL");
  out.Line("NOT DL");
  out.Line("AND DL,AL");
  out.Line("OR ", o.Op1, ",DL");
  if (g.Cpu386) {
    out.Line("MOV DL,", o.Op1);
    out.Line("MOV VI_INPUT+16,DL");
  }
  out.EmptyLine();
}

void pWordToLogic(Operands& o, Emitter& out) {
  out.LineMark();
  if (!fDword(o.Op1)) {
    out.Line("OR CX,CX");
    out.Line("LAHF");
    out.Line("NOT AH");
    return;  // the only form without an empty line after it
  }
  if (g.Cpu386) {
    out.Line("OR ECX,ECX");
  } else {
    out.Line("MOV DI,CX");
    out.Line("OR DI,BP");
  }
  out.Line("LAHF");
  out.Line("NOT AH");
  out.EmptyLine();
}

void pLogicToWord(Operands& o, Emitter& out) {
  g.LogicLoaded = 0;
  out.LineMark();
  // Carry out of CH when bit 6 of AH is set; SBB spreads it.
  out.Line("MOV CH,AH");
  out.Line("OR CH,0BFH");
  out.Line("ADD CH,1");
  if (!fDword(o.Op1)) {
    out.Line("SBB CX,CX");
  } else if (g.Cpu386) {
    out.Line("SBB ECX,ECX");
  } else {
    out.Line("SBB CX,CX");
    out.Line("MOV BP,CX");
  }
  out.EmptyLine();
}

void pDebuggerChange(Operands&, Emitter& out) {
  const bool dual = g.opt.DualTarget;
  out.LineMark();
  out.Line("CLI");
  if (dual) {
    out.Line("PUSH ES");
    out.Line("MOV BX,DS");
  } else {
    out.Line("MOV BX,", kSegDataRoz);
  }
  out.Line("MOV ES,BX");
  out.Line("MOV BX,WORD PTR ZMENA_SCPI");
  if (dual) out.Line("ADD BX,OFFSET DGROUP:BZH00");
  // Bit 0 of byte +2 sets or clears the bits masked by byte +3.
  out.Line("MOV AL,BYTE PTR ZMENA_SCPI+3");
  out.Line("TEST BYTE PTR ZMENA_SCPI+2,01H");
  out.Line("JZ $+7");
  out.Line("OR BYTE PTR ES:[BX],AL");
  out.Line("JMP $+7");
  out.Line("NOT AL");
  out.Line("AND BYTE PTR ES:[BX],AL");
  if (dual) {
    out.Line("POP ES");
  } else {
    out.Line("MOV BX,DS");
    out.Line("MOV ES,BX");
  }
  out.Line("STI");
  out.EmptyLine();
}

void pPackFlags(Operands& o, Emitter& out) {
  // The operands keep the letter case of the source line.
  std::string mnemonic, dest, b[8], ignored, rest, rest2, label, comment;
  fSplitLine(o.Line, 4, mnemonic, dest, b[0], b[1], rest, label, comment);
  fSplitLine(rest, 4, b[2], b[3], b[4], b[5], rest2, label, comment);
  fSplitLine(rest2, 3, b[6], b[7], ignored, ignored, rest, label, comment);
  out.LineMark();
  out.EmptyLine();  // MFL's code stands apart from its line record
  out.Line("xor cx, cx");
  // Each bit enters at bit 6 and is rotated on; the final ROL puts b0 at
  // bit 0.
  for (const std::string& bit : b) pPackBit(out, bit);
  out.Line("ROL CL, 1");
  out.Line("MOV ", dest, ", cl");
  out.EmptyLine();
}

void pVersions(Operands& o, Emitter&) {
  std::string text = o.Line;
  std::string field, unused, rest, label, comment;
  fSplitLine(text, 1, field, unused, unused, unused, rest, label, comment);  // the mnemonic
  for (int examined = 0;; ++examined) {
    text.swap(rest);
    fSplitLine(text, 1, field, unused, unused, unused, rest, label, comment);
    if (field.empty()) return;
    // Reported only: VERINSTRU writes no code, and no message in its place.
    if (examined == kMaxVersionFields) return pRaiseError(Err::kVerinstruTooMany);
    if (field == "FL_V1") {
      g.FlVersion1 = true;
    } else if (field == "FL1_V1") {
      g.Fl1Version1 = true;
    } else if (field == "FL0_V1") {
      g.Fl0Version1 = true;
    } else if (field == "WR_V1") {
      g.WrVersion1 = true;
    } else if (field == "SU02") {
      g.AnalogSu04 = false;
    } else if (field == "SU04") {
      g.AnalogSu04 = true;
    }
  }
}

}  // namespace kalora
