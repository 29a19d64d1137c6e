// KALORA, the PIS compiler: one source program in, one assembler source
// (name.ASM) and one check listing (name.LS1) out.
//
// The driver reads a source line, prepares and splits it (lines.cc), looks
// its mnemonic up in the statement table (dispatch.cc) and runs the row's
// handler, which writes the statement's lines through the Emitter it is
// given and reports problems through errors.cc; then the line is listed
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
#include "dos/dos_text.h"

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

enum class Err : std::uint8_t;

// The assembler text of one statement. The driver makes one for each line
// and hands it to the line's handler; every line the handler writes goes
// through it, straight into the assembler file, in the order of the file.
// A template reads like the lines it writes: one call per line, and an empty
// line is a call of its own.
class Emitter {
 public:
  explicit Emitter(dos::TextWriter& out) : out_(out) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // One line from its pieces and CR LF (the system's pPrintLine, its
  // Writeln): out.Line("MOV BYTE PTR ", y, ",CL").
  template <class... Pieces>
  void Line(const Pieces&... pieces) {
    (Put(pieces), ...);
    EndLine();
  }
  void EmptyLine() { EndLine(); }
  // A block of whole lines, each ending in CR LF (a constant template).
  void Lines(std::string_view block) { out_.Write(block); }
  // Part of a line, for lines built piece by piece; EndLine ends it.
  void Put(std::string_view piece) { out_.Write(piece); }
  // A literal's length is known: no strlen on the hot path.
  template <std::size_t N>
  void Put(const char (&literal)[N]) {
    out_.Write(std::string_view(literal, N - 1));
  }
  void Put(char c) { out_.Write(std::string_view(&c, 1)); }
  void EndLine() { out_.Write("\r\n"); }

  // The line record of the current line (the system's pWriteLineMark):
  // ";  ... LINE n", with trace code under DEBUG ON, or the
  // debug-information record under LINE_INFO ON.
  void LineMark();
  // The plain line comment ";  ... LINE n" alone (frame and section starts,
  // which never carry trace code).
  void LineComment();
  // Refuses the line: reports e, and writes its message as a line in place
  // of the statement's code, followed on that line by tail.
  void Refuse(Err e, std::string_view tail = {});

 private:
  dos::TextWriter& out_;
};

using Handler = void (*)(Operands& o, Emitter& out);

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

// Finds a mnemonic in a statement table: first match wins, as in a search
// from the top, but through a hash table since every line asks.
class StatementIndex {
 public:
  explicit StatementIndex(std::span<const Statement> table);
  const Statement* Find(std::string_view mnemonic) const;

