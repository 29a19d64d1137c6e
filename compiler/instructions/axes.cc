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
#include <string_view>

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
  return g.FarOpen ? "IDIV DF6" : "IDIV D6";
}

// Count scaling of AX_SPI_x: EAX divided or multiplied by a power of ten
// chosen by the decimal scale in CL.
void pScaleCount(Emitter& out, const std::string& k) {
  out.Line("MOV EDX,1000");
  out.Line("CMP CL,0");
  out.Line("JZ ??AX_SPI_END_", k);
  out.Line("CMP CL,3");
  out.Line("JZ ??AX_SPI_DEL_", k);
  out.Line("MOV EDX,100");
  out.Line("CMP CL,2");
  out.Line("JZ ??AX_SPI_DEL_", k);
  out.Line("MOV EDX,10");
  out.Line("CMP CL,1");
  out.Line("JZ ??AX_SPI_DEL_", k);
  out.Line("CMP CL,-1");
  out.Line("JZ ??AX_SPI_NAS_", k);
  out.Line("MOV EDX,100");
  out.Line("CMP CL,-2");
  out.Line("JZ ??AX_SPI_NAS_", k);
  out.Line("JMP ??AX_SPI_END_", k);
  out.Line("??AX_SPI_DEL_", k, ":");
  out.Line("MOV ECX,EDX");
  out.Line("XOR EDX,EDX");
  out.Line("DIV ECX");
  out.Line("JMP ??AX_SPI_END_", k);
  out.Line("??AX_SPI_NAS_", k, ":");
  out.Line("MOV ECX,EDX");
  out.Line("MUL ECX");
  out.Line("??AX_SPI_END_", k, ":");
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
  const char letter = fAxisLetter(a);
  out.LineMark();
  if (g.Cpu486) {
    out.Line("MOV AX,", fAbsent(o.Op4) ? std::string_view("0") : std::string_view(o.Op4));
    out.Line("MOV SPIAX_RAMP,AX");
    if (!fAbsent(o.Op3)) {
      out.Line("MOV EAX,DWORD PTR ", o.Op3);
      out.Line("SAL EAX,3");
      out.Line("MOV ALFA_POLOH_BIN,EAX");
    } else {
      out.EmptyLine();  // where the angle would be loaded
    }
    if (!fAbsent(o.Op2)) {
      out.Line("MOV AX,", o.Op2);
      out.Line("CWD");
      out.Line(fDivisor6());
      out.Line("SAL AX,3");
      if (g.opt.DualTarget) out.Lines(kFeedConversion);
    } else {
      out.Line("MOV AX,V?MIN");
    }
    out.Line("MOV DOJIZ2_POLOH,AX");
  }
  out.Line("CLI");
  if (g.Cpu486) {
    const std::string o4 = fOffset(a, 4);
    out.Line("MOV EAX,B_IRCKON_UX", o4);
    out.Line("MOV B_IRCKON_X", o4, ",EAX");
    out.Line("MOV DWORD PTR B_ZBYIRC_X", o4, ",0");
  } else {
    const std::string o2 = fOffset(a, 2);
    out.Line("MOV AX,B_IRCKON_UX", o2);
    out.Line("MOV B_IRCKON_X", o2, ",AX");
    out.Line("MOV AX,B_ROTACI_UX", o2);
    out.Line("MOV B_ROTACI_X", o2, ",AX");
    out.Line("MOV B_ZBYIRC_X", o2, ",0");
  }
  out.Line("OR VAZBAPI,MASK ?VAZBA_", letter);
  out.Line("MOV VRETENO_", letter, ",0");
  if (fAbsent(o.Op1)) {
    out.Line("MOV AX,V?MIN");
  } else if (o.Op1 == "0") {
    out.Line("MOV AX,0");
  } else {
    out.Line("MOV AX,", o.Op1);
    out.Line("CWD");
    out.Line(fDivisor6());
    out.Line("SAL AX,1");
    out.Line("SAL AX,1");
    out.Line("SAL AX,1");
    if (g.opt.DualTarget) out.Lines(kFeedConversion);
  }
  out.Line("MOV DOJIZ_POLOH,AX");
  out.Line("OR POLOHV,MASK ?POLOHV_", letter);
  out.Line("STI");
  out.EmptyLine();
}

