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
#include <utility>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// What a section start resets: the logic accumulator, its stack, the
// condition blocks and the data section.
void ResetSection() {
  g.InDataSection = false;
  g.LogicLoaded = 0;
  g.StackDepth = 0;
  g.ConditionOpen = 255;
}

// How an end begins its text.
enum class EndRecord : std::uint8_t {
  kTraced,    // the line record, with trace code when tracing is on
  kUntraced,  // tracing off first: at most a debug-information record
  kPlain,     // the line comment alone
};

// Writes the end's record and then its lines, or, when the code inside left
// results on the PLC stack, error 104 in their place (the procedure then
// stays open).
void EndSection(EndRecord record, std::string lines) {
  switch (record) {
    case EndRecord::kUntraced:
      g.TraceOn = false;
      [[fallthrough]];
    case EndRecord::kTraced:
      pWriteLineMark();
      break;
    case EndRecord::kPlain:
      pWriteLineComment();
      break;
  }
  g.InDataSection = false;
  g.PendingText = std::move(lines);
  if (g.StackDepth != 0) pRaiseError(Err::kStackUnbalanced);
  pWritePending();
}

// The near modules keep their return address in their NAVRAT_ word, so the
// code inside may leave words on the stack between calls, and point
// ?PAMCD_SI just before the first condition cell.
void StartNearModule(std::string_view module, std::string_view extra) {
  std::string m(module);
  ResetSection();
  pWriteLineComment();
  std::string& t = g.PendingText;
  t = m + "_ PROC NEAR\r\n";
  t += "POP AX\r\n";
  t += "MOV WORD PTR NAVRAT_" + m + ",AX\r\n";
  t += "MOV SI,OFFSET ?PAMCD\r\n";
  t += "DEC SI\r\n";
  t += "MOV ?PAMCD_SI,SI\r\n";
  t += extra;
  pWritePending();
}

void EndNearModule(std::string_view module, std::string lines) {
  std::string m(module);
  lines += "MOV AX,WORD PTR NAVRAT_" + m + "\r\n";
  lines += "JMP AX\r\n";
  lines += m + "_ ENDP\r\n";
  EndSection(EndRecord::kTraced, std::move(lines));
}

// The preparatory and final function blocks: a near module whose step code
// resumes through PISPOK and leaves the cycle through PIS_ZAVER__.
void StartBlockModule(std::string_view module, std::string_view status, std::string_view lineCell) {
  if (fDeniedInUnit()) return;
  g.StepResumeCell = "PISPOK";
  g.StepExitLabel = "PIS_ZAVER__";
  g.StepLineBase = std::string(lineCell) + "-3";
  StartNearModule(module, "MOV STATUS_PIS," + std::string(status) + "\r\n");
}

void EndBlockModule(std::string_view module, std::string_view lineCell) {
  std::string clear = g.opt.DualTarget ? "MOV DWORD PTR " : "MOV WORD PTR ";
  clear += lineCell;
  clear += ",0\r\n";
  EndNearModule(module, std::move(clear));
}

// The far procedure PIS_x_ with its entry label PIS_x__.
std::string FarProcHead(std::string_view section) {
  std::string s(section);
  return s + "_ PROC FAR\r\n" + s + "__:\r\n";
}

std::string FarProcTail(std::string_view section) {
  return "RET\r\n" + std::string(section) + "_ ENDP\r\n";
}

// The loading of the initial cycle pointers (P and Q).
std::string LoadCyclePointers() {
  const char* entry = g.opt.RamTarget ? "OFFSET CODE3:PIS00_RAM" : "OFFSET CODE4:PIS00_ROM";
  std::string t = "MOV WORD PTR PISPOK," + std::string(entry) + "\r\n";
  t += "MOV WORD PTR PISPOK_MIN," + std::string(entry) + "\r\n";
  return t;
}

