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
std::string fWordIndex(Axis a) {
  return "+" + std::to_string(2 * fIndex(a));
}
std::string fDwordIndex(Axis a) {
  return "+" + std::to_string(4 * fIndex(a));
}
// Offset of the drive's entry in the table of the POS_PREPROG routine.
std::string fPreprogOffset(Axis a) {
  return std::to_string(8 * fIndex(a));
}

constexpr std::string_view kFeedConversion = "CALLF <CODE1:FEED_CONV_240_FAR>,SelSupC_SH\r\n";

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

// The regulator's parameters copied from a set to the active one: bytes,
// then words.
void pCopyRegulator(const std::string& set, const std::string& a) {
  std::string& t = g.PendingText;
  const std::string bytes[] = {
      ".KON_PS.??O" + a + "S",   ".KON_" + a + "_KS.??K2S", ".KON_" + a + "_KS.??K3S",
      ".KON_" + a + "_KS.??K4S", ".KON_" + a + "_KS.??K5S", ".KON_" + a + "_KS.??K6S",
      ".KON_" + a + "_KS.??K7S",
  };
  const std::string words[] = {".B_LIMIT_" + a + "S", ".B_IRCKON2_" + a + "S",
                               ".B_ROTACI2_" + a + "S"};
  for (const std::string& f : bytes) {
    t += "MOV DL,REGULATOR_SADA" + set + f + "\r\n";
    t += "MOV REG_AKTUAL" + f + ",DL\r\n";
  }
  for (const std::string& f : words) {
    t += "MOV DX,REGULATOR_SADA" + set + f + "\r\n";
    t += "MOV REG_AKTUAL" + f + ",DX\r\n";
  }
}

// One bit of MFL into CL, or an empty place for an absent operand.
void pPackBit(std::string b) {
  std::string& t = g.PendingText;
  if (b.empty()) {
    t += "ROR CL, 1\r\n";
    return;
  }
  bool negated = b[0] == '-';
  if (negated) b.erase(0, 1);
  t += "TEST " + b + ",MASK  ?" + b + "\r\n";
  t += "LAHF\r\n";
  if (!negated) t += "NOT AH\r\n";
  t += "AND AH, 01000000b\r\n";
  t += "ROR CL, 1\r\n";
  t += "OR  CL, ah\r\n";
}

constexpr int kMaxVersionFields = 15;

}  // namespace

void pPosInit(Operands&, Emitter& out, Axis a) {
  const std::string w = fWordIndex(a);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV WORD PTR POS_STATUS1_X" + w + ",0\r\n";
  t += "OR  BYTE PTR POS_STATUS2_X" + w + ",MASK POS_STV_DISP\r\n";
  t += "MOV BYTE PTR POS_CONTROL1_X" + w + ",0\r\n";
  t += "OR  BYTE PTR POS_CONTROL2_X" + w + ",MASK POS_CNT_RESET\r\n";
  pWritePending();
}

void pPosReset(Operands&, Emitter& out, Axis a) {
  const std::string w = fWordIndex(a);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV WORD PTR POS_STATUS1_X" + w + ",0\r\n";
  t += "MOV WORD PTR POS_CONTROL1_X" + w + ",0\r\n";
  t += "OR  BYTE PTR POS_CONTROL2_X" + w + ",MASK POS_CNT_RESET\r\n";
  t += "MOV WORD PTR B_DRT" + fDwordIndex(a) + ",0\r\n";
  pWritePending();
}