 private:
  struct Slot {
    std::string_view name;
    const Statement* row = nullptr;
  };
  static std::size_t Hash(std::string_view name);
  void Insert(std::string_view name, const Statement* row);

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Fills the fields of o that the row names, from the prepared line; the
// others are left empty.
void pRouteOperands(const Statement& s, Operands& o);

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
// The current line's number in decimal, without a string: the line record,
// the step records and the listing ask on every line.
struct LineNumberText {
  LineNumberText();
  operator std::string_view() const { return {digits, size}; }
  char digits[16];
  std::size_t size;
};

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
// errors.cc: the error catalogue and the reports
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

// The message of e, as written in place of a refused line.
std::string_view fErrorText(Err e);

// Reports message with ErrorCode: the console line, the listing line, the count.
void pReportError(std::string_view message);
// The usual way to report: ErrorCode := e's code, pReportError with its
// message. Writes nothing to the assembler file (Emitter::Refuse does).
void pRaiseError(Err e);
// Error 143 and true in units 1..9, for the statements only unit 0 may hold.
bool fDeniedInUnit();

//
// operands.cc: the templates picked by an operand's form
//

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
void pEmitBitTest(Emitter& out, std::string_view operand);
void pEmitBitSet(Emitter& out, std::string_view operand);
void pEmitBitClear(Emitter& out, std::string_view operand);
void pEmitCompare(Emitter& out, std::string operand);
// The lines that leave the form to the assembler, by the size symbol _?x of
// the operand: byteLines when it is 1, else wordLines (each a block of whole
// lines, CR LF after every one). With undefinedLines, the symbol may be
// missing (a constant, a name no data statement declares) and
// undefinedLines stand for that case; without, the operand is always declared.
void pEmitBySize(Emitter& out, std::string_view x, std::string_view byteLines,
                 std::string_view wordLines, std::string_view undefinedLines = {});
// "NOT (MASK ?A OR MASK ?B ...)" of a list "A AND B ..."; a word other than
// AND between the names is error 111 (reported; *refused tells the caller,
// which may write the message) and ends the list.
std::string pBuildMaskList(std::string_view text, bool* refused);
void pSplitCommas(std::string_view text);
std::string pLowerCase(std::string_view text);
std::string pUpCase(std::string_view text);

//
// frame.cc: the assembler output frame (DATA, START/DATA_END, STOP, unit forms)
//

// Which variants declare a predefined cell.
enum class Only : std::uint8_t { kAlways, kCpu486, kDual };

enum class Decl : std::uint8_t {
  kRecord,  // a record byte of eight named bits (the DFM expansion)
  kByte,    // name DB ?, _?name = 1
  kWord,    // name DW ?, _?name = 2
  kLine,    // the text as it stands
};

struct Predefined {
  Decl decl;
  const char* name;                 // record or variable name, or the line
  std::array<const char*, 8> bits;  // record bits, bit 0 first; "-" = dummy field
  Only only;
};

// The controller's interface cells of unit 0's data segment, in the order
// the header declares them (the simulator lays its memory out by them).
extern const std::span<const Predefined> kPredefined;

// The statements; each picks the unit 0 form or the unit form.
void pDataStatement(Operands& o, Emitter& out);   // DATA
void pStartStatement(Operands& o, Emitter& out);  // START, DATA_END
void pStopStatement(Operands& o, Emitter& out);   // STOP

void pWriteHeader(Emitter& out);         // DATA, unit 0
void pWriteCodeStart(Emitter& out);      // START/DATA_END, unit 0
void pWriteProgramEnd(Emitter& out);     // STOP; error 143 in units
void pWriteUnitHeader(Emitter& out);     // DATA, units 1..9
void pWriteUnitCodeStart(Emitter& out);  // START/DATA_END, units 1..9
void pWriteUnitMainStart(Emitter& out);  // MODULE_MAIN/PROVOZ_VYSTUP, units 1..9
void pWriteUnitMainEnd(Emitter& out);    // MODULE_MAIN_END/PROVOZ_VYSTUP_END, units 1..9

// label + " SW_VERZS <'" + the 8-byte marker + "','" + program + "',,,,'6.xxx',,,,20H>".
std::string fVersionRecord(std::string_view label, std::string_view program);
// The opening line of CODE5, the segment of the far block.
void pWriteFarSegmentLine(Emitter& out);
// The opening line of the EPROM code segment (also reopened after a far block).
void pWriteMainSegmentLine(Emitter& out);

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

// What every section start resets: the logic accumulator, its stack, the
// condition blocks and the data section.
void pResetSection();
// In units 1..9 the main output phase is the frame's (pWriteUnitMainStart/End).

void pInputStart(Operands& o, Emitter& out);      // VSTUP, MODULE_INPUT
void pInputEnd(Operands& o, Emitter& out);        // VSTUP_END, MODULE_INPUT_END
void pBlockInitStart(Operands& o, Emitter& out);  // PRIPRAVNE_FUNKCE, MODULE_BLOCK_INIT
void pBlockInitEnd(Operands& o, Emitter& out);    // PRIPRAVNE_FUNKCE_END, MODULE_BLOCK_INIT_END
void pBlockDoneStart(Operands& o, Emitter& out);  // ZAVERECNE_FUNKCE, MODULE_BLOCK_DONE
void pBlockDoneEnd(Operands& o, Emitter& out);    // ZAVERECNE_FUNKCE_END, MODULE_BLOCK_DONE_END
void pMainStart(Operands& o, Emitter& out);       // PROVOZ_VYSTUP, MODULE_MAIN
void pMainEnd(Operands& o, Emitter& out);         // PROVOZ_VYSTUP_END, MODULE_MAIN_END
void pInitStart(Operands& o, Emitter& out);       // PIS_INIT, MODULE_INIT
void pInitEnd(Operands& o, Emitter& out);         // PIS_INIT_END, MODULE_INIT_END
void pClearStart(Operands& o, Emitter& out);      // PIS_CLEAR, MODULE_CLEAR
void pClearEnd(Operands& o, Emitter& out);        // PIS_CLEAR_END, MODULE_CLEAR_END
void pHaltStart(Operands& o, Emitter& out);       // PIS_HALT, MODULE_HALT
void pHaltEnd(Operands& o, Emitter& out);         // PIS_HALT_END, MODULE_HALT_END
void pFastStart(Operands& o, Emitter& out);       // PIS_FAST, MODULE_FAST
void pFastEnd(Operands& o, Emitter& out);         // PIS_FAST_END, MODULE_FAST_END
void pFarStart(Operands& o, Emitter& out);        // PIS_FAR, MODULE_FAR
void pFarEnd(Operands& o, Emitter& out);          // PIS_FAR_END, MODULE_FAR_END
void pContStart(Operands& o, Emitter& out);       // PIS_CONT, MODULE_CONT
void pContEnd(Operands& o, Emitter& out);         // PIS_CONT_END, MODULE_CONT_END
void pSfastStart(Operands& o, Emitter& out);      // PIS_SFAST
void pSfastEnd(Operands& o, Emitter& out);        // PIS_SFAST_END
void pProcBegin(Operands& o, Emitter& out);       // PROC_BEGIN name (DUAL)
void pProcEnd(Operands& o, Emitter& out);         // PROC_END name (DUAL)
void pProcCall(Operands& o, Emitter& out);        // PROC_CALL name (DUAL)
void pCheck(Operands& o, Emitter& out);           // CHECK

//
// instructions/data.cc: DFM, NULY/CLEAR, DFCOND, CONDBL
//

// Writes what DFM writes for a record named label: line comment, RECORD
// line, aliases, size symbol and variable. bitNames[0] is bit 0; an empty
// name or "-" becomes a dummy field. Consumes RecordTypeNumber and
// DummyFieldNumber; used by DFM and by the predefined records of the header.
void pWriteRecord(Emitter& out, const std::string& label,
                  const std::array<std::string, 8>& bitNames);
void pDeclareRecord(Operands& o, Emitter& out);   // DFM
void pClearData(Operands& o, Emitter& out);       // NULY, CLEAR
void pConditionGroup(Operands& o, Emitter& out);  // DFCOND
void pConditionJump(Operands& o, Emitter& out);   // CONDBL

//
// instructions/logic.cc: LDR, LO, LA, LX, LAEQ/LOEQ, LANEQ/LONEQ, STO, STO1, STO0, FL.., WR..
//

// The logic accumulator saved on the PLC stack and taken back.
void pPushLogic(Emitter& out);
void pPopLogic(Emitter& out);

void pLoadBit(Operands& o, Emitter& out);      // LDR
void pOrBit(Operands& o, Emitter& out);        // LO
void pAndBit(Operands& o, Emitter& out);       // LA
void pXorBit(Operands& o, Emitter& out);       // LX
void pAndEqual(Operands& o, Emitter& out);     // LAEQ, LOEQ
void pAndNotEqual(Operands& o, Emitter& out);  // LANEQ, LONEQ
void pStore(Operands& o, Emitter& out);        // STO
void pStore1(Operands& o, Emitter& out);       // STO1
void pStore0(Operands& o, Emitter& out);       // STO0
void pFlag(Operands& o, Emitter& out);         // FL
void pFlag1(Operands& o, Emitter& out);        // FL1
void pFlag0(Operands& o, Emitter& out);        // FL0
void pWriteBits(Operands& o, Emitter& out);    // WR
void pFlagV2(Operands& o, Emitter& out);       // V2FL
void pFlag1V2(Operands& o, Emitter& out);      // V2FL1
void pFlag0V2(Operands& o, Emitter& out);      // V2FL0
void pWriteBitsV2(Operands& o, Emitter& out);  // V2WR

//
// instructions/jumps.cc: JUM, JL0, JL1, INP
//

void pJump(Operands& o, Emitter& out);     // JUM
void pJumpIf0(Operands& o, Emitter& out);  // JL0
void pJumpIf1(Operands& o, Emitter& out);  // JL1
void pInput(Operands& o, Emitter& out);    // INP

//
// instructions/timers.cc: DFTMx, NLCNTM, TM, CU, CUBCD, CD, the macro block
//

// The timer and counter macros and the include line of the target's
// run-time definitions; written once where the code part of a file begins.
void pWriteCounterMacros(Emitter& out);
void pTimeBase01(Operands& o, Emitter& out);   // DFTM01
void pTimeBase1(Operands& o, Emitter& out);    // DFTM1
void pTimeBase10(Operands& o, Emitter& out);   // DFTM10
void pTimeBase100(Operands& o, Emitter& out);  // DFTM100
void pResetTimers(Operands& o, Emitter& out);  // NLCNTM
void pTimer(Operands& o, Emitter& out);        // TM
void pCountUp(Operands& o, Emitter& out);      // CU
void pCountUpBcd(Operands& o, Emitter& out);   // CUBCD
void pCountDown(Operands& o, Emitter& out);    // CD

//
// instructions/arith.cc: word accumulator, BCD, comparisons, CA, SA, MV, OUTP, DS, EQUI
//

// The 16-bit load of x into CL/CX: a byte or a word by its size symbol _?x,
// a word when there is none (a constant).
void pLoadBySize(Emitter& out, std::string_view x);

void pLoadWord(Operands& o, Emitter& out);           // NSA, LOD
void pAdd(Operands& o, Emitter& out);                // AD
void pSubtract(Operands& o, Emitter& out);           // SU
void pIncrement(Operands& o, Emitter& out);          // INR
void pDecrement(Operands& o, Emitter& out);          // DCR
void pNegate(Operands& o, Emitter& out);             // INV
void pAbsolute(Operands& o, Emitter& out);           // ABS
void pRotateLeft(Operands& o, Emitter& out);         // RL
void pRotateRight(Operands& o, Emitter& out);        // RR
void pMultiply(Operands& o, Emitter& out);           // MULB
void pDivide(Operands& o, Emitter& out);             // DIVB
void pIncrementBcd(Operands& o, Emitter& out);       // INRBCD
void pBcdToBinary(Operands& o, Emitter& out);        // BIN
void pBinaryToBcd(Operands& o, Emitter& out);        // BCD
void pCompareEqual(Operands& o, Emitter& out);       // EQ
void pCompareEqualIf(Operands& o, Emitter& out);     // EQ1
void pCompareBelow(Operands& o, Emitter& out);       // LT
void pCompareAbove(Operands& o, Emitter& out);       // GT
void pCompareBelowEqual(Operands& o, Emitter& out);  // LE
void pCompareAboveEqual(Operands& o, Emitter& out);  // GE
void pComplement(Operands& o, Emitter& out);         // CA
void pStoreAddress(Operands& o, Emitter& out);       // SA
void pMoveBlock(Operands& o, Emitter& out);          // MV
void pOutputPort(Operands& o, Emitter& out);         // OUTP
void pDeclareSize(Operands& o, Emitter& out);        // DS
void pDeclareConstant(Operands& o, Emitter& out);    // EQUI

//
// instructions/mechanisms.cc: MECH_.., steps, TIM, TEX0/TEX1, SEKV, DEBUG
//

void pMechBegin(Operands& o, Emitter& out);     // MECH_BEGIN
void pMechEnd(Operands& o, Emitter& out);       // MECH_END
void pMechInit(Operands& o, Emitter& out);      // MECH_INIT
void pStepBegin(Operands& o, Emitter& out);     // BEX
void pStepExit(Operands& o, Emitter& out);      // EX
void pStepWait0(Operands& o, Emitter& out);     // EX0
void pStepWait1(Operands& o, Emitter& out);     // EX1
void pStepTime(Operands& o, Emitter& out);      // TIM
void pWaitTimeout0(Operands& o, Emitter& out);  // TEX0
void pWaitTimeout1(Operands& o, Emitter& out);  // TEX1
void pSequence(Operands& o, Emitter& out);      // SEKV
void pSequenceEnd(Operands& o, Emitter& out);   // SEKV_END
void pDebug(Operands& o, Emitter& out);         // DEBUG

//
// instructions/axes.cc: SPI_AX_x, AX_SPI_x, SPI_FILTER, RAMP
//

// The six drives, in the order of their statement rows.
enum class Axis : std::uint8_t { kX, kY, kZ, k4, k5, k6 };
// The drive's suffix in statement and run-time names: X, Y, Z, 4, 5 or 6.
char fAxisLetter(Axis a);

// A statement that exists once per drive has a row per drive; the row's
// handler is this instance, which hands its drive to the group's generator.
template <void (*Generate)(Operands&, Emitter&, Axis), Axis A>
void pForAxis(Operands& o, Emitter& out) {
  Generate(o, out, A);
}

void pSpindleToAxis(Operands& o, Emitter& out, Axis a);
void pAxisToSpindle(Operands& o, Emitter& out, Axis a);
void pSpindleFilter(Operands& o, Emitter& out);
void pRamp(Operands& o, Emitter& out);

//
// instructions/positions.cc: POS_.., REGUL_x, ANALOG.., IN_MUX, IN_FAST, CONDR, CONRD,
// DEB_XCHG, MFL, VERINSTRU
//

void pPosInit(Operands& o, Emitter& out, Axis a);
void pPosReset(Operands& o, Emitter& out, Axis a);
void pPosMode(Operands& o, Emitter& out, Axis a);
void pPosControl(Operands& o, Emitter& out, Axis a);
void pPosPreprog(Operands& o, Emitter& out, Axis a);
void pRegulatorSet(Operands& o, Emitter& out, Axis a);
void pAnalogOutput(Operands& o, Emitter& out);
void pAnalogPort(Operands& o, Emitter& out);
void pMuxInputs(Operands& o, Emitter& out);
void pFastInputs(Operands& o, Emitter& out);
void pWordToLogic(Operands& o, Emitter& out);
void pLogicToWord(Operands& o, Emitter& out);
void pDebuggerChange(Operands& o, Emitter& out);
void pPackFlags(Operands& o, Emitter& out);
void pVersions(Operands& o, Emitter& out);

}  // namespace kalora
