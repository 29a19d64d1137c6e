// Program sections: the procedures the controller's run-time software calls
// at fixed moments (start-up, clear, halt, the input phase, the preparatory
// and final functions of a block, the main output phase, the fast, slow-fast
// and continuous tasks, far code), the DUAL procedures PROC_BEGIN/PROC_END/
// PROC_CALL, and the stack check CHECK.
//
// A start opens its procedure and an end closes it; nothing checks that they
// pair up (the assembler does). Each keyword has a Czech and a MODULE_ form
// on one statement row, so both reach the same handler. Every end checks
// that the PIS code inside left nothing on the PLC stack.
#include <string>
#include <string_view>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// How an end begins its text.
enum class EndRecord : std::uint8_t {
  kTraced,    // the line record, with trace code when tracing is on
  kUntraced,  // tracing off first: at most a debug-information record
  kPlain,     // the line comment alone
};

// Writes the end's record. False when the code inside left results on the
// PLC stack: error 104 then stands in place of the end's lines, and the
// procedure stays open.
bool OpenEnd(Emitter& out, EndRecord record) {
  switch (record) {
    case EndRecord::kUntraced:
      g.TraceOn = false;
      [[fallthrough]];
    case EndRecord::kTraced:
      out.LineMark();
      break;
    case EndRecord::kPlain:
      out.LineComment();
      break;
  }
  g.InDataSection = false;
  if (g.StackDepth == 0) return true;
  out.Refuse(Err::kStackUnbalanced);
  return false;
}

// The near modules keep their return address in their NAVRAT_ word, so the
// code inside may leave words on the stack between calls, and point
// ?PAMCD_SI just before the first condition cell.
void StartNearModule(Emitter& out, std::string_view module, std::string_view status = {}) {
  pResetSection();
  out.LineComment();
  out.Line(module, "_ PROC NEAR");
  out.Line("POP AX");
  out.Line("MOV WORD PTR NAVRAT_", module, ",AX");
  out.Line("MOV SI,OFFSET ?PAMCD");
  out.Line("DEC SI");
  out.Line("MOV ?PAMCD_SI,SI");
  if (!status.empty()) out.Line("MOV STATUS_PIS,", status);
  out.EmptyLine();
}

// The lines after the end's own, once OpenEnd let them be written.
void CloseNearModule(Emitter& out, std::string_view module) {
  out.Line("MOV AX,WORD PTR NAVRAT_", module);
  out.Line("JMP AX");
  out.Line(module, "_ ENDP");
  out.EmptyLine();
}

// The preparatory and final function blocks: a near module whose step code
// resumes through PISPOK and leaves the cycle through PIS_ZAVER__.
void StartBlockModule(Emitter& out, std::string_view module, std::string_view status,
                      std::string_view lineCell) {
  if (fDeniedInUnit()) return;
  g.StepResumeCell = "PISPOK";
  g.StepExitLabel = "PIS_ZAVER__";
  g.StepLineBase = std::string(lineCell) + "-3";
  StartNearModule(out, module, status);
}

void EndBlockModule(Emitter& out, std::string_view module, std::string_view lineCell) {
  if (!OpenEnd(out, EndRecord::kTraced)) return;
  out.Line(g.opt.DualTarget ? "MOV DWORD PTR " : "MOV WORD PTR ", lineCell, ",0");
  CloseNearModule(out, module);
}

// The far procedure PIS_x_ with its entry label PIS_x__.
void WriteFarProcHead(Emitter& out, std::string_view section) {
  out.Line(section, "_ PROC FAR");
  out.Line(section, "__:");
}

void WriteFarProcTail(Emitter& out, std::string_view section) {
  out.Line("RET");
  out.Line(section, "_ ENDP");
}

// The loading of the initial cycle pointers (P and Q).
void WriteCyclePointers(Emitter& out) {
  const char* entry = g.opt.RamTarget ? "OFFSET CODE3:PIS00_RAM" : "OFFSET CODE4:PIS00_ROM";
  out.Line("MOV WORD PTR PISPOK,", entry);
  out.Line("MOV WORD PTR PISPOK_MIN,", entry);
}

// DUAL: the far calls of the units' initialisation or clear procedures,
// each only when the unit's flag byte says it has one; units 03 to 09
// whether or not they exist, their flags and pointers come from the unit
// link file.
void WriteUnitProcedureCalls(Emitter& out, std::string_view flag, std::string_view endLabel,
                             std::string_view pointer) {
  for (int k = 3; k <= 9; ++k) {
    const char unit[] = {'0', static_cast<char>('0' + k), '\0'};
    const std::string label = std::string(endLabel) + std::to_string(k + 1);
    out.Line("TEST ", flag, unit, ",0FFH");
    out.Line("JZ ", label);
    out.Line("CALL DWORD PTR ", pointer, unit);
    out.Line(label, ":");
  }
  out.Lines(kSelectData1);
}