void pPosMode(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty() || o.Op4.empty())
    return pWriteError(Err::kPosModeMissing);
  if (!g.Cpu486) return pWriteError(Err::kPosModeCpu02);
  const std::string k = std::to_string(++g.PosModeLabelNumber);
  const std::string w = fWordIndex(a);
  const std::string d = fDwordIndex(a);
  pWriteLineMark();
  std::string& t = g.PendingText;
  // The movement is taken over only while the axis reports itself
  // available; the control word goes last.
  t += "TEST BYTE PTR POS_STATUS2_X" + w + ",MASK POS_STV_DISP\r\n";
  t += "JZ ?POS_MODE_E_" + k + "\r\n";
  t += "MOV ECX,DWORD PTR " + o.Op2 + "\r\n";
  t += "MOV POS_MOVE_X" + d + ",ECX\r\n";
  t += "MOV CX,WORD PTR " + o.Op3 + "\r\n";
  t += "MOV POS_ZRYCH_X" + w + ",CX\r\n";
  t += "MOV CX,WORD PTR " + o.Op4 + "\r\n";
  t += "MOV POS_DOJIZ_X" + w + ",CX\r\n";
  t += "XOR ECX,ECX\r\n";
  t += "MOV DWORD PTR POS_FEED_X" + d + ",ECX\r\n";
  t += "MOV CX,WORD PTR " + o.Op1 + "\r\n";
  t += "AND CH,NOT MASK POS_CNT_CONT\r\n";
  t += "OR CH,MASK POS_CNT_INIC\r\n";
  t += "MOV WORD PTR POS_CONTROL1_X" + w + ",CX\r\n";
  t += "?POS_MODE_E_" + k + ":\r\n";
  pWritePending();
}

void pPosControl(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kPosControlMissing);
  if (!g.Cpu486) return pWriteError(Err::kCpu02);
  const std::string k = std::to_string(++g.PosControlLabelNumber);
  const std::string w = fWordIndex(a);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV ECX,DWORD PTR " + o.Op2 + "\r\n";
  if (g.opt.DualTarget) {
    t += "PUSH AX\r\n";
    t += "MOV EAX,ECX\r\n";
    t += kFeedConversion;
    t += "MOV ECX,EAX\r\n";
    t += "POP AX\r\n";
  }
  t += "MOV DWORD PTR POS_FEED_X" + fDwordIndex(a) + ",ECX\r\n";
  if (!o.Op3.empty() && o.Op3 != "NIL") {
    t += "TEST " + o.Op3 + ",MASK ?" + o.Op3 + "\r\n";
    t += "JZ ?POS_CONTROL_M_" + k + "\r\n";
    t += "OR BYTE PTR POS_CONTROL2_X" + w + ",MASK POS_CNT_MP\r\n";
    t += "JMP ?POS_CONTROL_E_" + k + "\r\n";
    t += "?POS_CONTROL_M_" + k + ":\r\n";
    t += "AND BYTE PTR POS_CONTROL2_X" + w + ",NOT MASK POS_CNT_MP\r\n";
    t += "?POS_CONTROL_E_" + k + ":\r\n";
  }
  t += "MOV CX,WORD PTR POS_STATUS1_X" + w + "\r\n";
  t += "MOV WORD PTR " + o.Op1 + ",CX\r\n";
  pWritePending();
}

void pPosPreprog(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty()) return pWriteError(Err::kPosPreprogMissing);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV SI," + fPreprogOffset(a) + "\r\n";
  t += "MOV ECX,DWORD PTR " + o.Op1 + "\r\n";
  t += g.opt.DualTarget ? "CALLF <CODE1:POS_PREPROG>,SelSupC_SH\r\n" : "CALL POS_PREPROG\r\n";
  pWritePending();
}

void pRegulatorSet(Operands& o, Emitter& out, Axis a) {
  if (o.Op1.empty()) return pWriteError(Err::kRegulMissing);
  const std::string letter(1, fAxisLetter(a));
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (g.Cpu486) {
    t += "MOV DL," + o.Op1 + "\r\n";
    if (g.opt.DualTarget) {
      t += "CALLF <CODE1:SET_REGUL_" + letter + ">,SelSupC_SH\r\n";
    } else {
      t += "CALL SET_REGUL_" + letter + "\r\n";
    }
  } else {
    // The position control reads the active set in its interrupt.
    t += "CLI\r\n";
    pCopyRegulator(o.Op1, letter);
    t += "MOV B_ZBYIRC2_" + letter + ",0\r\n";
    t += "STI\r\n";
    t += "NOP\r\n";
  }
  pWritePending();
}

