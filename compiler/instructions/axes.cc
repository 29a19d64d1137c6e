// Axis and spindle instructions: switching a drive between axis and spindle
// (SPI_AX_x, AX_SPI_x), the spindle's analog filter (SPI_FILTER) and ramps
// (RAMP).
//
// The generated code works on run-time variables of the controller software
// by fixed names; the per-drive variables are arrays indexed by the drive, so
// the six members of a group differ only in an offset and the suffix letter.
// The switching code runs with interrupts disabled because the interrupt-
// driven position control reads the same variables.
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// "-", "." and "NIL" are how a program writes "this operand left out" when a
// later one follows.
bool fAbsent(const std::string& operand) {
  return operand.empty() || operand == "-" || operand == "." || operand == "NIL";
}

int fIndex(Axis a) {
  return static_cast<int>(a);
}

// "" for X, else "+" and the element offset of the drive.
std::string fOffset(Axis a, int elementSize) {
  int i = fIndex(a);
  return i == 0 ? std::string() : "+" + std::to_string(elementSize * i);
}

// The speed conversion of the two-processor target, after a speed in AX.
constexpr std::string_view kFeedConversion =
    "CWDE\r\n"
    "CALLF <CODE1:FEED_CONV_240_FAR>,SelSupC_SH\r\n";

std::string_view fDivisor6() {
  return g.FarOpen ? "IDIV DF6\r\n" : "IDIV D6\r\n";
}

// Count scaling of AX_SPI_x: EAX divided or multiplied by a power of ten
// chosen by the decimal scale in CL.
void pScaleCount(const std::string& k) {
  std::string& t = g.PendingText;
  t += "MOV EDX,1000\r\n";
  t += "CMP CL,0\r\n";
  t += "JZ ??AX_SPI_END_" + k + "\r\n";
  t += "CMP CL,3\r\n";
  t += "JZ ??AX_SPI_DEL_" + k + "\r\n";
  t += "MOV EDX,100\r\n";
  t += "CMP CL,2\r\n";
  t += "JZ ??AX_SPI_DEL_" + k + "\r\n";
  t += "MOV EDX,10\r\n";
  t += "CMP CL,1\r\n";
  t += "JZ ??AX_SPI_DEL_" + k + "\r\n";
  t += "CMP CL,-1\r\n";
  t += "JZ ??AX_SPI_NAS_" + k + "\r\n";
  t += "MOV EDX,100\r\n";
  t += "CMP CL,-2\r\n";
  t += "JZ ??AX_SPI_NAS_" + k + "\r\n";
  t += "JMP ??AX_SPI_END_" + k + "\r\n";
  t += "??AX_SPI_DEL_" + k + ":\r\n";
  t += "MOV ECX,EDX\r\n";
  t += "XOR EDX,EDX\r\n";
  t += "DIV ECX\r\n";
  t += "JMP ??AX_SPI_END_" + k + "\r\n";
  t += "??AX_SPI_NAS_" + k + ":\r\n";
  t += "MOV ECX,EDX\r\n";
  t += "MUL ECX\r\n";
  t += "??AX_SPI_END_" + k + ":\r\n";
}

// Gear-range nibble of a drive in BUKON60: X the high nibble of byte 0, then
// low and high nibbles of bytes 1, 2, 3.
std::string fGearByte(Axis a) {
  int byte = (fIndex(a) + 1) / 2;
  return byte == 0 ? std::string() : "+" + std::to_string(byte);
}
bool fGearHighNibble(Axis a) {
  return fIndex(a) % 2 == 0;
}

}  // namespace

char fAxisLetter(Axis a) {
  return "XYZ456"[fIndex(a)];
}

