// Timers and counters: the time-base sections (DFTM01..DFTM100), the reset
// of the timer memory (NLCNTM), the on-delay timer (TM), the edge counters
// (CU, CUBCD, CD) and the block of macros they expand to.
//
// The instructions themselves write only macro calls; the work is done by
// the macros of pWriteCounterMacros, written once per output file. Byte and
// word variables are told apart at assembly time by their size symbol
// "_?" + name, so the compiler never has to know a variable's size.
#include <string>
#include <string_view>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// ORDER MACROS: TM_B, TM_W, TMB, TMW, CU_B, CU_W, CUBCD_B, CUBCD_W, CD_B, CD_W.
constexpr std::string_view kCounterMacros =
    "TM_B MACRO PAR1\r\n"
    "LOCAL ??TM1,??TM2,??TM3\r\n"
    "TEST AH,40H\r\n"
    "JNZ SHORT ??TM1\r\n"
    "MOV PAR1,0\r\n"
    "JMP SHORT ??TM2\r\n"
    "??TM1:\r\n"
    "CMP PAR1,CL\r\n"
    "CMC\r\n"
    "JB SHORT ??TM3\r\n"
    "INC PAR1\r\n"
    "??TM3: SBB AH,AH\r\n"
    "??TM2:\r\n"
    "ENDM\r\n"
    "TM_W MACRO PAR1\r\n"
    "LOCAL ??TM1,??TM2,??TM3\r\n"
    "TEST AH,40H\r\n"
    "JNZ SHORT ??TM1\r\n"
    "MOV PAR1,0\r\n"
    "JMP SHORT ??TM2\r\n"
    "??TM1:\r\n"
    "CMP PAR1,CX\r\n"
    "CMC\r\n"
    "JB SHORT ??TM3\r\n"
    "INC PAR1\r\n"
    "??TM3: SBB AH,AH\r\n"
    "??TM2:\r\n"
    "ENDM\r\n"
    "TMB MACRO PAR1\r\n"
    "LOCAL ??TM1,??TM2,??TM3\r\n"
    "TEST AH,40H\r\n"
    "JNZ SHORT ??TM1\r\n"
    "MOV BYTE PTR PAR1,0\r\n"
    "JMP SHORT ??TM2\r\n"
    "??TM1:\r\n"
    "CMP BYTE PTR PAR1,CL\r\n"
    "CMC\r\n"
    "JB SHORT ??TM3\r\n"
    "INC BYTE PTR PAR1\r\n"
    "??TM3: SBB AH,AH\r\n"
    "??TM2:\r\n"
    "ENDM\r\n"
    "TMW MACRO PAR1\r\n"
    "LOCAL ??TM1,??TM2,??TM3\r\n"
    "TEST AH,40H\r\n"
    "JNZ SHORT ??TM1\r\n"
    "MOV WORD PTR PAR1,0\r\n"
    "JMP SHORT ??TM2\r\n"
    "??TM1:\r\n"
    "CMP WORD PTR PAR1,CX\r\n"
    "CMC\r\n"
    "JB SHORT ??TM3\r\n"
    "INC WORD PTR PAR1\r\n"
    "??TM3: SBB AH,AH\r\n"
    "??TM2:\r\n"
    "ENDM\r\n"
    "CU_B MACRO PAR1\r\n"
    "LOCAL ??CU1\r\n"
    "TEST AH,40H\r\n"
    "JZ ??CU1\r\n"
    "XOR AH,AH\r\n"
    "TEST AL,40H\r\n"
    "JNZ ??CU1\r\n"
    "INC PAR1\r\n"
    "CMP PAR1,CL\r\n"
    "CMC\r\n"
    "SBB AH,AH\r\n"
    "??CU1:\r\n"
    "XOR CH,CH\r\n"
    "MOV CL,PAR1\r\n"
    "ENDM\r\n"
    "CU_W MACRO PAR1\r\n"
    "LOCAL ??CU1\r\n"
    "TEST AH,40H\r\n"
    "JZ ??CU1\r\n"
    "XOR AH,AH\r\n"
    "TEST AL,40H\r\n"
    "JNZ ??CU1\r\n"
    "INC PAR1\r\n"
    "CMP PAR1,CX\r\n"
    "CMC\r\n"
    "SBB AH,AH\r\n"
    "??CU1:\r\n"
    "MOV CX,PAR1\r\n"
    "ENDM\r\n"
    "CUBCD_B MACRO PAR1\r\n"
    "LOCAL ??CU1\r\n"
    "TEST AH,40H\r\n"
    "JZ ??CU1\r\n"
    "XOR AH,AH\r\n"
    "TEST AL,40H\r\n"
    "JNZ ??CU1\r\n"
    "XOR AL,AL\r\n"
    "XOR AH,AH\r\n"
    "MOV AL,PAR1\r\n"
    "ADD AL,1\r\n"
    "DAA\r\n"
    "ADC AH,0\r\n"
    "XCHG AL,AH\r\n"
    "DAA\r\n"
    "XCHG AL,AH\r\n"
    "MOV PAR1,AL\r\n"
    "CMP PAR1,CL\r\n"
    "CMC\r\n"
    "SBB AH,AH\r\n"
    "??CU1:\r\n"
    "XOR CH,CH\r\n"
    "MOV CL,PAR1\r\n"
    "ENDM\r\n"
    "CUBCD_W MACRO PAR1\r\n"
    "LOCAL ??CU1\r\n"
    "TEST AH,40H\r\n"
    "JZ ??CU1\r\n"
    "XOR AH,AH\r\n"
    "TEST AL,40H\r\n"
    "JNZ ??CU1\r\n"
    "XOR AL,AL\r\n"
    "MOV AX,PAR1\r\n"
    "ADD AL,1\r\n"
    "DAA\r\n"
    "ADC AH,0\r\n"
    "XCHG AL,AH\r\n"
    "DAA\r\n"
    "XCHG AL,AH\r\n"
    "MOV PAR1,AX\r\n"
    "CMP PAR1,CX\r\n"
    "CMC\r\n"
    "SBB AH,AH\r\n"
    "??CU1:\r\n"
    "MOV CX,PAR1\r\n"
    "ENDM\r\n"
    "CD_B MACRO PAR1\r\n"
    "LOCAL ??CD1\r\n"
    "TEST AH,40H\r\n"
    "JZ ??CD1\r\n"
    "XOR AH,AH\r\n"
    "TEST AL,40H\r\n"
    "JNZ ??CD1\r\n"
    "DEC PAR1\r\n"
    "CMP PAR1,CL\r\n"
    "CMC\r\n"
    "SBB AH,AH\r\n"
    "??CD1:\r\n"
    "XOR CH,CH\r\n"
    "MOV CL,PAR1\r\n"
    "ENDM\r\n"
    "CD_W MACRO PAR1\r\n"
    "LOCAL ??CD1\r\n"
    "TEST AH,40H\r\n"
    "JZ ??CD1\r\n"
    "XOR AH,AH\r\n"
    "TEST AL,40H\r\n"
    "JNZ ??CD1\r\n"
    "DEC PAR1\r\n"
    "CMP PAR1,CX\r\n"
    "CMC\r\n"
    "SBB AH,AH\r\n"
    "??CD1:\r\n"
    "MOV CX,PAR1\r\n"
    "ENDM\r\n";

