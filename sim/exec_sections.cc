// The program sections as the controller calls them, their prologues and
// ends; the frame statements and the compiler switches, which run nothing.
//
// A section start resets what the compiler resets (the logic accumulator,
// its stack, the condition blocks) and runs the prologue of its procedure;
// its end returns to the run-time. The preparatory and final functions set
// the step context: their steps resume through PISPOK and leave for
// PIS_ZAVER__ while they wait.
#include "sim/exec.h"

namespace sim {

namespace {

// VSTUP, PROVOZ_VYSTUP: ?PAMCD_SI to just before ?PAMCD.
std::uint32_t ModuleStart(Machine& m, const Op&, std::uint32_t pc) {
  m.wPamcdSi = 0xFFFF;
  return pc + 1;
}

// PRIPRAVNE_FUNKCE, ZAVERECNE_FUNKCE: also STATUS_PIS (1 or 4, in bMode).
std::uint32_t BlockStart(Machine& m, const Op& op, std::uint32_t pc) {
  m.wPamcdSi = 0xFFFF;
  m.WFrame(m.frame->STATUS_PIS, op.bMode, 1, op.liLine);
  return pc + 1;
}

// The end of a block function: its line cell to 0.
std::uint32_t BlockEnd(Machine& m, const Op& op, std::uint32_t) {
  m.WFrame(op.bMode == 1 ? m.frame->PRIPR_LINE : m.frame->ZAVER_LINE, 0, 2, op.liLine);
  return kPcReturn;
}

std::uint32_t SectionEnd(Machine&, const Op&, std::uint32_t) {
  return kPcReturn;
}

std::uint32_t InitStart(Machine& m, const Op& op, std::uint32_t pc) {
  const FrameCells& f = *m.frame;
  const std::uint32_t n = op.liLine;
  m.WFrame(f.BZH08PI, 0x3F, 1, n);
  // MOV AX,DS .. REP STOS: ?PAMCD cleared, AL and CX end at 0.
  std::fill_n(m.abPamcd.begin(), 200, 0);
  m.al = 0;
  m.SetCx(0);
  m.WFrame(f.TIM01, 4, 1, n);
  m.WFrame(f.TIM1, 49, 1, n);
  m.WFrame(f.HALT_STATUS, 0, 1, n);  // HALT_STATUS_MEM: the run-time's, 0 here
  m.WFrame(f.TIM10, 499, 2, n);
  m.WFrame(f.TIM100, 4999, 2, n);
  m.WFrame(f.BZH00, f.bBzh00Ready, 1, n);
  m.WFrame(f.BZH01, f.bBzh01Ready, 1, n);
  m.WFrame(f.VAZBAPI, 0xFF, 1, n);
  return pc + 1;
}

std::uint32_t InitEnd(Machine& m, const Op& op, std::uint32_t) {
  const FrameCells& f = *m.frame;
  m.WFrame(f.STATUS_PIS, 0, 1, op.liLine);
  // PISPOK and PISPOK_MIN to PIS00_ROM, the run-time's entry: no step of a
  // block function waits.
  m.WFrame(f.PISPOK, 0, 2, op.liLine);
  m.WFrame(f.PISPOK_MIN, 0, 2, op.liLine);
  return kPcReturn;
}

std::uint32_t ClearStart(Machine& m, const Op& op, std::uint32_t pc) {
  const FrameCells& f = *m.frame;
  const std::uint32_t n = op.liLine;
  m.WFrame(f.PISPOK, 0, 2, n);
  m.WFrame(f.PISPOK_MIN, 0, 2, n);
  m.SetCl(0);  // MOV CL,BYTE PTR HALT_STATUS_MEM
  m.WFrame(f.HALT_STATUS, 0, 1, n);
  m.WFrame(f.BZH00, f.bBzh00Ready, 1, n);
  m.WFrame(f.BZH01, f.bBzh01Ready, 1, n);
  return pc + 1;
}

bool Start(Decoder& d, Section s, ExecFn fn, std::uint8_t bMode = 0) {
  SectionInfo& sec = d.aSection[static_cast<std::size_t>(s)];
  if (sec.lPresent) return d.Fail("the program has this section twice");
  if (d.iOpenSection >= 0) return d.Fail("a section starts inside another");
  d.cv.LogicLoaded = 0;
  d.cv.StackDepth = 0;
  d.cv.ConditionOpen = 255;
  d.iOpenSection = static_cast<int>(s);
  sec.lPresent = true;
  sec.liLine = d.liLine;
  Op op;
  op.fn = fn;
  op.bMode = bMode;
  sec.iStart = d.Emit(op);
  return true;
}

bool End(Decoder& d, Section s, ExecFn fn, std::uint8_t bMode = 0) {
  SectionInfo& sec = d.aSection[static_cast<std::size_t>(s)];
  if (d.iOpenSection != static_cast<int>(s)) return d.Fail("ends a section that is not open");
  Op op;
  op.fn = fn;
  op.bMode = bMode;
  sec.iEnd = d.Emit(op);
  d.iOpenSection = -1;
  return true;
}

// The step context of the block functions.
bool BlockContext(Decoder& d, bool preparatory) {
  std::uint16_t resume = 0, line = 0;
  d.step = StepContext();
  // Without them only a step of the block cannot run (NeedStep says so).
  d.step.lCells = d.FrameCell("PISPOK", resume) &&
                  d.FrameCell(preparatory ? "???PRIPR_LINE" : "???ZAVER_LINE", line);
  d.step.lSet = true;
  d.step.lBlock = true;
  d.step.wResume = resume;
  d.step.wLine = line;
  d.step.sName = preparatory ? "PRIPRAVNE_FUNKCE" : "ZAVERECNE_FUNKCE";
  return true;
}

// clang-format off
bool InputStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kInput, &ModuleStart); }
bool InputEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kInput, &SectionEnd); }
bool PrepStart(Decoder& d, const kalora::Operands&) {
  return Start(d, Section::kPrep, &BlockStart, 1) && BlockContext(d, true);
}
bool PrepEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kPrep, &BlockEnd, 1); }
bool FinalStart(Decoder& d, const kalora::Operands&) {
  return Start(d, Section::kFinal, &BlockStart, 4) && BlockContext(d, false);
}
bool FinalEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kFinal, &BlockEnd, 4); }
bool MainStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kMain, &ModuleStart); }
bool MainEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kMain, &SectionEnd); }
bool InitStartD(Decoder& d, const kalora::Operands&) { return Start(d, Section::kInit, &InitStart); }
bool InitEndD(Decoder& d, const kalora::Operands&) { return End(d, Section::kInit, &InitEnd); }
bool ClearStartD(Decoder& d, const kalora::Operands&) { return Start(d, Section::kClear, &ClearStart); }
bool ClearEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kClear, &SectionEnd); }
bool HaltStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kHalt, &ExecNothing); }
bool HaltEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kHalt, &SectionEnd); }
bool FastStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kFast, &ExecNothing); }
bool FastEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kFast, &SectionEnd); }
bool SfastStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kSfast, &ExecNothing); }
bool SfastEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kSfast, &SectionEnd); }
bool ContStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kCont, &ExecNothing); }
bool ContEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kCont, &SectionEnd); }
bool FarStart(Decoder& d, const kalora::Operands&) { return Start(d, Section::kFar, &ExecNothing); }
bool FarEnd(Decoder& d, const kalora::Operands&) { return End(d, Section::kFar, &SectionEnd); }
// clang-format on