void pAnalogOutput(Operands& o, Emitter& out) {
  g.LogicLoaded = 0;
  std::string value = o.Op1;
  if (value.empty() || value == "DR" || value == "-" || value == "." || value == "NIL") {
    value = "CX";
  }
  const bool second = !o.Op2.empty();
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV AX," + value + "\r\n";
  if (!g.AnalogSu04) {
    std::string_view port = second ? "AKTUAL_PORT_VRAX" : "AKTUAL_PORT_VR";
    t += "ANAL\r\n";
    t += "MOV DX,WORD PTR " + std::string(port) + "\r\n";
    t += "OUT DX,AL\r\n";
    t += "MOV DX,WORD PTR " + std::string(port) + "+2\r\n";
    t += "MOV AL,AH\r\n";
    t += "OUT DX,AL\r\n";
  } else {
    t += second ? "MOV SI,AKTUAL_SU4VRAX_ANL\r\n" : "MOV SI,AKTUAL_SU4VR_ANL\r\n";
    t += "MOV SU4_OUT_PLC[SI],AX\r\n";
  }
  pWritePending();
}

void pAnalogPort(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kAnalogPortMissing);
  std::string first = o.Op1;
  std::string second = o.Op1;
  int n;
  if (fOutputNumber(o.Op1, &n)) {
    int port = 0x4006 + 8 * (n - 1);
    first = fPortText(port);
    second = fPortText(port - 4);
  }
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV WORD PTR AKTUAL_PORT_VR," + first + "\r\n";
  t += "MOV WORD PTR AKTUAL_PORT_VR+2," + second + "\r\n";
  if (g.AnalogSu04) t += "MOV AKTUAL_SU4VR_ANL,(" + o.Op1 + "-1)*2\r\n";
  pWritePending();
}

void pMuxInputs(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kInMuxMissing);
  const std::string& g1 = o.Op1;  // the group names the tables and the labels
  const std::string& dest = o.Op2;
  pWriteLineMark();
  std::string& t = g.PendingText;
  // Debounce: where the current and the previous reading (port table bytes
  // 0..7 and 8..15) agree, the table takes the reading; elsewhere it keeps
  // its bits.
  t += "LEA BP,TAB_MUX_" + g1 + "\r\n";
  t += "LEA BX,TAB_MUX_PORT_" + g1 + "\r\n";
  t += "MOV CX,8\r\n";
  t += "MOV DI,BX\r\n";
  t += "ADD DI,8\r\n";
  t += "CYKL_MUX_" + g1 + ": MOV AL,DS:[BX]\r\n";
  t += "MOV DL,DS:[DI]\r\n";
  t += "XOR DL,AL\r\n";
  t += "AND DS:[BP],DL\r\n";
  t += "NOT DL\r\n";
  t += "AND DL,AL\r\n";
  t += "OR DS:[BP],DL\r\n";
  t += "INC BX\r\n";
  t += "INC DI\r\n";
  t += "INC BP\r\n";
  t += "LOOP CYKL_MUX_" + g1 + "\r\n";
  // Transpose the 8x8 bit matrix into the destination bytes.
  t += "MOV DL,8\r\n";
  t += "LEA BX,TAB_MUX_" + g1 + "\r\n";
  t += "CYKL_MUX2_" + g1 + ": LEA DI," + dest + "\r\n";
  t += "MOV CX,8\r\n";
  t += "MOV AL,DS:[BX]\r\n";
  t += "CYKL_MUX3_" + g1 + ": SHR AL,1\r\n";
  t += "RCR BYTE PTR DS:[DI],1\r\n";
  t += "INC DI\r\n";
  t += "LOOP CYKL_MUX3_" + g1 + "\r\n";
  t += "INC BX\r\n";
  t += "DEC DL\r\n";
  t += "JNZ CYKL_MUX2_" + g1 + "\r\n";
  bool mirrored = g1.find_first_of("12") != std::string::npos;
  if (g.Cpu386 && mirrored) {
    t += "LEA DI,VI_INPUT\r\n";
    if (g1.find('2') != std::string::npos) t += "ADD DI,8\r\n";
    t += "LEA BX," + dest + "\r\n";
    t += "MOV CX,4\r\n";
    t += "CYKL_MUX4_" + g1 + ": MOV AX,DS:[BX]\r\n";
    t += "MOV DS:[DI],AX\r\n";
    t += "ADD BX,2\r\n";
    t += "ADD DI,2\r\n";
    t += "LOOP CYKL_MUX4_" + g1 + "\r\n";
  }
  pWritePending();
}