// DUAL: the far calls of the units' initialisation or clear procedures,
// each only when the unit's flag byte says it has one; units 03 to 09
// whether or not they exist, their flags and pointers come from the unit
// link file.
std::string CallUnitProcedures(std::string_view flag, std::string_view endLabel,
                               std::string_view pointer) {
  std::string t;
  for (int k = 3; k <= 9; ++k) {
    std::string unit = "0" + std::to_string(k);
    std::string label = std::string(endLabel) + std::to_string(k + 1);
    t += "TEST " + std::string(flag) + unit + ",0FFH\r\n";
    t += "JZ " + label + "\r\n";
    t += "CALL DWORD PTR " + std::string(pointer) + unit + "\r\n";
    t += label + ":\r\n";
  }
  t += kSelectData1;
  return t;
}

// MODULE_INIT / MODULE_CLEAR in units 1..9: a far procedure in the unit's
// own code segment, published through a pointer in the unit link file that
// unit 0 calls through.
void StartUnitProcedure(std::string_view kind, bool& seen) {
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
  pWriteLineComment();
  std::string& t = g.PendingText;
  t = g.opt.UnitCode + " SEGMENT PARA PUBLIC USE16 'CODE'\r\n";
  t += proc + " PROC FAR\r\n";
  pWritePending();
}

void EndUnitProcedure(std::string_view kind) {
  std::string t = "RET\r\n";
  t += std::string(kind) + "_" + g.opt.UnitText + "_0 ENDP\r\n";
  t += g.opt.UnitCode + " ENDS\r\n";
  EndSection(EndRecord::kUntraced, std::move(t));
}

// The fast and continuous tasks: far procedures that switch ES to the PLC
// data under DUAL and back at their end.
void StartTask(std::string_view section) {
  g.TraceOn = false;
  ResetSection();
  pWriteLineComment();
  g.PendingText = FarProcHead(section);
  if (g.opt.DualTarget) g.PendingText += kSelectDataPlc;
  pWritePending();
}

void EndTask(std::string_view section) {
  std::string t = g.opt.DualTarget ? std::string(kSelectData1) : std::string();
  t += FarProcTail(section);
  EndSection(EndRecord::kPlain, std::move(t));
}

// One OUTM pair per output port of the axes, so a halt leaves every port at 0.
constexpr const char* kHaltPorts[] = {"VR", "X", "Y", "Z", "4", "5", "6", "TOC"};

constexpr std::string_view kStartReadyMasks =
    "MOV BYTE PTR BZH00,MASK ?ST_RDY + MASK ?PO_POL + MASK ?TOC_ENABLE\r\n"
    "MOV BYTE PTR BZH01,MASK ?INPOS + MASK ?VAZBA + MASK ?BUFINRDY\r\n";

constexpr std::string_view kSerialInit = "CALLF <CODE1:SERIAL_INPUT_OUTPUT_INIT>,SelSupC_SH\r\n";

constexpr std::string_view kFarDivisors =
    "DF10000 DW 10000\r\n"
    "DF1000 DW 1000\r\n"
    "DF100 DB 100\r\n"
    "DF10 DB 10\r\n"
    "DF6 DW 6\r\n";

}  // namespace

void pInputStart(Operands&, Emitter&) {
  StartNearModule("VSTUP", "");
}

void pInputEnd(Operands&, Emitter&) {
  EndNearModule("VSTUP", "");
}

void pBlockInitStart(Operands&, Emitter&) {
  StartBlockModule("PRIPRAVNE_FUNKCE", "1", "???PRIPR_LINE");
}

void pBlockInitEnd(Operands&, Emitter&) {
  EndBlockModule("PRIPRAVNE_FUNKCE", "???PRIPR_LINE");
}

void pBlockDoneStart(Operands&, Emitter&) {
  StartBlockModule("ZAVERECNE_FUNKCE", "4", "???ZAVER_LINE");
}

void pBlockDoneEnd(Operands&, Emitter&) {
  EndBlockModule("ZAVERECNE_FUNKCE", "???ZAVER_LINE");
}

void pMainStart(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    pWriteUnitMainStart();
    return;
  }
  StartNearModule("PROVOZ_VYSTUP", "");
}

