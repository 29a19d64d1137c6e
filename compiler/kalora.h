// KALORA, the PIS compiler: one source program in, one assembler source
// (name.ASM) and one check listing (name.LS1) out.
//
// The driver reads a source line, prepares and splits it (lines.cc), looks
// its mnemonic up in the statement table (dispatch.cc) and runs the row's
// handler, which appends assembler text through the writers below and
// reports problems through diagnostics.cc; then the line is listed
// (listing.cc). At the clean end the collected declarations are merged into
// the DATAROZ segment. All state is in `g` (state.h).
//
// This header is the map of the compiler: one banner per source file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/state.h"

namespace kalora {

//
// dispatch.cc: the statement table
//

// What a row hands to its handler. The driver fills only the fields the row
// names; the others are empty. Handlers may change their copies freely.
enum class Input : std::uint8_t {
  kNothing,
  kOp1,
  kOp1Op2,
  kOp1Op3,
  kOp1Op4,
  kWorkLine,  // Line = WorkLine
  kRawLine,   // Line = RawLine
};

struct Operands {
  std::string Line;  // the whole line, for kWorkLine and kRawLine rows
  std::string Op1, Op2, Op3, Op4;
};

using Handler = void (*)(Operands& o);

// One row: a mnemonic, an optional second name that means the same, what the
// handler receives, and the handler. A row without a handler passes its line
// through to the assembler file unchanged (listed with marker C).
struct Statement {
  const char* name;
  const char* alias;
  Input input;
  Handler handler;
};

// Searched top to bottom; the first row whose name or alias equals the
// mnemonic runs.
extern const std::span<const Statement> kStatements;
// Searched after kStatements, only with the DUAL target.
extern const std::span<const Statement> kDualStatements;

//
// driver.cc: command line, files, main loop, end of run
//

// The whole program: params are the command-line parameters without the
// program name. Returns the exit code (0 success, 1 any error).
int KaloraRun(const std::vector<std::string>& params);
// The same with other statement tables (tests).
int KaloraRun(const std::vector<std::string>& params, std::span<const Statement> statements,
              std::span<const Statement> dualStatements);
int KaloraMain(int argc, char** argv);

// Copies the collected declarations into the DATAROZ segment of the
// assembler file; false after the structure error (files then cleaned up).
// Called by the end of run.
bool pMergeDataSection(dos::TextReader& asmIn, dos::TextReader& dataIn, dos::TextWriter& merge,
                       dos::TextWriter* shared);

// "Chyba MS Dos: " + code + " - " + text, after an empty line.
void pReportDosError(int code);

//
// warnings.cc: warnings on standard error (never errors, never in an output)
//

// Before the first line: the source name as written, the tables for "did
// you mean", and whether KORVET_WARNINGS silences them.
void pWarnStart(const std::vector<std::string>& params, std::span<const Statement> statements,
                std::span<const Statement> dualStatements);
// A line with a mnemonic, before its handler (s is its row, or null when the
// word is no statement), and after the handler ran.
void pWarnBeforeStatement(const Statement* s);
void pWarnAfterStatement();
// A line without a mnemonic (comment, label, empty).
void pWarnNoStatement();
// Every record declared (the frame's and DFM's): its bit names.
void pNoteRecordBits(const std::string& record, const std::array<std::string, 8>& names);
// After the last line, before the end of run: what was left open or missing.
void pWarnAtEnd();

//
// lines.cc: source lines and the assembler writers
//

// Reads the next source line into RawLine (cut at MAX_LINE) and counts it.
bool ReadSourceLine();
void pUpcaseOutsideQuotes(std::string& text);
void pBlankTabs(std::string& text);
void pRemoveBlanks(std::string& text);
// Splits text into up to maxFields (1..4) word fields, the rest, a leading
// label (with its colon) and the comment. Returns 1 for a maxFields out of
// range (all outputs empty), else 0. Outputs must not alias text.
int fSplitLine(std::string_view text, int maxFields, std::string& field1, std::string& field2,
               std::string& field3, std::string& field4, std::string& rest, std::string& label,
               std::string& comment);
// A character the splitter takes into a field (letters, digits, @ ? + . - ( ) [ ] ' $ _).
bool fIsWordChar(char c);
// Prepares the line just read: ListedLine, WorkLine, Mnemonic, Label,
// Op1..Op4, ExtraOperands, Comment.
void pPrepareLine();
// Removes the label found by pPrepareLine from the front of WorkLine.
void pRemoveLabel();
std::string fLineNumberText();

// The assembler file. Every line of it goes through these.
void pPrint(std::string_view text);      // as it stands, no line end added
void pPrintLine(std::string_view text);  // text and CR LF
void pWritePending();                    // PendingText and CR LF
// The line record of the current line: ";  ... LINE n", trace code or a
// debug-information record. Empties PendingText before and after.
void pWriteLineMark();
// The plain line comment ";  ... LINE n" alone, for the frame and the
// section starts, which never carry trace code. PendingText is not touched.
void pWriteLineComment();

// The data collection file (merged into DATAROZ) and the unit link file.
void pPrintData(std::string_view text);  // no line end added
void pPrintLink(std::string_view text);  // no line end added

//
// listing.cc: the check listing
//

inline constexpr std::string_view kMarkC = " C    ";
inline constexpr std::string_view kMarkD = " D    ";
inline constexpr std::string_view kMarkNone = "      ";

void pWriteListingHead();
void WriteListingLine(std::string_view marker);
void pListText(std::string_view text);  // a line of its own (error lines)

//
// diagnostics.cc: operands, the logic stack and errors
//

// Every error message of the compiler, one row each. ORDER ERRORS: the
// enum and kErrors go together.
enum class Err : std::uint8_t {
  kLdrMissing,
  kLaeqMissing,
  kLaneqMissing,
  kFlListMissing,
  kFlListTooMany,
  kFl1ListMissing,
  kFl0ListMissing,
  kFl1ListTooMany,
  kFl0ListTooMany,
  kWrListMissing,
  kWrListTooMany,
  kVerinstruTooMany,
  kStack,
  kDfmCount,
  kStackUnbalanced,
  kClearMissing,
  kDfcondMissing,
  kCondblMissing,
  kDftm1Missing,
  kDftm01Missing,
  kDftm10Missing,
  kDftm100Missing,
  kStoMissing,
  kStoConversion,
  kSto1Missing,
  kSto1Conversion,
  kSto0Missing,
  kSto0Conversion,
  kFlMissing,
  kFlConstant,
  kFl1Missing,
  kFl1Constant,
  kFl0Missing,
  kFl0Constant,
  kFl1Compound,
  kFl0Compound,
  kWrMissing,
  kMaskList,
  kInpMissing,
  kTex0Missing,
  kTex0Conversion,
  kTex1Missing,
  kTex1Conversion,
  kJumMissing,
  kJl0Missing,
  kJl1Missing,
  kNsaLodMissing,
  kTmMissing,
  kTmConversion,
  kOutpMissing,
  kDsMissing,
  kSaMissing,
  kEquiMissing,
  kAdMissing,
  kSuMissing,
  kEqMissing,
  kEq1Missing,
  kLtMissing,
  kGtMissing,
  kLeMissing,
  kGeMissing,
  kRlMissing,
  kRrMissing,
  kRotationCount,
  kMulbMissing,
  kMulbConversion,
  kDivbMissing,
  kDivbConversion,
  kCuMissing,
  kCubcdMissing,
  kCdMissing,
  kProcBeginMissing,
  kProcEndMissing,
  kProcCallMissing,
  kMechBeginMissing,
  kMechInitMissing,
  kTimMissing,
  kTimConversion,
  kSekvMissing,
  kSekvTooLong,
  kRegulMissing,
  kAnalogPortMissing,
  kInFastMissing,
  kInMuxMissing,
  kMvMissing,
  kRampMissing,
  kPosModeMissing,
  kPosModeCpu02,
  kCpu02,
  kNotAllowed,
  kPosControlMissing,
  kPosPreprogMissing,
  kDataUnitMissing,
  kDeniedInUnit,
  kFarNotClosed,
  kEdgeCellsFull,
  kCount
};

struct ErrorEntry {
  Err id;  // its own index, checked at compile time
  std::uint8_t code;
  const char* text;  // begins with three blanks, exactly as shown to the user
};

extern const ErrorEntry kErrors[static_cast<int>(Err::kCount)];

// The message of the structure error of the merge (not counted).
inline constexpr std::string_view kStructureErrorText = "   VADNA STRUKTURA PLC PROGRAMU";

// Reports the message in PendingText with ErrorCode: console, listing, count.
void pReportError();
// The usual way to report: PendingText := the message, ErrorCode := its
// code, pReportError. PendingText still holds the message afterwards, for
// the handlers that write it in place of their code.
void pRaiseError(Err e);
// pRaiseError, then the message written to the assembler file as a line in
// place of the statement's code: how most handlers refuse a line.
void pWriteError(Err e);

// Operand kinds of pOperandPrefix.
enum OperandKind : int {
  kKindNone = 0,
  kKindByte = 1,   // BYTE.
  kKindWord = 2,   // WORD.
  kKindHigh = 3,   // HIGH.
  kKindConst = 4,  // CNST.
  kKindDword = 5,  // DWRD.
};

int pOperandPrefix(std::string& operand);
void pEmitBitTest(std::string_view operand);
void pEmitBitSet(std::string_view operand);
void pEmitBitClear(std::string_view operand);
void pEmitCompare(std::string operand);
// Appends to t the lines that leave the form to the assembler, by the size
// symbol _?x of the operand: byteLines when it is 1, else wordLines (each a
// block of whole lines, CR LF after every one). With undefinedLines, the
// symbol may be missing (a constant, a name no data statement declares) and
// undefinedLines stand for that case; without, the operand is always declared.
void pEmitBySize(std::string& t, std::string_view x, std::string_view byteLines,
                 std::string_view wordLines, std::string_view undefinedLines = {});
void pPushLogic();
void pPopLogic();
std::string pBuildMaskList(std::string_view text);
void pSplitCommas(std::string_view text);
std::string pLowerCase(std::string_view text);
std::string pUpCase(std::string_view text);
bool fDeniedInUnit();

//
// frame.cc: the assembler output frame (DATA, START/DATA_END, STOP, unit forms)
//

// The statements; each picks the unit 0 form or the unit form.
void pDataStatement(Operands& o);   // DATA
void pStartStatement(Operands& o);  // START, DATA_END
void pStopStatement(Operands& o);   // STOP

void pWriteHeader();         // DATA, unit 0
void pWriteCodeStart();      // START/DATA_END, unit 0
void pWriteProgramEnd();     // STOP; error 143 in units
void pWriteUnitHeader();     // DATA, units 1..9
void pWriteUnitCodeStart();  // START/DATA_END, units 1..9
void pWriteUnitMainStart();  // MODULE_MAIN/PROVOZ_VYSTUP, units 1..9
void pWriteUnitMainEnd();    // MODULE_MAIN_END/PROVOZ_VYSTUP_END, units 1..9

// label + " SW_VERZS <'" + the 8-byte marker + "','" + program + "',,,,'6.xxx',,,,20H>".
std::string fVersionRecord(std::string_view label, std::string_view program);
// The opening line of CODE5, the segment of the far block.
std::string fFarSegmentLine();
// The opening line of the EPROM code segment (also reopened after a far block).
std::string fMainSegmentLine();

// ES to the main data segment, and to the PLC data segment (DUAL).
inline constexpr std::string_view kSelectData1 =
    "MOV AX,SelSupD1_SH\r\n"
    "MOV ES,AX\r\n";
inline constexpr std::string_view kSelectDataPlc =
    "MOV AX,SelSupDPLC_SH\r\n"
    "MOV ES,AX\r\n";
// Unit 0 enters the chain of units at unit 03 (DUAL).
inline constexpr std::string_view kEnterUnitChain = "JMPF <CODE_UNIT03:PIS_UNIT03>,SelSupE003_SH";

//
// sections.cc: program sections, PROC_BEGIN/PROC_END/PROC_CALL, CHECK
//

void pInputStart(Operands& o);      // VSTUP, MODULE_INPUT
void pInputEnd(Operands& o);        // VSTUP_END, MODULE_INPUT_END
void pBlockInitStart(Operands& o);  // PRIPRAVNE_FUNKCE, MODULE_BLOCK_INIT
void pBlockInitEnd(Operands& o);    // PRIPRAVNE_FUNKCE_END, MODULE_BLOCK_INIT_END
void pBlockDoneStart(Operands& o);  // ZAVERECNE_FUNKCE, MODULE_BLOCK_DONE
void pBlockDoneEnd(Operands& o);    // ZAVERECNE_FUNKCE_END, MODULE_BLOCK_DONE_END
void pMainStart(Operands& o);       // PROVOZ_VYSTUP, MODULE_MAIN (units: pWriteUnitMainStart)
void pMainEnd(Operands& o);         // PROVOZ_VYSTUP_END, MODULE_MAIN_END (units: pWriteUnitMainEnd)
void pInitStart(Operands& o);       // PIS_INIT, MODULE_INIT
void pInitEnd(Operands& o);         // PIS_INIT_END, MODULE_INIT_END
void pClearStart(Operands& o);      // PIS_CLEAR, MODULE_CLEAR
void pClearEnd(Operands& o);        // PIS_CLEAR_END, MODULE_CLEAR_END
void pHaltStart(Operands& o);       // PIS_HALT, MODULE_HALT
void pHaltEnd(Operands& o);         // PIS_HALT_END, MODULE_HALT_END
void pFastStart(Operands& o);       // PIS_FAST, MODULE_FAST
void pFastEnd(Operands& o);         // PIS_FAST_END, MODULE_FAST_END
void pFarStart(Operands& o);        // PIS_FAR, MODULE_FAR
void pFarEnd(Operands& o);          // PIS_FAR_END, MODULE_FAR_END
void pContStart(Operands& o);       // PIS_CONT, MODULE_CONT
void pContEnd(Operands& o);         // PIS_CONT_END, MODULE_CONT_END
void pSfastStart(Operands& o);      // PIS_SFAST
void pSfastEnd(Operands& o);        // PIS_SFAST_END
void pProcBegin(Operands& o);       // PROC_BEGIN name (DUAL)
void pProcEnd(Operands& o);         // PROC_END name (DUAL)
void pProcCall(Operands& o);        // PROC_CALL name (DUAL)
void pCheck(Operands& o);           // CHECK

//
// instructions/data.cc: DFM, NULY/CLEAR, DFCOND, CONDBL
//

// Writes what DFM writes for a record named label: line comment, RECORD
// line, aliases, size symbol and variable. bitNames[0] is bit 0; an empty
// name or "-" becomes a dummy field. Consumes RecordTypeNumber and
// DummyFieldNumber; used by DFM and by the predefined records of the header.
void pWriteRecord(const std::string& label, const std::array<std::string, 8>& bitNames);
void pDeclareRecord(Operands& o);   // DFM
void pClearData(Operands& o);       // NULY, CLEAR
void pConditionGroup(Operands& o);  // DFCOND
void pConditionJump(Operands& o);   // CONDBL

//
// instructions/logic.cc: LDR, LO, LA, LX, LAEQ/LOEQ, LANEQ/LONEQ, STO, STO1, STO0, FL.., WR..
//

void pLoadBit(Operands& o);      // LDR
void pOrBit(Operands& o);        // LO
void pAndBit(Operands& o);       // LA
void pXorBit(Operands& o);       // LX
void pAndEqual(Operands& o);     // LAEQ, LOEQ
void pAndNotEqual(Operands& o);  // LANEQ, LONEQ
void pStore(Operands& o);        // STO
void pStore1(Operands& o);       // STO1
void pStore0(Operands& o);       // STO0
void pFlag(Operands& o);         // FL
void pFlag1(Operands& o);        // FL1
void pFlag0(Operands& o);        // FL0
void pWriteBits(Operands& o);    // WR
void pFlagV2(Operands& o);       // V2FL
void pFlag1V2(Operands& o);      // V2FL1
void pFlag0V2(Operands& o);      // V2FL0
void pWriteBitsV2(Operands& o);  // V2WR

//
// instructions/jumps.cc: JUM, JL0, JL1, INP
//

void pJump(Operands& o);     // JUM
void pJumpIf0(Operands& o);  // JL0
void pJumpIf1(Operands& o);  // JL1
void pInput(Operands& o);    // INP

//
// instructions/timers.cc: DFTMx, NLCNTM, TM, CU, CUBCD, CD, the macro block
//

// The timer and counter macros and the include line of the target's
// run-time definitions; written once where the code part of a file begins.
void pWriteCounterMacros();
void pTimeBase01(Operands& o);   // DFTM01
void pTimeBase1(Operands& o);    // DFTM1
void pTimeBase10(Operands& o);   // DFTM10
void pTimeBase100(Operands& o);  // DFTM100
void pResetTimers(Operands& o);  // NLCNTM
void pTimer(Operands& o);        // TM
void pCountUp(Operands& o);      // CU
void pCountUpBcd(Operands& o);   // CUBCD
void pCountDown(Operands& o);    // CD

//
// instructions/arith.cc: word accumulator, BCD, comparisons, CA, SA, MV, OUTP, DS, EQUI
//

// The 16-bit load of x into CL/CX: a byte or a word by its size symbol _?x,
// a word when there is none (a constant).
std::string fLoadBySize(const std::string& x);

void pLoadWord(Operands& o);           // NSA, LOD
void pAdd(Operands& o);                // AD
void pSubtract(Operands& o);           // SU
void pIncrement(Operands& o);          // INR
void pDecrement(Operands& o);          // DCR
void pNegate(Operands& o);             // INV
void pAbsolute(Operands& o);           // ABS
void pRotateLeft(Operands& o);         // RL
void pRotateRight(Operands& o);        // RR
void pMultiply(Operands& o);           // MULB
void pDivide(Operands& o);             // DIVB
void pIncrementBcd(Operands& o);       // INRBCD
void pBcdToBinary(Operands& o);        // BIN
void pBinaryToBcd(Operands& o);        // BCD
void pCompareEqual(Operands& o);       // EQ
void pCompareEqualIf(Operands& o);     // EQ1
void pCompareBelow(Operands& o);       // LT
void pCompareAbove(Operands& o);       // GT
void pCompareBelowEqual(Operands& o);  // LE
void pCompareAboveEqual(Operands& o);  // GE
void pComplement(Operands& o);         // CA
void pStoreAddress(Operands& o);       // SA
void pMoveBlock(Operands& o);          // MV
void pOutputPort(Operands& o);         // OUTP
void pDeclareSize(Operands& o);        // DS
void pDeclareConstant(Operands& o);    // EQUI

//
// instructions/mechanisms.cc: MECH_.., steps, TIM, TEX0/TEX1, SEKV, DEBUG
//

void pMechBegin(Operands& o);     // MECH_BEGIN
void pMechEnd(Operands& o);       // MECH_END
void pMechInit(Operands& o);      // MECH_INIT
void pStepBegin(Operands& o);     // BEX
void pStepExit(Operands& o);      // EX
void pStepWait0(Operands& o);     // EX0
void pStepWait1(Operands& o);     // EX1
void pStepTime(Operands& o);      // TIM
void pWaitTimeout0(Operands& o);  // TEX0
void pWaitTimeout1(Operands& o);  // TEX1
void pSequence(Operands& o);      // SEKV
void pSequenceEnd(Operands& o);   // SEKV_END
void pDebug(Operands& o);         // DEBUG

//
// instructions/axes.cc: SPI_AX_x, AX_SPI_x, SPI_FILTER, RAMP
//

// The six drives, in the order of their statement rows.
enum class Axis : std::uint8_t { kX, kY, kZ, k4, k5, k6 };
// The drive's suffix in statement and run-time names: X, Y, Z, 4, 5 or 6.
char fAxisLetter(Axis a);

// A statement that exists once per drive has a row per drive; the row's
// handler is this instance, which hands its drive to the group's generator.
template <void (*Generate)(Operands&, Axis), Axis A>
void pForAxis(Operands& o) {
  Generate(o, A);
}

void pSpindleToAxis(Operands& o, Axis a);
void pAxisToSpindle(Operands& o, Axis a);
void pSpindleFilter(Operands& o);
void pRamp(Operands& o);

//
// instructions/positions.cc: POS_.., REGUL_x, ANALOG.., IN_MUX, IN_FAST, CONDR, CONRD,
// DEB_XCHG, MFL, VERINSTRU
//

void pPosInit(Operands& o, Axis a);
void pPosReset(Operands& o, Axis a);
void pPosMode(Operands& o, Axis a);
void pPosControl(Operands& o, Axis a);
void pPosPreprog(Operands& o, Axis a);
void pRegulatorSet(Operands& o, Axis a);
void pAnalogOutput(Operands& o);
void pAnalogPort(Operands& o);
void pMuxInputs(Operands& o);
void pFastInputs(Operands& o);
void pWordToLogic(Operands& o);
void pLogicToWord(Operands& o);
void pDebuggerChange(Operands& o);
void pPackFlags(Operands& o);
void pVersions(Operands& o);

}  // namespace kalora