// Statements that run nothing: the frame, declarations, compiler switches.
bool Nothing(Decoder&, const kalora::Operands&) {
  return true;
}
bool P386(Decoder& d, const kalora::Operands&) {
  d.cv.Cpu386 = d.cv.Cpu486 = true;
  return true;
}
bool Cpu04(Decoder& d, const kalora::Operands&) {
  d.cv.Cpu486 = true;
  return true;
}
bool InterStack(Decoder& d, const kalora::Operands&) {
  d.cv.InterStack = true;
  return true;
}
bool Dual(Decoder& d, const kalora::Operands&) {
  return d.Fail("a statement of the DUAL target: the executor runs unit 0 programs only");
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"VSTUP", &InputStart, false},
    {"VSTUP_END", &InputEnd, false},
    {"PRIPRAVNE_FUNKCE", &PrepStart, false},
    {"PRIPRAVNE_FUNKCE_END", &PrepEnd, false},
    {"ZAVERECNE_FUNKCE", &FinalStart, false},
    {"ZAVERECNE_FUNKCE_END", &FinalEnd, false},
    {"PROVOZ_VYSTUP", &MainStart, false},
    {"PROVOZ_VYSTUP_END", &MainEnd, false},
    {"PIS_INIT", &InitStartD, false},
    {"PIS_INIT_END", &InitEndD, false},
    {"PIS_CLEAR", &ClearStartD, false},
    {"PIS_CLEAR_END", &ClearEnd, false},
    {"PIS_HALT", &HaltStart, false},
    {"PIS_HALT_END", &HaltEnd, false},
    {"PIS_FAST", &FastStart, false},
    {"PIS_FAST_END", &FastEnd, false},
    {"PIS_FAR", &FarStart, false},
    {"PIS_FAR_END", &FarEnd, false},
    {"PIS_CONT", &ContStart, false},
    {"PIS_CONT_END", &ContEnd, false},
    {"PIS_SFAST", &SfastStart, false},
    {"PIS_SFAST_END", &SfastEnd, false},
    {"STOP", &Nothing, false},
    {"DATA", &Nothing, false},
    {"START", &Nothing, false},
    {"CHECK", &Nothing, false},
    {"SYMBOLTAB", &Nothing, false},
    {"INTERSTACK", &InterStack, false},
    {"P386", &P386, false},
    {"CPU04", &Cpu04, false},
    {"LIB", &Nothing, false},
    {"PROC_BEGIN", &Dual, false},
    {"PROC_END", &Dual, false},
    {"PROC_CALL", &Dual, false},
};
// clang-format on

}  // namespace

std::span<const DecoderRow> SectionDecoders() {
  return kRows;
}

}  // namespace sim