// The run-time definitions of the target: ?PAMCD and the hardware names.
std::string_view fHardwareInclude() {
  if (g.Cpu486 && g.opt.DualTarget) return "HARD_05.ASH";
  if (g.Cpu486) return "HARD_04.ASH";
  return "INCLHARD.ASH";
}

// The four time bases. ORDER TIMEBASES: the order NLCNTM reloads them in.
struct TimeBase {
  const char* prescaler;  // fixed prescaler of the main program's data frame
  const char* reload;     // period in executions minus one
  Err missing;
};
constexpr TimeBase kTimeBases[] = {
    {"?TIM01", "4", Err::kDftm01Missing},
    {"?TIM1", "49", Err::kDftm1Missing},
    {"?TIM10", "499", Err::kDftm10Missing},
    {"?TIM100", "4999", Err::kDftm100Missing},
};

// The section up to the label runs when the prescaler has counted down
// through zero. With DUAL each section counts in a cell of its own, which
// the unit link file declares.
void WriteTimeBase(Emitter& out, const TimeBase& base, const std::string& label) {
  if (label.empty()) return out.Refuse(base.missing);
  out.LineMark();
  if (!g.opt.DualTarget) {
    out.Line("DEC ", base.prescaler);
    out.Line("JNS ", label);
    out.Line("MOV ", base.prescaler, ",", base.reload);
    return;
  }
  const std::string cell = "??DFTM" + std::to_string(++g.TimeBaseCellNumber);
  pPrintLink(cell + " DW " + base.reload + "\r\n");
  out.Line("DEC ", cell);
  out.Line("JNS ", label);
  out.Line("MOV ", cell, ",", base.reload);
  // Only the DUAL form has an empty line after it.
  out.EmptyLine();
}