void pMainEnd(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    pWriteUnitMainEnd();
    return;
  }
  EndNearModule("PROVOZ_VYSTUP", g.opt.DualTarget ? std::string(kSelectData1) : std::string());
}

void pInitStart(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    StartUnitProcedure("PROCINIT", g.InitInUnit);
    return;
  }
  g.TraceOn = false;
  ResetSection();
  pWriteLineComment();
  std::string& t = g.PendingText;
  t = FarProcHead("PIS_INIT");
  t += "MOV BZH08PI,3FH\r\n"
       "MOV AX,DS\r\n"
       "MOV ES,AX\r\n"
       "XOR AL,AL\r\n"
       "MOV DI,OFFSET ?PAMCD\r\n"
       "MOV CX,200\r\n"
       "REP STOS BYTE PTR ES:[DI]\r\n";
  if (g.opt.DualTarget) {
    t += kSelectDataPlc;
    t += "XOR AX,AX\r\n"
         "MOV CX,0FFF0h\r\n"
         "XOR DI,DI\r\n"
         "REP STOS BYTE PTR ES:[DI]\r\n";
  }
  t += "MOV ?TIM01,4\r\n"
       "MOV ?TIM1,49\r\n"
       "MOV CL,BYTE PTR HALT_STATUS_MEM\r\n"
       "MOV HALT_STATUS,CL\r\n"
       "MOV ?TIM10,499\r\n"
       "MOV ?TIM100,4999\r\n";
  t += kStartReadyMasks;
  t += "MOV BYTE PTR VAZBAPI,0FFH\r\n";
  if (g.opt.DualTarget) t += kSerialInit;
  pWritePending();
}

void pInitEnd(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    EndUnitProcedure("PROCINIT");
    return;
  }
  std::string t = "MOV STATUS_PIS,0\r\n";
  t += LoadCyclePointers();
  if (g.opt.DualTarget) t += CallUnitProcedures("FL_INIT_UNIT", "PIS_INIT_END", "POINT_PROCINIT_");
  t += FarProcTail("PIS_INIT");
  EndSection(EndRecord::kUntraced, std::move(t));
}

void pClearStart(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    StartUnitProcedure("PROCCLEAR", g.ClearInUnit);
    return;
  }
  g.TraceOn = false;
  ResetSection();
  pWriteLineComment();
  std::string& t = g.PendingText;
  t = FarProcHead("PIS_CLEAR");
  t += LoadCyclePointers();
  t += "MOV CL,BYTE PTR HALT_STATUS_MEM\r\n"
       "MOV HALT_STATUS,CL\r\n";
  t += kStartReadyMasks;
  if (g.opt.DualTarget) t += kSelectDataPlc;
  pWritePending();
}

void pClearEnd(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    EndUnitProcedure("PROCCLEAR");
    return;
  }
  std::string t;
  if (g.opt.DualTarget) {
    t += CallUnitProcedures("FL_CLEAR_UNIT", "PIS_CLEAR_END", "POINT_PROCCLEAR_");
  }
  t += FarProcTail("PIS_CLEAR");
  EndSection(EndRecord::kUntraced, std::move(t));
}

void pHaltStart(Operands&, Emitter&) {
  if (fDeniedInUnit()) return;
  ResetSection();
  pWriteLineComment();
  std::string& t = g.PendingText;
  t = FarProcHead("PIS_HALT");
  if (g.opt.DualTarget) {
    t += kSerialInit;
    t += kSelectDataPlc;
  } else {
    t += "XOR AL,AL\r\n";
    for (const char* port : kHaltPorts) {
      t += "OUTM PORT_OSA_" + std::string(port) + "_LOW\r\n";
      t += "OUTM PORT_OSA_" + std::string(port) + "_HIGH\r\n";
    }
  }
  pWritePending();
}

void pHaltEnd(Operands&, Emitter&) {
  EndTask("PIS_HALT");
}

void pFastStart(Operands&, Emitter&) {
  g.FastMissing = false;
  StartTask("PIS_FAST");
}

void pFastEnd(Operands&, Emitter&) {
  EndTask("PIS_FAST");
}