// MODULE_INIT / MODULE_CLEAR in units 1..9: a far procedure in the unit's
// own code segment, published through a pointer in the unit link file that
// unit 0 calls through.
void StartUnitProcedure(Emitter& out, std::string_view kind, bool& seen) {
  const std::string& nn = g.opt.UnitText;
  std::string proc = std::string(kind) + "_" + nn + "_0";
  std::string pointer = "POINT_" + std::string(kind) + "_" + nn;
  g.TraceOn = false;
  g.InDataSection = false;
  seen = true;
  std::string link = "ifdef ??UNIT" + nn + "\r\n";
  link += "PUBLIC " + pointer + "\r\n";
  link += pointer + " DW OFFSET " + proc + "\r\n";
  link += "DW " + g.CodeSelector + "\r\n";
  link += "else\r\n";
  link += "EXTRN " + pointer + ":DWORD\r\n";
  link += "endif\r\n";
  pPrintLink(link);
  out.LineComment();
  out.Line(g.opt.UnitCode, " SEGMENT PARA PUBLIC USE16 'CODE'");
  out.Line(proc, " PROC FAR");
  out.EmptyLine();
}

void EndUnitProcedure(Emitter& out, std::string_view kind) {
  if (!OpenEnd(out, EndRecord::kUntraced)) return;
  out.Line("RET");
  out.Line(kind, "_", g.opt.UnitText, "_0 ENDP");
  out.Line(g.opt.UnitCode, " ENDS");
  out.EmptyLine();
}

// The fast and continuous tasks: far procedures that switch ES to the PLC
// data under DUAL and back at their end.
void StartTask(Emitter& out, std::string_view section) {
  g.TraceOn = false;
  pResetSection();
  out.LineComment();
  WriteFarProcHead(out, section);
  if (g.opt.DualTarget) out.Lines(kSelectDataPlc);
  out.EmptyLine();
}

void EndTask(Emitter& out, std::string_view section) {
  if (!OpenEnd(out, EndRecord::kPlain)) return;
  if (g.opt.DualTarget) out.Lines(kSelectData1);
  WriteFarProcTail(out, section);
  out.EmptyLine();
}

// One OUTM pair per output port of the axes, so a halt leaves every port at 0.
constexpr const char* kHaltPorts[] = {"VR", "X", "Y", "Z", "4", "5", "6", "TOC"};

constexpr std::string_view kStartReadyMasks =
    "MOV BYTE PTR BZH00,MASK ?ST_RDY + MASK ?PO_POL + MASK ?TOC_ENABLE\r\n"
    "MOV BYTE PTR BZH01,MASK ?INPOS + MASK ?VAZBA + MASK ?BUFINRDY\r\n";

constexpr std::string_view kHaltStatusFromMemory =
    "MOV CL,BYTE PTR HALT_STATUS_MEM\r\n"
    "MOV HALT_STATUS,CL\r\n";

// The start-up zeroes the condition cells, and under DUAL the whole PLC data
// segment, which ES then addresses.
constexpr std::string_view kClearConditionCells =
    "MOV AX,DS\r\n"
    "MOV ES,AX\r\n"
    "XOR AL,AL\r\n"
    "MOV DI,OFFSET ?PAMCD\r\n"
    "MOV CX,200\r\n"
    "REP STOS BYTE PTR ES:[DI]\r\n";
constexpr std::string_view kClearPlcData =
    "XOR AX,AX\r\n"
    "MOV CX,0FFF0h\r\n"
    "XOR DI,DI\r\n"
    "REP STOS BYTE PTR ES:[DI]\r\n";

constexpr std::string_view kSerialInit = "CALLF <CODE1:SERIAL_INPUT_OUTPUT_INIT>,SelSupC_SH\r\n";

constexpr std::string_view kFarDivisors =
    "DF10000 DW 10000\r\n"
    "DF1000 DW 1000\r\n"
    "DF100 DB 100\r\n"
    "DF10 DB 10\r\n"
    "DF6 DW 6\r\n";

}  // namespace

void pResetSection() {
  g.InDataSection = false;
  g.LogicLoaded = 0;
  g.StackDepth = 0;
  g.ConditionOpen = 255;
}

void pInputStart(Operands&, Emitter& out) {
  StartNearModule(out, "VSTUP");
}