void pAxisToSpindle(Operands& o, Emitter& out, Axis a) {
  const char letter = fAxisLetter(a);
  const std::string k = std::to_string(++g.AxSpiLabelNumber);
  const std::string ob = fGearByte(a);
  out.LineMark();
  out.Line("CLI");
  if (g.Cpu486) {
    const std::string o4 = fOffset(a, 4);
    const bool scaled = !fAbsent(o.Op1);
    out.Line("MOV EAX,B_IRCKON_UX", o4);
    if (scaled) {
      out.Line("MOV CL,", o.Op1);
      pScaleCount(out, k);
    } else {
      out.Line("MOV EAX,B_IRCVRE_X", o4);
    }
    out.Line("MOV B_IRCKON_X", o4, ",EAX");
    out.Line("MOV DWORD PTR B_ZBYIRC_X", o4, ",0");
    if (scaled) {
      out.Line("MOV AL,", o.Op1);
    } else {
      out.Line("MOV AL,BYTE PTR BUKON60", ob);
      out.Line(fGearHighNibble(a) ? "SHR AL,4" : "AND AL,0FH");
    }
    out.Line("MOV BUKON60_R,AL");
    out.Line("AND VAZBAPI,NOT MASK ?VAZBA_", letter);
    out.Line("AND RTM_TEST,NOT MASK ?VAZBA_", letter);
    out.Line("MOV VRETENO_X,0H");
    out.Line("MOV VRETENO_Y,0H");
    out.Line("MOV VRETENO_Z,0H");
    out.Line("MOV VRETENO_4,0H");
    out.Line("MOV VRETENO_5,0H");
    out.Line("MOV VRETENO_6,0H");
    out.Line("MOV VRETENO_", letter, ",0FFH");
  } else {
    const std::string o2 = fOffset(a, 2);
    out.Line("MOV AX,B_IRCVRE_X", o2);
    out.Line("MOV B_IRCKON_X", o2, ",AX");
    out.Line("MOV AX,B_ROTVRE_X", o2);
    out.Line("MOV B_ROTACI_X", o2, ",AX");
    out.Line("MOV B_ZBYIRC_X", o2, ",0");
    out.Line("MOV AL,BYTE PTR BUKON60", ob);
    if (fGearHighNibble(a)) {
      out.Line("SHR AL,1");
      out.Line("SHR AL,1");
      out.Line("SHR AL,1");
      out.Line("SHR AL,1");
    } else {
      out.Line("AND AL,0FH");
    }
    out.Line("MOV BUKON60_R,AL");
    out.Line("AND VAZBAPI,NOT MASK ?VAZBA_", letter);
    out.Line("AND RTM_TEST,NOT MASK ?VAZBA_", letter);
    out.Line("MOV VRETENO_", letter, ",0FFH");
  }
  out.Line("STI");
  out.EmptyLine();
}

void pSpindleFilter(Operands& o, Emitter& out) {
  const std::string k = std::to_string(++g.SpiFilterLabelNumber);
  out.LineMark();
  if (!fAbsent(o.Op1)) {
    out.Line("TEST ", o.Op1, ",MASK ?", o.Op1);
    out.Line("JZ ?SPI_FILTER_", k);
    out.Line("MOV ADP_FILTR_ENABLE,0FFH");
    out.Line("JMP ?SPI_FILTER_E_", k);
    out.Line("?SPI_FILTER_", k, ":");
    out.Line("MOV ADP_FILTR_ENABLE,0");
    out.Line("?SPI_FILTER_E_", k, ":");
  }
  // A new count is stored only while the filter is not busy; interrupts
  // are let in for two instructions between the attempts.
  auto store = [&](const std::string& value, std::string_view label, std::string_view cell) {
    if (fAbsent(value)) return;
    out.Line(label, k, ":");
    out.Line("STI");
    out.Line("NOP");
    out.Line("NOP");
    out.Line("MOV CX,", value);
    out.Line("CLI");
    out.Line("TEST ADP_FILTR_BUSY,0FFH");
    out.Line("JNZ ", label, k);
    out.Line("MOV ", cell, ",CX");
    out.Line("STI");
  };
  store(o.Op2, "?SPI_FILTER_P_", "ADP_PRUMER");
  store(o.Op3, "?SPI_FILTER_V_", "ADP_VZOREK");
  out.EmptyLine();
}

void pRamp(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kRampMissing);
  const std::string k = std::to_string(++g.RampLabelNumber);
  const std::string& v = o.Op1;
  const std::string& s = o.Op2;
  out.LineMark();
  // The step is loaded by its size; a constant step takes the word form.
  const std::string stepToAx = "MOV AX," + s + "\r\n";
  const std::string stepToCx = "MOV CX," + s + "\r\n";
  // The target is in CX; AX (the logic accumulator) is kept in SI.
  out.Line("MOV SI,AX");
  out.Line("MOV DX,CX");
  if (g.Cpu486) {
    out.Line("MOV AX,CX");
    out.Line("CWDE");
    out.Line("MOV ECX,EAX");
    out.Line("MOV AX,", v);
    out.Line("CWDE");
    out.Line("SUB ECX,EAX");
    out.Line("MOV EBX,ECX");
    out.Line("OR ECX,ECX");
    out.Line("JNS $+5");
    out.Line("NEG ECX");
    out.Line("NOP");
    out.Line("XOR EAX,EAX");
    pEmitBySize(out, s, "MOV AL," + s + "\r\n", stepToAx, stepToAx);
    out.Line("CMP EAX,ECX");
  } else {
    out.Line("SUB CX,", v);
    out.Line("MOV BX,CX");
    out.Line("OR CX,CX");
    out.Line("JNS $+4");
    out.Line("NEG CX");
    pEmitBySize(out, s, "XOR AH,AH\r\nMOV AL," + s + "\r\n", stepToAx, stepToAx);
    out.Line("CMP AX,CX");
  }
  out.Line("JB RAMP1_", k);
  out.Line("MOV CX,DX");
  out.Line("MOV ", v, ",CX");
  out.Line("JMP RAMP2_", k);
  out.Line("RAMP1_", k, ":");
  out.Line(g.Cpu486 ? "OR EBX,EBX" : "OR BX,BX");
  // The sign of the distance must reach JNS: MOV leaves the flags alone.
  pEmitBySize(out, s, "MOV CH,0\r\nMOV CL," + s + "\r\n", stepToCx, stepToCx);
  out.Line("JNS $+4");
  out.Line("NEG CX");
  out.Line("ADD ", v, ",CX");
  out.Line("MOV CX,", v);
  out.Line("RAMP2_", k, ":");
  out.Line("MOV AX,SI");
  out.EmptyLine();
}

}  // namespace kalora