void pContStart(Operands&, Emitter&) {
  g.ContMissing = false;
  g.TraceOn = false;
  if (!g.Cpu486) {
    pRaiseError(Err::kCpu02);
    return;
  }
  StartTask("PIS_CONT");
}

void pContEnd(Operands&, Emitter&) {
  EndTask("PIS_CONT");
}

void pSfastStart(Operands&, Emitter&) {
  g.SfastMissing = false;
  g.TraceOn = false;
  ResetSection();
  pWriteLineComment();
  g.PendingText = FarProcHead("PIS_SFAST");
  pWritePending();
}

void pSfastEnd(Operands&, Emitter&) {
  EndSection(EndRecord::kPlain, FarProcTail("PIS_SFAST"));
}

void pFarStart(Operands&, Emitter&) {
  g.TraceOn = false;
  g.InDataSection = false;
  if (!g.Cpu486 || !g.opt.ProtocolQbus5) {
    pRaiseError(Err::kNotAllowed);
    return;
  }
  g.CodeSelector = "SelSupPIS2_SH";
  g.FarSeen = true;
  g.FarOpen = true;
  ResetSection();
  // No line comment: the far segment begins with the closing of the main one.
  std::string& t = g.PendingText;
  t = g.opt.SegCode + " ENDS\r\n";
  t += "ASSUME CS:CODE5\r\n";
  t += fFarSegmentLine() + "\r\n";
  t += "PUBLIC PIS_FAR_ROM\r\n";
  if (g.opt.DualTarget) {
    t += "PUBLIC PIS_FAR_BEGIN\r\n";
    t += fVersionRecord("PIS_FAR_BEGIN", "P02") + "\r\n";
  }
  t += kFarDivisors;
  t += "PIS_FAR_ROM PROC FAR\r\n";
  if (g.opt.DualTarget) t += kSelectDataPlc;
  pWritePending();
}

void pFarEnd(Operands&, Emitter&) {
  g.FarOpen = false;
  std::string t = g.opt.DualTarget ? std::string(kEnterUnitChain) : std::string("RET");
  t += "\r\n";
  t += "PIS_FAR_ROM ENDP\r\n";
  if (!g.opt.DualTarget) t += "DT 4 DUP (0)\r\n";
  t += "CODE5 ENDS\r\n";
  t += "ASSUME CS:" + g.opt.SegCode + "\r\n";
  t += "\r\n";
  t += fMainSegmentLine() + "\r\n";
  EndSection(EndRecord::kPlain, std::move(t));
}

void pProcBegin(Operands& o, Emitter& out) {
  const std::string& name = o.Op1;
  if (name.empty()) return pWriteError(Err::kProcBeginMissing);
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
  pWriteLineMark();
  std::string& t = g.PendingText;
  t = "JMP PROC_" + name + "_END\r\n";
  t += "PROC_" + name + "_0 PROC FAR\r\n";
  t += "POP ESI\r\n";
  t += "MOV ??NAVRAT_" + name + ",ESI\r\n";
  pWritePending();
}

void pProcEnd(Operands& o, Emitter& out) {
  const std::string& name = o.Op1;
  if (name.empty()) return pWriteError(Err::kProcEndMissing);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t = "MOV ESI,??NAVRAT_" + name + "\r\n";
  t += "PUSH ESI\r\n";
  t += "RET\r\n";
  t += "PROC_" + name + "_0 ENDP\r\n";
  t += "PROC_" + name + "_END:\r\n";
  pWritePending();
}

void pProcCall(Operands& o, Emitter& out) {
  const std::string& name = o.Op1;
  if (name.empty()) return pWriteError(Err::kProcCallMissing);
  pWriteLineMark();
  g.PendingText = "CALL DWORD PTR POINT_PROC_" + name;
  pWritePending();
}

void pCheck(Operands&, Emitter&) {
  pWriteLineMark();
  if (g.StackDepth != 0) pRaiseError(Err::kStackUnbalanced);
  pWritePending();
}

}  // namespace kalora