void pFastInputs(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kInFastMissing);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV AL,TAB_MUX_PORT_FAST\r\n";
  t += "MOV DL,TAB_MUX_PORT_FAST+1\r\n";
  t += "XOR DL,AL\r\n";
  t += "AND " + o.Op1 + ",DL\r\n";
  t += "NOT DL\r\n";
  t += "AND DL,AL\r\n";
  t += "OR " + o.Op1 + ",DL\r\n";
  if (g.Cpu386) {
    t += "MOV DL," + o.Op1 + "\r\n";
    t += "MOV VI_INPUT+16,DL\r\n";
  }
  pWritePending();
}

void pWordToLogic(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fDword(o.Op1)) {
    // The only form without an empty line after it.
    t += "OR CX,CX\r\n";
    t += "LAHF\r\n";
    t += "NOT AH";
  } else if (g.Cpu386) {
    t += "OR ECX,ECX\r\n";
    t += "LAHF\r\n";
    t += "NOT AH\r\n";
  } else {
    t += "MOV DI,CX\r\n";
    t += "OR DI,BP\r\n";
    t += "LAHF\r\n";
    t += "NOT AH\r\n";
  }
  pWritePending();
}

void pLogicToWord(Operands& o, Emitter& out) {
  g.LogicLoaded = 0;
  pWriteLineMark();
  std::string& t = g.PendingText;
  // Carry out of CH when bit 6 of AH is set; SBB spreads it.
  t += "MOV CH,AH\r\n";
  t += "OR CH,0BFH\r\n";
  t += "ADD CH,1\r\n";
  if (!fDword(o.Op1)) {
    t += "SBB CX,CX\r\n";
  } else if (g.Cpu386) {
    t += "SBB ECX,ECX\r\n";
  } else {
    t += "SBB CX,CX\r\n";
    t += "MOV BP,CX\r\n";
  }
  pWritePending();
}

void pDebuggerChange(Operands&, Emitter&) {
  const bool dual = g.opt.DualTarget;
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "CLI\r\n";
  if (dual) {
    t += "PUSH ES\r\n";
    t += "MOV BX,DS\r\n";
  } else {
    t += "MOV BX," + std::string(kSegDataRoz) + "\r\n";
  }
  t += "MOV ES,BX\r\n";
  t += "MOV BX,WORD PTR ZMENA_SCPI\r\n";
  if (dual) t += "ADD BX,OFFSET DGROUP:BZH00\r\n";
  // Bit 0 of byte +2 sets or clears the bits masked by byte +3.
  t += "MOV AL,BYTE PTR ZMENA_SCPI+3\r\n";
  t += "TEST BYTE PTR ZMENA_SCPI+2,01H\r\n";
  t += "JZ $+7\r\n";
  t += "OR BYTE PTR ES:[BX],AL\r\n";
  t += "JMP $+7\r\n";
  t += "NOT AL\r\n";
  t += "AND BYTE PTR ES:[BX],AL\r\n";
  if (dual) {
    t += "POP ES\r\n";
  } else {
    t += "MOV BX,DS\r\n";
    t += "MOV ES,BX\r\n";
  }
  t += "STI\r\n";
  pWritePending();
}

void pPackFlags(Operands& o, Emitter& out) {
  // The operands keep the letter case of the source line.
  std::string mnemonic, dest, b[8], ignored, rest, rest2, label, comment;
  fSplitLine(o.Line, 4, mnemonic, dest, b[0], b[1], rest, label, comment);
  fSplitLine(rest, 4, b[2], b[3], b[4], b[5], rest2, label, comment);
  fSplitLine(rest2, 3, b[6], b[7], ignored, ignored, rest, label, comment);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "\r\n";
  t += "xor cx, cx\r\n";
  // Each bit enters at bit 6 and is rotated on; the final ROL puts b0 at
  // bit 0.
  for (const std::string& bit : b) pPackBit(bit);
  t += "ROL CL, 1\r\n";
  t += "MOV " + dest + ", cl\r\n";
  pWritePending();
}

void pVersions(Operands& o, Emitter& out) {
  std::string text = o.Line;
  std::string field, unused, rest, label, comment;
  fSplitLine(text, 1, field, unused, unused, unused, rest, label, comment);  // the mnemonic
  for (int examined = 0;; ++examined) {
    text.swap(rest);
    fSplitLine(text, 1, field, unused, unused, unused, rest, label, comment);
    if (field.empty()) return;
    if (examined == kMaxVersionFields) {
      pRaiseError(Err::kVerinstruTooMany);
      return;
    }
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