void pSpindleToAxis(Operands& o, Emitter& out, Axis a) {
  const std::string letter(1, fAxisLetter(a));
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (g.Cpu486) {
    t += "MOV AX," + (fAbsent(o.Op4) ? std::string("0") : o.Op4) + "\r\n";
    t += "MOV SPIAX_RAMP,AX\r\n";
    if (!fAbsent(o.Op3)) {
      t += "MOV EAX,DWORD PTR " + o.Op3 + "\r\n";
      t += "SAL EAX,3\r\n";
      t += "MOV ALFA_POLOH_BIN,EAX\r\n";
    } else {
      t += "\r\n";
    }
    if (!fAbsent(o.Op2)) {
      t += "MOV AX," + o.Op2 + "\r\n";
      t += "CWD\r\n";
      t += fDivisor6();
      t += "SAL AX,3\r\n";
      if (g.opt.DualTarget) t += kFeedConversion;
    } else {
      t += "MOV AX,V?MIN\r\n";
    }
    t += "MOV DOJIZ2_POLOH,AX\r\n";
  }
  t += "CLI\r\n";
  if (g.Cpu486) {
    const std::string o4 = fOffset(a, 4);
    t += "MOV EAX,B_IRCKON_UX" + o4 + "\r\n";
    t += "MOV B_IRCKON_X" + o4 + ",EAX\r\n";
    t += "MOV DWORD PTR B_ZBYIRC_X" + o4 + ",0\r\n";
  } else {
    const std::string o2 = fOffset(a, 2);
    t += "MOV AX,B_IRCKON_UX" + o2 + "\r\n";
    t += "MOV B_IRCKON_X" + o2 + ",AX\r\n";
    t += "MOV AX,B_ROTACI_UX" + o2 + "\r\n";
    t += "MOV B_ROTACI_X" + o2 + ",AX\r\n";
    t += "MOV B_ZBYIRC_X" + o2 + ",0\r\n";
  }
  t += "OR VAZBAPI,MASK ?VAZBA_" + letter + "\r\n";
  t += "MOV VRETENO_" + letter + ",0\r\n";
  if (fAbsent(o.Op1)) {
    t += "MOV AX,V?MIN\r\n";
  } else if (o.Op1 == "0") {
    t += "MOV AX,0\r\n";
  } else {
    t += "MOV AX," + o.Op1 + "\r\n";
    t += "CWD\r\n";
    t += fDivisor6();
    t += "SAL AX,1\r\n";
    t += "SAL AX,1\r\n";
    t += "SAL AX,1\r\n";
    if (g.opt.DualTarget) t += kFeedConversion;
  }
  t += "MOV DOJIZ_POLOH,AX\r\n";
  t += "OR POLOHV,MASK ?POLOHV_" + letter + "\r\n";
  t += "STI\r\n";
  pWritePending();
}

void pAxisToSpindle(Operands& o, Emitter& out, Axis a) {
  const std::string letter(1, fAxisLetter(a));
  const std::string k = std::to_string(++g.AxSpiLabelNumber);
  const std::string ob = fGearByte(a);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "CLI\r\n";
  if (g.Cpu486) {
    const std::string o4 = fOffset(a, 4);
    const bool scaled = !fAbsent(o.Op1);
    t += "MOV EAX,B_IRCKON_UX" + o4 + "\r\n";
    if (scaled) {
      t += "MOV CL," + o.Op1 + "\r\n";
      pScaleCount(k);
    } else {
      t += "MOV EAX,B_IRCVRE_X" + o4 + "\r\n";
    }
    t += "MOV B_IRCKON_X" + o4 + ",EAX\r\n";
    t += "MOV DWORD PTR B_ZBYIRC_X" + o4 + ",0\r\n";
    if (scaled) {
      t += "MOV AL," + o.Op1 + "\r\n";
    } else {
      t += "MOV AL,BYTE PTR BUKON60" + ob + "\r\n";
      t += fGearHighNibble(a) ? "SHR AL,4\r\n" : "AND AL,0FH\r\n";
    }
    t += "MOV BUKON60_R,AL\r\n";
    t += "AND VAZBAPI,NOT MASK ?VAZBA_" + letter + "\r\n";
    t += "AND RTM_TEST,NOT MASK ?VAZBA_" + letter + "\r\n";
    t += "MOV VRETENO_X,0H\r\n";
    t += "MOV VRETENO_Y,0H\r\n";
    t += "MOV VRETENO_Z,0H\r\n";
    t += "MOV VRETENO_4,0H\r\n";
    t += "MOV VRETENO_5,0H\r\n";
    t += "MOV VRETENO_6,0H\r\n";
    t += "MOV VRETENO_" + letter + ",0FFH\r\n";
  } else {
    const std::string o2 = fOffset(a, 2);
    t += "MOV AX,B_IRCVRE_X" + o2 + "\r\n";
    t += "MOV B_IRCKON_X" + o2 + ",AX\r\n";
    t += "MOV AX,B_ROTVRE_X" + o2 + "\r\n";
    t += "MOV B_ROTACI_X" + o2 + ",AX\r\n";
    t += "MOV B_ZBYIRC_X" + o2 + ",0\r\n";
    t += "MOV AL,BYTE PTR BUKON60" + ob + "\r\n";
    if (fGearHighNibble(a)) {
      t += "SHR AL,1\r\n";
      t += "SHR AL,1\r\n";
      t += "SHR AL,1\r\n";
      t += "SHR AL,1\r\n";
    } else {
      t += "AND AL,0FH\r\n";
    }
    t += "MOV BUKON60_R,AL\r\n";
    t += "AND VAZBAPI,NOT MASK ?VAZBA_" + letter + "\r\n";
    t += "AND RTM_TEST,NOT MASK ?VAZBA_" + letter + "\r\n";
    t += "MOV VRETENO_" + letter + ",0FFH\r\n";
  }
  t += "STI\r\n";
  pWritePending();
}