void pInputEnd(Operands&, Emitter& out) {
  if (!OpenEnd(out, EndRecord::kTraced)) return;
  CloseNearModule(out, "VSTUP");
}

void pBlockInitStart(Operands&, Emitter& out) {
  StartBlockModule(out, "PRIPRAVNE_FUNKCE", "1", "???PRIPR_LINE");
}

void pBlockInitEnd(Operands&, Emitter& out) {
  EndBlockModule(out, "PRIPRAVNE_FUNKCE", "???PRIPR_LINE");
}

void pBlockDoneStart(Operands&, Emitter& out) {
  StartBlockModule(out, "ZAVERECNE_FUNKCE", "4", "???ZAVER_LINE");
}

void pBlockDoneEnd(Operands&, Emitter& out) {
  EndBlockModule(out, "ZAVERECNE_FUNKCE", "???ZAVER_LINE");
}

void pMainStart(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) return pWriteUnitMainStart(out);
  StartNearModule(out, "PROVOZ_VYSTUP");
}

void pMainEnd(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) return pWriteUnitMainEnd(out);
  if (!OpenEnd(out, EndRecord::kTraced)) return;
  if (g.opt.DualTarget) out.Lines(kSelectData1);
  CloseNearModule(out, "PROVOZ_VYSTUP");
}

void pInitStart(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) return StartUnitProcedure(out, "PROCINIT", g.InitInUnit);
  g.TraceOn = false;
  pResetSection();
  out.LineComment();
  WriteFarProcHead(out, "PIS_INIT");
  out.Line("MOV BZH08PI,3FH");
  out.Lines(kClearConditionCells);
  if (g.opt.DualTarget) {
    out.Lines(kSelectDataPlc);
    out.Lines(kClearPlcData);
  }
  out.Line("MOV ?TIM01,4");
  out.Line("MOV ?TIM1,49");
  out.Lines(kHaltStatusFromMemory);
  out.Line("MOV ?TIM10,499");
  out.Line("MOV ?TIM100,4999");
  out.Lines(kStartReadyMasks);
  out.Line("MOV BYTE PTR VAZBAPI,0FFH");
  if (g.opt.DualTarget) out.Lines(kSerialInit);
  out.EmptyLine();
}

void pInitEnd(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) return EndUnitProcedure(out, "PROCINIT");
  if (!OpenEnd(out, EndRecord::kUntraced)) return;
  out.Line("MOV STATUS_PIS,0");
  WriteCyclePointers(out);
  if (g.opt.DualTarget) {
    WriteUnitProcedureCalls(out, "FL_INIT_UNIT", "PIS_INIT_END", "POINT_PROCINIT_");
  }
  WriteFarProcTail(out, "PIS_INIT");
  out.EmptyLine();
}

void pClearStart(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) return StartUnitProcedure(out, "PROCCLEAR", g.ClearInUnit);
  g.TraceOn = false;
  pResetSection();
  out.LineComment();
  WriteFarProcHead(out, "PIS_CLEAR");
  WriteCyclePointers(out);
  out.Lines(kHaltStatusFromMemory);
  out.Lines(kStartReadyMasks);
  if (g.opt.DualTarget) out.Lines(kSelectDataPlc);
  out.EmptyLine();
}

void pClearEnd(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) return EndUnitProcedure(out, "PROCCLEAR");
  if (!OpenEnd(out, EndRecord::kUntraced)) return;
  if (g.opt.DualTarget) {
    WriteUnitProcedureCalls(out, "FL_CLEAR_UNIT", "PIS_CLEAR_END", "POINT_PROCCLEAR_");
  }
  WriteFarProcTail(out, "PIS_CLEAR");
  out.EmptyLine();
}

void pHaltStart(Operands&, Emitter& out) {
  if (fDeniedInUnit()) return;
  pResetSection();
  out.LineComment();
  WriteFarProcHead(out, "PIS_HALT");
  if (g.opt.DualTarget) {
    out.Lines(kSerialInit);
    out.Lines(kSelectDataPlc);
  } else {
    out.Line("XOR AL,AL");
    for (const char* port : kHaltPorts) {
      out.Line("OUTM PORT_OSA_", port, "_LOW");
      out.Line("OUTM PORT_OSA_", port, "_HIGH");
    }
  }
  out.EmptyLine();
}

void pHaltEnd(Operands&, Emitter& out) {
  EndTask(out, "PIS_HALT");
}

void pFastStart(Operands&, Emitter& out) {
  g.FastMissing = false;
  StartTask(out, "PIS_FAST");
}

