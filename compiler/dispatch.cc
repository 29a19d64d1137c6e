// The statement table: which handler each mnemonic runs and what it gets.
//
// Adding a handler: write `void pName(Operands& o, Emitter& out)` in the file of its group
// (compiler/instructions/..., frame.cc, sections.cc), declare it under that
// file's banner in kalora.h, and put `&pName` in the last column of its row.
// A row without a handler passes its line through to the assembler file.
#include "compiler/kalora.h"

namespace kalora {

namespace {

// The compiler switches, statements of their own without output.
void pSymbolTab(Operands&, Emitter&) {}
// Makes pPushLogic and pPopLogic use PUSH AX and POP AX from the next statement on. Pairs already
// written keep the software stack, so the switch belongs before the first saved result: a push and
// its pop on different stacks would not find the same value.
void pInterStack(Operands&, Emitter&) {
  g.InterStack = true;
}
// Sets both processor flags. Cpu386 is the one pEmitCompare reads when it chooses a single ECX
// comparison over the two 16-bit ones for a doubleword.
void pP386(Operands&, Emitter&) {
  g.Cpu386 = true;
  g.Cpu486 = true;
}
// Sets Cpu486 alone. Cpu386 keeps its value, so after this switch by itself doubleword comparisons
// are still written as a BP and CX pair.
void pCpu04(Operands&, Emitter&) {
  g.Cpu486 = true;
}
// The mode is kept among the options in g.opt, so the statement changes there what the rest of the
// run reads.
void pLib(Operands&, Emitter&) {
  g.opt.LibraryMode = true;
}

// ORDER STATEMENTS: compared top to bottom, first match wins; the numbers are
// the system's own numbering of the table. Columns: name, alias, input, handler.
// clang-format off
constexpr Statement kStatementRows[] = {
    // 1-9: bit logic, DFM
    {"LDR", nullptr, Input::kOp1, &pLoadBit},
    {"LO", nullptr, Input::kOp1, &pOrBit},
    {"DFM", nullptr, Input::kWorkLine, &pDeclareRecord},
    {"LA", nullptr, Input::kOp1, &pAndBit},
    {"LX", nullptr, Input::kOp1, &pXorBit},
    {"LAEQ", nullptr, Input::kOp1, &pAndEqual},
    {"LANEQ", nullptr, Input::kOp1, &pAndNotEqual},
    {"LOEQ", nullptr, Input::kOp1, &pAndEqual},
    {"LONEQ", nullptr, Input::kOp1, &pAndNotEqual},
    // 10-15: frame, zeroing, condition blocks
    {"STOP", nullptr, Input::kNothing, &pStopStatement},
    {"DATA", nullptr, Input::kNothing, &pDataStatement},
    {"START", "DATA_END", Input::kNothing, &pStartStatement},
    {"NULY", "CLEAR", Input::kOp1Op2, &pClearData},
    {"DFCOND", nullptr, Input::kWorkLine, &pConditionGroup},
    {"CONDBL", nullptr, Input::kOp1, &pConditionJump},
    // 16-19: time bases
    {"DFTM1", nullptr, Input::kOp1, &pTimeBase1},
    {"DFTM01", nullptr, Input::kOp1, &pTimeBase01},
    {"DFTM10", nullptr, Input::kOp1, &pTimeBase10},
    {"DFTM100", nullptr, Input::kOp1, &pTimeBase100},
    // 20-31: complement, store, flags, write
    {"CA", nullptr, Input::kNothing, &pComplement},
    {"STO", nullptr, Input::kOp1, &pStore},
    {"STO1", nullptr, Input::kOp1, &pStore1},
    {"STO0", nullptr, Input::kOp1, &pStore0},
    {"FL", nullptr, Input::kWorkLine, &pFlag},
    {"V2FL", nullptr, Input::kWorkLine, &pFlagV2},
    {"FL1", nullptr, Input::kWorkLine, &pFlag1},
    {"V2FL1", nullptr, Input::kWorkLine, &pFlag1V2},
    {"FL0", nullptr, Input::kWorkLine, &pFlag0},
    {"V2FL0", nullptr, Input::kWorkLine, &pFlag0V2},
    {"WR", nullptr, Input::kWorkLine, &pWriteBits},
    {"V2WR", nullptr, Input::kWorkLine, &pWriteBitsV2},
    // 32-40: input, jumps, load, timer, port output, reset, size
    {"INP", nullptr, Input::kOp1Op2, &pInput},
    {"JUM", nullptr, Input::kOp1, &pJump},
    {"JL0", nullptr, Input::kOp1, &pJumpIf0},
    {"JL1", nullptr, Input::kOp1, &pJumpIf1},
    {"NSA", "LOD", Input::kOp1, &pLoadWord},
    {"TM", nullptr, Input::kOp1, &pTimer},
    {"OUTP", nullptr, Input::kOp1Op2, &pOutputPort},
    {"NLCNTM", nullptr, Input::kNothing, &pResetTimers},
    {"DS", nullptr, Input::kOp1, &pDeclareSize},
    // 41-62: program sections
    {"VSTUP", "MODULE_INPUT", Input::kNothing, &pInputStart},
    {"VSTUP_END", "MODULE_INPUT_END", Input::kNothing, &pInputEnd},
    {"PRIPRAVNE_FUNKCE", "MODULE_BLOCK_INIT", Input::kNothing, &pBlockInitStart},
    {"PRIPRAVNE_FUNKCE_END", "MODULE_BLOCK_INIT_END", Input::kNothing, &pBlockInitEnd},
    {"ZAVERECNE_FUNKCE", "MODULE_BLOCK_DONE", Input::kNothing, &pBlockDoneStart},
    {"ZAVERECNE_FUNKCE_END", "MODULE_BLOCK_DONE_END", Input::kNothing, &pBlockDoneEnd},
    {"PROVOZ_VYSTUP", "MODULE_MAIN", Input::kNothing, &pMainStart},
    {"PROVOZ_VYSTUP_END", "MODULE_MAIN_END", Input::kNothing, &pMainEnd},
    {"PIS_INIT", "MODULE_INIT", Input::kNothing, &pInitStart},
    {"PIS_INIT_END", "MODULE_INIT_END", Input::kNothing, &pInitEnd},
    {"PIS_CLEAR", "MODULE_CLEAR", Input::kNothing, &pClearStart},
    {"PIS_CLEAR_END", "MODULE_CLEAR_END", Input::kNothing, &pClearEnd},
    {"PIS_HALT", "MODULE_HALT", Input::kNothing, &pHaltStart},
    {"PIS_HALT_END", "MODULE_HALT_END", Input::kNothing, &pHaltEnd},
    {"PIS_FAST", "MODULE_FAST", Input::kNothing, &pFastStart},
    {"PIS_FAST_END", "MODULE_FAST_END", Input::kNothing, &pFastEnd},
    {"PIS_FAR", "MODULE_FAR", Input::kNothing, &pFarStart},
    {"PIS_FAR_END", "MODULE_FAR_END", Input::kNothing, &pFarEnd},
    {"PIS_CONT", "MODULE_CONT", Input::kNothing, &pContStart},
    {"PIS_CONT_END", "MODULE_CONT_END", Input::kNothing, &pContEnd},
    {"PIS_SFAST", nullptr, Input::kNothing, &pSfastStart},
    {"PIS_SFAST_END", nullptr, Input::kNothing, &pSfastEnd},
    // 63-66: address load, counters
    {"SA", nullptr, Input::kOp1Op2, &pStoreAddress},
    {"CU", nullptr, Input::kOp1, &pCountUp},
    {"CUBCD", nullptr, Input::kOp1, &pCountUpBcd},
    {"CD", nullptr, Input::kOp1, &pCountDown},
    // 67-82: arithmetic and comparison (seventeen names, one row each)
    {"AD", nullptr, Input::kOp1, &pAdd},
    {"INRBCD", nullptr, Input::kNothing, &pIncrementBcd},
    {"SU", nullptr, Input::kOp1, &pSubtract},
    {"INR", nullptr, Input::kOp1, &pIncrement},
    {"DCR", nullptr, Input::kOp1, &pDecrement},
    {"BIN", nullptr, Input::kOp1, &pBcdToBinary},
    {"BCD", nullptr, Input::kOp1, &pBinaryToBcd},
    {"MULB", nullptr, Input::kOp1, &pMultiply},
    {"DIVB", nullptr, Input::kOp1, &pDivide},
    {"RL", nullptr, Input::kOp1Op2, &pRotateLeft},
    {"RR", nullptr, Input::kOp1Op2, &pRotateRight},
    {"EQ", nullptr, Input::kOp1, &pCompareEqual},
    {"EQ1", nullptr, Input::kOp1, &pCompareEqualIf},
    {"LT", nullptr, Input::kOp1, &pCompareBelow},
    {"GT", nullptr, Input::kOp1, &pCompareAbove},
    {"LE", nullptr, Input::kOp1, &pCompareBelowEqual},
    {"GE", nullptr, Input::kOp1, &pCompareAboveEqual},
    // 83-96: mechanisms, constants, DEBUG, sequences
    {"BEX", nullptr, Input::kNothing, &pStepBegin},
    {"EX", nullptr, Input::kNothing, &pStepExit},
    {"EX0", nullptr, Input::kNothing, &pStepWait0},
    {"EX1", nullptr, Input::kNothing, &pStepWait1},
    {"MECH_BEGIN", nullptr, Input::kOp1, &pMechBegin},
    {"MECH_END", nullptr, Input::kNothing, &pMechEnd},
    {"MECH_INIT", nullptr, Input::kOp1, &pMechInit},
    {"TIM", nullptr, Input::kOp1Op2, &pStepTime},
    {"EQUI", nullptr, Input::kOp1Op2, &pDeclareConstant},
    {"DEBUG", nullptr, Input::kOp1, &pDebug},
    {"TEX0", nullptr, Input::kOp1Op4, &pWaitTimeout0},
    {"TEX1", nullptr, Input::kOp1Op4, &pWaitTimeout1},
    {"SEKV", nullptr, Input::kOp1Op4, &pSequence},
    {"SEKV_END", nullptr, Input::kNothing, &pSequenceEnd},
    // 97-118: regulators, analog, spindle/axis switching, inputs
    {"REGUL_X", nullptr, Input::kOp1, &pForAxis<pRegulatorSet, Axis::kX>},
    {"REGUL_Y", nullptr, Input::kOp1, &pForAxis<pRegulatorSet, Axis::kY>},
    {"REGUL_Z", nullptr, Input::kOp1, &pForAxis<pRegulatorSet, Axis::kZ>},
    {"REGUL_4", nullptr, Input::kOp1, &pForAxis<pRegulatorSet, Axis::k4>},
    {"REGUL_5", nullptr, Input::kOp1, &pForAxis<pRegulatorSet, Axis::k5>},
    {"REGUL_6", nullptr, Input::kOp1, &pForAxis<pRegulatorSet, Axis::k6>},
    {"ANALOG", nullptr, Input::kOp1Op2, &pAnalogOutput},
    {"ANALOG_PORT", nullptr, Input::kOp1, &pAnalogPort},
    {"SPI_AX_X", nullptr, Input::kOp1Op4, &pForAxis<pSpindleToAxis, Axis::kX>},
    {"SPI_AX_Y", nullptr, Input::kOp1Op4, &pForAxis<pSpindleToAxis, Axis::kY>},
    {"SPI_AX_Z", nullptr, Input::kOp1Op4, &pForAxis<pSpindleToAxis, Axis::kZ>},
    {"SPI_AX_4", nullptr, Input::kOp1Op4, &pForAxis<pSpindleToAxis, Axis::k4>},
    {"SPI_AX_5", nullptr, Input::kOp1Op4, &pForAxis<pSpindleToAxis, Axis::k5>},
    {"SPI_AX_6", nullptr, Input::kOp1Op4, &pForAxis<pSpindleToAxis, Axis::k6>},
    {"AX_SPI_X", nullptr, Input::kOp1, &pForAxis<pAxisToSpindle, Axis::kX>},
    {"AX_SPI_Y", nullptr, Input::kOp1, &pForAxis<pAxisToSpindle, Axis::kY>},
    {"AX_SPI_Z", nullptr, Input::kOp1, &pForAxis<pAxisToSpindle, Axis::kZ>},
    {"AX_SPI_4", nullptr, Input::kOp1, &pForAxis<pAxisToSpindle, Axis::k4>},
    {"AX_SPI_5", nullptr, Input::kOp1, &pForAxis<pAxisToSpindle, Axis::k5>},
    {"AX_SPI_6", nullptr, Input::kOp1, &pForAxis<pAxisToSpindle, Axis::k6>},
    {"IN_MUX", nullptr, Input::kOp1Op2, &pMuxInputs},
    {"IN_FAST", nullptr, Input::kOp1, &pFastInputs},
    // 119-128: compiler switches, conversions, INV, ABS, MV, RAMP
    {"SYMBOLTAB", nullptr, Input::kNothing, &pSymbolTab},
    {"INTERSTACK", nullptr, Input::kNothing, &pInterStack},
    {"P386", nullptr, Input::kNothing, &pP386},
    {"CPU04", nullptr, Input::kNothing, &pCpu04},
    {"CONDR", nullptr, Input::kOp1, &pWordToLogic},
    {"CONRD", nullptr, Input::kOp1, &pLogicToWord},
    {"INV", nullptr, Input::kOp1, &pNegate},
    {"ABS", nullptr, Input::kOp1, &pAbsolute},
    {"MV", nullptr, Input::kOp1Op3, &pMoveBlock},
    {"RAMP", nullptr, Input::kOp1Op2, &pRamp},
    // 129-158: positions, for X, Y, Z, 4, 5, 6 within each group
    {"POS_INIT_X", nullptr, Input::kNothing, &pForAxis<pPosInit, Axis::kX>},
    {"POS_INIT_Y", nullptr, Input::kNothing, &pForAxis<pPosInit, Axis::kY>},
    {"POS_INIT_Z", nullptr, Input::kNothing, &pForAxis<pPosInit, Axis::kZ>},
    {"POS_INIT_4", nullptr, Input::kNothing, &pForAxis<pPosInit, Axis::k4>},
    {"POS_INIT_5", nullptr, Input::kNothing, &pForAxis<pPosInit, Axis::k5>},
    {"POS_INIT_6", nullptr, Input::kNothing, &pForAxis<pPosInit, Axis::k6>},
    {"POS_RESET_X", nullptr, Input::kNothing, &pForAxis<pPosReset, Axis::kX>},
    {"POS_RESET_Y", nullptr, Input::kNothing, &pForAxis<pPosReset, Axis::kY>},
    {"POS_RESET_Z", nullptr, Input::kNothing, &pForAxis<pPosReset, Axis::kZ>},
    {"POS_RESET_4", nullptr, Input::kNothing, &pForAxis<pPosReset, Axis::k4>},
    {"POS_RESET_5", nullptr, Input::kNothing, &pForAxis<pPosReset, Axis::k5>},
    {"POS_RESET_6", nullptr, Input::kNothing, &pForAxis<pPosReset, Axis::k6>},
    {"POS_MODE_X", nullptr, Input::kOp1Op4, &pForAxis<pPosMode, Axis::kX>},
    {"POS_MODE_Y", nullptr, Input::kOp1Op4, &pForAxis<pPosMode, Axis::kY>},
    {"POS_MODE_Z", nullptr, Input::kOp1Op4, &pForAxis<pPosMode, Axis::kZ>},
    {"POS_MODE_4", nullptr, Input::kOp1Op4, &pForAxis<pPosMode, Axis::k4>},
    {"POS_MODE_5", nullptr, Input::kOp1Op4, &pForAxis<pPosMode, Axis::k5>},
    {"POS_MODE_6", nullptr, Input::kOp1Op4, &pForAxis<pPosMode, Axis::k6>},
    {"POS_CONTROL_X", nullptr, Input::kOp1Op3, &pForAxis<pPosControl, Axis::kX>},
    {"POS_CONTROL_Y", nullptr, Input::kOp1Op3, &pForAxis<pPosControl, Axis::kY>},
    {"POS_CONTROL_Z", nullptr, Input::kOp1Op3, &pForAxis<pPosControl, Axis::kZ>},
    {"POS_CONTROL_4", nullptr, Input::kOp1Op3, &pForAxis<pPosControl, Axis::k4>},
    {"POS_CONTROL_5", nullptr, Input::kOp1Op3, &pForAxis<pPosControl, Axis::k5>},
    {"POS_CONTROL_6", nullptr, Input::kOp1Op3, &pForAxis<pPosControl, Axis::k6>},
    {"POS_PREPROG_X", nullptr, Input::kOp1, &pForAxis<pPosPreprog, Axis::kX>},
    {"POS_PREPROG_Y", nullptr, Input::kOp1, &pForAxis<pPosPreprog, Axis::kY>},
    {"POS_PREPROG_Z", nullptr, Input::kOp1, &pForAxis<pPosPreprog, Axis::kZ>},
    {"POS_PREPROG_4", nullptr, Input::kOp1, &pForAxis<pPosPreprog, Axis::k4>},
    {"POS_PREPROG_5", nullptr, Input::kOp1, &pForAxis<pPosPreprog, Axis::k5>},
    {"POS_PREPROG_6", nullptr, Input::kOp1, &pForAxis<pPosPreprog, Axis::k6>},
    // 159-164
    {"DEB_XCHG", nullptr, Input::kNothing, &pDebuggerChange},
    {"CHECK", nullptr, Input::kNothing, &pCheck},
    {"SPI_FILTER", nullptr, Input::kOp1Op3, &pSpindleFilter},
    {"MFL", nullptr, Input::kRawLine, &pPackFlags},
    {"LIB", nullptr, Input::kRawLine, &pLib},
    {"VERINSTRU", nullptr, Input::kWorkLine, &pVersions},
};
// clang-format on

// Only with the DUAL target, after the table above.
// clang-format off
constexpr Statement kDualStatementRows[] = {
    {"PROC_BEGIN", nullptr, Input::kOp1, &pProcBegin},
    {"PROC_END", nullptr, Input::kOp1, &pProcEnd},
    {"PROC_CALL", nullptr, Input::kOp1, &pProcCall},
};
// clang-format on

}  // namespace

// The row arrays are local to this file and reach other code through these spans. They have static
// storage, so pointers to rows, as StatementIndex keeps them, stay valid for the whole run.
const std::span<const Statement> kStatements = kStatementRows;
// Kept as a separate table so that the procedure statements are found only where the caller
// consults it; none of the three names occurs in kStatements.
const std::span<const Statement> kDualStatements = kDualStatementRows;

// Builds a hash table with open addressing, in which a collision moves on to the next slot. A row
// can bring two names, so four slots per row keep half of them free: the 165 main rows ask for 660
// and get 1024, the three DUAL rows ask for 12 and get 16. The index stores pointers to the rows,
// so the table must outlive it.
StatementIndex::StatementIndex(std::span<const Statement> table) {
  // At most half full, so a probe always ends at an empty slot.
  std::size_t size = 16;
  while (size < 4 * table.size()) size *= 2;
  // Every slot has to start with a null row, the mark by which Insert finds room and Find ends its
  // search.
  slots_.resize(size);
  // Works only because the size is a power of two: with 1024 slots the mask is 1023, and an AND
  // with it does the work of a remainder.
  mask_ = size - 1;
  // The rows go in from top to bottom. Together with Insert, which keeps the first entry of a
  // name, this preserves the rule that the first match wins.
  for (const Statement& s : table) {
    Insert(s.name, &s);
    // The alias leads to the same row as the name, so START and DATA_END run one handler with the
    // same input. Most rows have no alias, and the null pointer must not reach Insert, where it
    // would become a string_view.
    if (s.alias != nullptr) Insert(s.alias, &s);
  }
}

// Returns the row whose name or alias equals the mnemonic, or null when the index has none, which
// the caller must expect. The comparison is exact and case matters, so the mnemonic has to arrive
// in the table's upper-case spelling.
const Statement* StatementIndex::Find(std::string_view mnemonic) const {
  // Begins at the slot the hash selects and wraps from the last slot to the first. The loop has no
  // end condition of its own; it relies on the free slots that the constructor leaves.
  for (std::size_t i = Hash(mnemonic) & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    // An empty slot proves that the name is absent, since Insert would have used it. This holds
    // because entries are not removed; a removal that emptied a slot would cut off the names
    // stored behind it.
    if (slot.row == nullptr) return nullptr;
    // The name itself must be compared, as different names can share a hash slot or be pushed into
    // a neighbouring one.
    if (slot.name == mnemonic) return slot.row;
  }
}

// Insert and Find must both start from this value, otherwise a stored name would be looked for in
// the wrong place. The full hash is returned and the callers cut it down with mask_.
std::size_t StatementIndex::Hash(std::string_view name) {
  // The unsigned 32-bit type matters: the multiplication is meant to overflow and wraps in a
  // defined way.
  std::uint32_t h = 2166136261u;  // FNV-1a
  // Reading the characters as unsigned char gives bytes above 127 the same hash whether plain char
  // is signed or not.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// Follows the same path as Find: it starts at the hash slot and steps forward until it meets a
// free slot or the name itself. Changing the step in one of the two functions alone would make
// stored names unreachable.
void StatementIndex::Insert(std::string_view name, const Statement* row) {
  for (std::size_t i = Hash(name) & mask_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.row == nullptr) {
      slot = {name, row};
      return;
    }
    // The name is already present from an earlier row, so the later one is ignored. Overwriting it
    // here would turn the order of the table around.
    if (slot.name == name) return;
  }
}

// Hands a handler just the parts of the current line that its row asks for. The line must already
// be split into g.Op1 to g.Op4, g.RawLine and g.WorkLine. The results are placed in o, and g is
// only read.
void pRouteOperands(const Statement& s, Operands& o) {
  // All five fields are emptied first, so that a reused Operands does not carry text of the
  // previous statement into a field this row leaves out.
  o.Line.clear();
  o.Op1.clear();
  o.Op2.clear();
  o.Op3.clear();
  o.Op4.clear();
  // The operand cases run from the largest set down and fall through, each adding its own operand.
  // For MV, a kOp1Op3 row, Op3, Op2 and Op1 are copied and Op4 stays empty. The order of the cases
  // is therefore part of the logic.
  switch (s.input) {
    // Used by the rows of MFL and LIB, which take RawLine where the other whole-line statements
    // take WorkLine.
    case Input::kRawLine:
      o.Line = g.RawLine;
      break;
    // For statements that take their list from the line themselves. DFM, for instance, can name
    // eight fields, more than the four operand fields could hold.
    case Input::kWorkLine:
      o.Line = g.WorkLine;
      break;
    case Input::kOp1Op4:
      o.Op4 = g.Op4;
      [[fallthrough]];
    case Input::kOp1Op3:
      o.Op3 = g.Op3;
      [[fallthrough]];
    case Input::kOp1Op2:
      o.Op2 = g.Op2;
      [[fallthrough]];
    case Input::kOp1:
      o.Op1 = g.Op1;
      break;
    // The handler receives five empty fields, even if the source line carried operands.
    case Input::kNothing:
      break;
  }
}

}  // namespace kalora