void pSpindleFilter(Operands& o, Emitter& out) {
  const std::string k = std::to_string(++g.SpiFilterLabelNumber);
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fAbsent(o.Op1)) {
    t += "TEST " + o.Op1 + ",MASK ?" + o.Op1 + "\r\n";
    t += "JZ ?SPI_FILTER_" + k + "\r\n";
    t += "MOV ADP_FILTR_ENABLE,0FFH\r\n";
    t += "JMP ?SPI_FILTER_E_" + k + "\r\n";
    t += "?SPI_FILTER_" + k + ":\r\n";
    t += "MOV ADP_FILTR_ENABLE,0\r\n";
    t += "?SPI_FILTER_E_" + k + ":\r\n";
  }
  // A new count is stored only while the filter is not busy; interrupts
  // are let in for two instructions between the attempts.
  auto store = [&](const std::string& value, std::string_view label, std::string_view cell) {
    if (fAbsent(value)) return;
    t += std::string(label) + k + ":\r\n";
    t += "STI\r\n";
    t += "NOP\r\n";
    t += "NOP\r\n";
    t += "MOV CX," + value + "\r\n";
    t += "CLI\r\n";
    t += "TEST ADP_FILTR_BUSY,0FFH\r\n";
    t += "JNZ " + std::string(label) + k + "\r\n";
    t += "MOV " + std::string(cell) + ",CX\r\n";
    t += "STI\r\n";
  };
  store(o.Op2, "?SPI_FILTER_P_", "ADP_PRUMER");
  store(o.Op3, "?SPI_FILTER_V_", "ADP_VZOREK");
  pWritePending();
}

void pRamp(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kRampMissing);
  const std::string k = std::to_string(++g.RampLabelNumber);
  const std::string& v = o.Op1;
  const std::string& s = o.Op2;
  pWriteLineMark();
  std::string& t = g.PendingText;
  // The step is loaded by its size; a constant step takes the word form.
  const std::string stepToAx = "MOV AX," + s + "\r\n";
  const std::string stepToCx = "MOV CX," + s + "\r\n";
  // The target is in CX; AX (the logic accumulator) is kept in SI.
  if (g.Cpu486) {
    t += "MOV SI,AX\r\n";
    t += "MOV DX,CX\r\n";
    t += "MOV AX,CX\r\n";
    t += "CWDE\r\n";
    t += "MOV ECX,EAX\r\n";
    t += "MOV AX," + v + "\r\n";
    t += "CWDE\r\n";
    t += "SUB ECX,EAX\r\n";
    t += "MOV EBX,ECX\r\n";
    t += "OR ECX,ECX\r\n";
    t += "JNS $+5\r\n";
    t += "NEG ECX\r\n";
    t += "NOP\r\n";
    t += "XOR EAX,EAX\r\n";
    pEmitBySize(t, s, "MOV AL," + s + "\r\n", stepToAx, stepToAx);
    t += "CMP EAX,ECX\r\n";
  } else {
    t += "MOV SI,AX\r\n";
    t += "MOV DX,CX\r\n";
    t += "SUB CX," + v + "\r\n";
    t += "MOV BX,CX\r\n";
    t += "OR CX,CX\r\n";
    t += "JNS $+4\r\n";
    t += "NEG CX\r\n";
    pEmitBySize(t, s, "XOR AH,AH\r\nMOV AL," + s + "\r\n", stepToAx, stepToAx);
    t += "CMP AX,CX\r\n";
  }
  t += "JB RAMP1_" + k + "\r\n";
  t += "MOV CX,DX\r\n";
  t += "MOV " + v + ",CX\r\n";
  t += "JMP RAMP2_" + k + "\r\n";
  t += "RAMP1_" + k + ":\r\n";
  t += g.Cpu486 ? "OR EBX,EBX\r\n" : "OR BX,BX\r\n";
  // The sign of the distance must reach JNS: MOV leaves the flags alone.
  pEmitBySize(t, s, "MOV CH,0\r\nMOV CL," + s + "\r\n", stepToCx, stepToCx);
  t += "JNS $+4\r\n";
  t += "NEG CX\r\n";
  t += "ADD " + v + ",CX\r\n";
  t += "MOV CX," + v + "\r\n";
  t += "RAMP2_" + k + ":\r\n";
  t += "MOV AX,SI\r\n";
  pWritePending();
}

}  // namespace kalora