void pFastEnd(Operands&, Emitter& out) {
  EndTask(out, "PIS_FAST");
}

void pContStart(Operands&, Emitter& out) {
  g.ContMissing = false;
  g.TraceOn = false;
  if (!g.Cpu486) return pRaiseError(Err::kCpu02);
  StartTask(out, "PIS_CONT");
}

void pContEnd(Operands&, Emitter& out) {
  EndTask(out, "PIS_CONT");
}

void pSfastStart(Operands&, Emitter& out) {
  g.SfastMissing = false;
  g.TraceOn = false;
  pResetSection();
  out.LineComment();
  WriteFarProcHead(out, "PIS_SFAST");
  out.EmptyLine();
}

void pSfastEnd(Operands&, Emitter& out) {
  if (!OpenEnd(out, EndRecord::kPlain)) return;
  WriteFarProcTail(out, "PIS_SFAST");
  out.EmptyLine();
}

void pFarStart(Operands&, Emitter& out) {
  g.TraceOn = false;
  g.InDataSection = false;
  if (!g.Cpu486 || !g.opt.ProtocolQbus5) return pRaiseError(Err::kNotAllowed);
  g.CodeSelector = "SelSupPIS2_SH";
  g.FarSeen = true;
  g.FarOpen = true;
  pResetSection();
  // No line comment: the far segment begins with the closing of the main one.
  out.Line(g.opt.SegCode, " ENDS");
  out.Line("ASSUME CS:CODE5");
  pWriteFarSegmentLine(out);
  out.Line("PUBLIC PIS_FAR_ROM");
  if (g.opt.DualTarget) {
    out.Line("PUBLIC PIS_FAR_BEGIN");
    out.Line(fVersionRecord("PIS_FAR_BEGIN", "P02"));
  }
  out.Lines(kFarDivisors);
  out.Line("PIS_FAR_ROM PROC FAR");
  if (g.opt.DualTarget) out.Lines(kSelectDataPlc);
  out.EmptyLine();
}

void pFarEnd(Operands&, Emitter& out) {
  g.FarOpen = false;
  if (!OpenEnd(out, EndRecord::kPlain)) return;
  out.Line(g.opt.DualTarget ? kEnterUnitChain : "RET");
  out.Line("PIS_FAR_ROM ENDP");
  if (!g.opt.DualTarget) out.Line("DT 4 DUP (0)");
  out.Line("CODE5 ENDS");
  out.Line("ASSUME CS:", g.opt.SegCode);
  out.EmptyLine();
  pWriteMainSegmentLine(out);
  out.EmptyLine();
}

void pProcBegin(Operands& o, Emitter& out) {
  const std::string& name = o.Op1;
  if (name.empty()) return out.Refuse(Err::kProcBeginMissing);
  const std::string& nn = g.opt.UnitText;
  std::string link = "ifdef ??UNIT" + nn + "\r\n";
  link += "PUBLIC POINT_PROC_" + name + "\r\n";
  link += "POINT_PROC_" + name + " DW OFFSET PROC_" + name + "_0\r\n";
  link += "DW " + g.CodeSelector + "\r\n";
  link += "??NAVRAT_" + name + " DD 0\r\n";
  link += "else\r\n";
  link += "EXTRN POINT_PROC_" + name + ":DWORD\r\n";
  link += "endif\r\n";
  pPrintLink(link);
  out.LineMark();
  out.Line("JMP PROC_", name, "_END");
  out.Line("PROC_", name, "_0 PROC FAR");
  out.Line("POP ESI");
  out.Line("MOV ??NAVRAT_", name, ",ESI");
  out.EmptyLine();
}

void pProcEnd(Operands& o, Emitter& out) {
  const std::string& name = o.Op1;
  if (name.empty()) return out.Refuse(Err::kProcEndMissing);
  out.LineMark();
  out.Line("MOV ESI,??NAVRAT_", name);
  out.Line("PUSH ESI");
  out.Line("RET");
  out.Line("PROC_", name, "_0 ENDP");
  out.Line("PROC_", name, "_END:");
  out.EmptyLine();
}

void pProcCall(Operands& o, Emitter& out) {
  const std::string& name = o.Op1;
  if (name.empty()) return out.Refuse(Err::kProcCallMissing);
  out.LineMark();
  out.Line("CALL DWORD PTR POINT_PROC_", name);
}

void pCheck(Operands&, Emitter& out) {
  out.LineMark();
  if (g.StackDepth != 0) return out.Refuse(Err::kStackUnbalanced);
  out.EmptyLine();
}

}  // namespace kalora