// The edge counters: the edge cell keeps the logic result of the previous
// execution and hands it to the macro in AL.
void WriteCounter(Emitter& out, const std::string& counter, std::string_view byteMacro,
                  std::string_view wordMacro, Err missing) {
  // Cell 0 would follow cell 255 but could not be told from "no cell yet"
  // by the next unit of a chain.
  if (g.EdgeCellNumber == MAX_EDGE_CELLS) return out.Refuse(Err::kEdgeCellsFull);
  const std::string cell = "??CU" + std::to_string(++g.EdgeCellNumber);
  // The cell is declared even when the line is refused for its operand.
  pPrintData(cell + " DB ?\r\n");
  if (counter.empty()) return out.Refuse(missing);
  out.LineMark();
  out.Line("MOV AL,", cell);
  out.Line("MOV ", cell, ",AH");
  pEmitBySize(out, counter, std::string(byteMacro) + " " + counter + "\r\n",
              std::string(wordMacro) + " " + counter + "\r\n");
  out.EmptyLine();
}

}  // namespace

// clang-format off
void pTimeBase01(Operands& o, Emitter& out) { WriteTimeBase(out, kTimeBases[0], o.Op1); }
void pTimeBase1(Operands& o, Emitter& out) { WriteTimeBase(out, kTimeBases[1], o.Op1); }
void pTimeBase10(Operands& o, Emitter& out) { WriteTimeBase(out, kTimeBases[2], o.Op1); }
void pTimeBase100(Operands& o, Emitter& out) { WriteTimeBase(out, kTimeBases[3], o.Op1); }
// clang-format on

// With DUAL the run-time system clears the timer memory itself.
void pResetTimers(Operands&, Emitter& out) {
  if (g.opt.DualTarget) return;
  out.LineMark();
  out.Line("XOR AL,AL");
  out.Line("MOV DI,OFFSET ?PAMCD");
  out.Line("MOV CX,200");
  out.Line("REP STOS BYTE PTR ES:[DI]");
  for (const TimeBase& base : kTimeBases) out.Line("MOV ", base.prescaler, ",", base.reload);
}

void pTimer(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kTmMissing);
  std::string& timer = o.Op1;
  const int kind = pOperandPrefix(timer);
  if (kind != kKindNone && kind != kKindByte && kind != kKindWord)
    return out.Refuse(Err::kTmConversion);
  out.LineMark();
  if (kind == kKindByte) {
    out.Line("TMB ", timer);
  } else if (kind == kKindWord) {
    out.Line("TMW ", timer);
  } else {
    pEmitBySize(out, timer, "TM_B " + timer + "\r\n", "TM_W " + timer + "\r\n");
  }
  out.EmptyLine();
}

// clang-format off
void pCountUp(Operands& o, Emitter& out) { WriteCounter(out, o.Op1, "CU_B", "CU_W", Err::kCuMissing); }
void pCountUpBcd(Operands& o, Emitter& out) { WriteCounter(out, o.Op1, "CUBCD_B", "CUBCD_W", Err::kCubcdMissing); }
void pCountDown(Operands& o, Emitter& out) { WriteCounter(out, o.Op1, "CD_B", "CD_W", Err::kCdMissing); }
// clang-format on

void pWriteCounterMacros(Emitter& out) {
  out.Lines(kCounterMacros);
  out.Line("%NOLIST");
  out.Line("INCLUDE ", g.opt.ToolDir, fHardwareInclude());
  out.Line("%LIST");
}

}  // namespace kalora
