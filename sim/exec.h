// Inside the executor: the machine the generated code runs on, the decoded
// operations, and what the decoders of each group of statements share.
//
// A statement line is decoded once, at load, into one or more operations
// (Op): a handler and its operands already resolved to addresses, masks and
// constants. Running is `pc = op.fn(machine, op, pc)` in a loop; a handler
// returns the next operation's index, or one of the kPc values that leave
// the section. The handlers of one group of statements live in one file,
// as the compiler's do (exec_data.cc, exec_logic.cc, ...); each file has a
// table of decoders by statement name (the name of the compiler's statement
// row, so aliases such as LOD for NSA come out the same).
//
// The register model is the generated code's: the RLO is bit 6 of AH, the
// word accumulator CL/CX/ECX (BP:CX for double words without P386), DL the
// change flag of the condition blocks. AH is kept exactly as the code leaves
// it (LAHF of the flags), since the status reply carries the whole byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/kalora.h"
#include "sim/program.h"

namespace sim {

struct Op;
struct Machine;
class Decoder;

// Runs one operation; returns the index of the next.
using ExecFn = std::uint32_t (*)(Machine& m, const Op& op, std::uint32_t pc);

inline constexpr std::uint32_t kPcReturn = 0xFFFFFFFFu;  // the section returns to the run-time
inline constexpr std::uint32_t kPcZaver = 0xFFFFFFFEu;  // a block function waits: on to PIS_ZAVER__
inline constexpr std::uint32_t kPcFault = 0xFFFFFFFDu;  // the machine faults (Machine::szFault)
inline constexpr std::uint32_t kPcLeave = 0xFFFFFFF0u;  // from here up: not an operation

// A value the generated code reads or writes: an immediate, or memory of a
// width (1, 2 or 4 bytes).
struct Operand {
  enum Kind : std::uint8_t { kNone, kImm, kMem, kReg };  // kReg: liImm is a Register
  Kind kind = kNone;
  std::uint8_t bSize = 0;  // memory: its width
  std::uint16_t wAddr = 0;
  std::int32_t liImm = 0;
};

// The registers an operand may name (OUTP 86H,CL).
enum Register : std::uint8_t {
  kRegAl,
  kRegAh,
  kRegAx,
  kRegCl,
  kRegCh,
  kRegCx,
  kRegEcx,
  kRegDl,
  kRegDh,
  kRegDx,
  kRegBp
};

// A bit operand: TEST V,MASK ?F on a byte or a word variable.
struct Bit {
  std::uint16_t wAddr = 0;
  std::uint8_t bMask = 0;
  std::uint8_t bWidth = 1;  // 1 or 2: the width of the TEST
  bool lNegated = false;    // a leading "-"
};

inline constexpr std::uint8_t kOpStatement = 1;  // the first operation of a listing line
inline constexpr std::uint8_t kOpTraced = 2;     // that line has trace code (marker D)
inline constexpr std::uint8_t kOpBreak = 4;      // a breakpoint is set on that line

struct Op {
  ExecFn fn = nullptr;
  std::uint32_t liLine = 0;    // the listing line (last writer, current line)
  std::uint16_t wBcdLine = 0;  // the line as packed BCD, for trace and line cells
  std::uint8_t bFlags = 0;     // kOpStatement, kOpTraced
  std::uint8_t bMode = 0;      // the handler's variant (kind, comparison, ...)
  std::uint8_t bMode2 = 0;     // a second variant (the condition of a store, ...)
  std::uint32_t iTarget = 0;   // a jump's operation, a list's first Bit
  std::uint32_t iCount = 0;    // a list's length; a reload value
  std::uint16_t wAddr = 0;     // a cell of the statement (timer, resume word, ...)
  std::uint16_t wAddr2 = 0;    // a second cell (line cell, ...)
  std::uint8_t bMask = 0;      // a mask of the statement
  Bit bit;                     // the bit operand
  Operand a, b, c;             // value operands
};

// The cells of the frame that the section prologues, the run-time and the
// trace code write; -1 where the map (or a LIB program) has not got one.
struct FrameCells {
  std::int32_t BZH00 = -1, BZH01 = -1, BZH08PI = -1, VAZBAPI = -1;
  std::int32_t TIM01 = -1, TIM1 = -1, TIM10 = -1, TIM100 = -1;
  std::int32_t HALT_STATUS = -1, STATUS_PIS = -1, PISPOK = -1, PISPOK_MIN = -1;
  std::int32_t PRIPR_LINE = -1, ZAVER_LINE = -1, USER_SEKV = -1, BZH07 = -1;
  std::uint8_t bBzh00Ready = 0;  // MASK ?ST_RDY + MASK ?PO_POL + MASK ?TOC_ENABLE
  std::uint8_t bBzh01Ready = 0;  // MASK ?INPOS + MASK ?VAZBA + MASK ?BUFINRDY
  std::uint8_t bUserReq = 0;     // MASK ?USER_REQ (in BZH07)
};

// The machine: memory with its last writers, the registers, the PLC stack,
// and the run-time cells the symbol map does not hold.
struct Machine {
  std::array<std::uint8_t, MAX_PROGRAM_MEMORY> abMem{};
  std::array<std::uint32_t, MAX_PROGRAM_MEMORY> aliWriter{};
  std::array<std::uint8_t, MAX_PROGRAM_MEMORY> abPort{};  // port images (OUTP, INP)

  std::uint8_t ah = 0, al = 0;  // AX: the RLO is bit 6 of AH
  std::uint32_t ecx = 0;        // the word accumulator (CL, CX, ECX)
  std::uint16_t bp = 0;         // high word of a double word without P386
  std::uint32_t edx = 0;        // DL: the change flag of DFCOND/CONDBL

  // The software PLC stack: eight words in a ring, COUNT_STACK and the slot
  // POINT_STACK points at (0 = PLC_STACK_END, 7 = PLC_STACK).
  std::array<std::uint16_t, 8> awStack{};
  std::uint8_t bCountStack = 0;
  std::uint8_t bStackSlot = 7;
  std::vector<std::uint16_t> awCpuStack;  // INTERSTACK: PUSH AX / POP AX

  // ?PAMCD, the run-time's memory of the DFCOND groups, and ?PAMCD_SI.
  std::array<std::uint8_t, 0x10000> abPamcd{};
  std::uint16_t wPamcdSi = 0xFFFF;  // offset from ?PAMCD: "just before" is FFFFh

  // The debugger's pending signal change (ZMENA_SCPI), applied by DEB_XCHG.
  bool lChangePending = false;
  std::uint16_t wChangeAddr = 0;
  std::uint8_t bChangeMask = 0;
  bool lChangeSet = false;

  const Bit* aBit = nullptr;  // the bit lists of FL, WR, MFL
  const FrameCells* frame = nullptr;
  const char* szFault = "";  // what a handler returning kPcFault found

  std::uint16_t Cx() const { return static_cast<std::uint16_t>(ecx); }
  void SetCx(std::uint16_t v) { ecx = (ecx & 0xFFFF0000u) | v; }
  void SetCl(std::uint8_t v) { ecx = (ecx & 0xFFFFFF00u) | v; }
  std::uint8_t Dl() const { return static_cast<std::uint8_t>(edx); }
  void SetDl(std::uint8_t v) { edx = (edx & 0xFFFFFF00u) | v; }

  std::uint8_t R8(std::uint16_t a) const { return abMem[a]; }
  std::uint16_t R16(std::uint16_t a) const {
    return static_cast<std::uint16_t>(abMem[a] | abMem[static_cast<std::uint16_t>(a + 1)] << 8);
  }
  std::uint32_t R32(std::uint16_t a) const {
    return R16(a) | static_cast<std::uint32_t>(R16(static_cast<std::uint16_t>(a + 2))) << 16;
  }
  std::uint32_t Rn(std::uint16_t a, std::uint8_t size) const {
    return size == 1 ? R8(a) : size == 2 ? R16(a) : R32(a);
  }
  void W8(std::uint16_t a, std::uint8_t v, std::uint32_t line) {
    abMem[a] = v;
    aliWriter[a] = line;
  }
  void W16(std::uint16_t a, std::uint16_t v, std::uint32_t line) {
    W8(a, static_cast<std::uint8_t>(v), line);
    W8(static_cast<std::uint16_t>(a + 1), static_cast<std::uint8_t>(v >> 8), line);
  }
  void W32(std::uint16_t a, std::uint32_t v, std::uint32_t line) {
    W16(a, static_cast<std::uint16_t>(v), line);
    W16(static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(v >> 16), line);
  }
  // A frame cell, when there is one.
  void WFrame(std::int32_t cell, std::uint32_t v, std::uint8_t size, std::uint32_t line) {
    if (cell >= 0) Wn(static_cast<std::uint16_t>(cell), v, size, line);
  }
  void Wn(std::uint16_t a, std::uint32_t v, std::uint8_t size, std::uint32_t line) {
    if (size == 1) {
      W8(a, static_cast<std::uint8_t>(v), line);
    } else if (size == 2) {
      W16(a, static_cast<std::uint16_t>(v), line);
    } else {
      W32(a, v, line);
    }
  }
  std::uint32_t Read(const Operand& o) const {
    if (o.kind == Operand::kMem) return Rn(o.wAddr, o.bSize);
    if (o.kind == Operand::kReg) return ReadRegister(static_cast<Register>(o.liImm));
    return static_cast<std::uint32_t>(o.liImm);
  }
  std::uint32_t ReadRegister(Register r) const {
    switch (r) {
      case kRegAl:
        return al;
      case kRegAh:
        return ah;
      case kRegAx:
        return static_cast<std::uint32_t>(ah << 8 | al);
      case kRegCl:
        return ecx & 0xFF;
      case kRegCh:
        return (ecx >> 8) & 0xFF;
      case kRegCx:
        return ecx & 0xFFFF;
      case kRegEcx:
        return ecx;
      case kRegDl:
        return edx & 0xFF;
      case kRegDh:
        return (edx >> 8) & 0xFF;
      case kRegDx:
        return edx & 0xFFFF;
      default:
        return bp;
    }
  }
};

//
// Flags, as LAHF loads them into AH: SF ZF 0 AF 0 PF 1 CF.
//

inline constexpr std::array<std::uint8_t, 256> MakeParity() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    for (int b = 0; b < 8; ++b) n += (i >> b) & 1;
    t[i] = (n % 2 == 0) ? 1 : 0;
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kParityEven = MakeParity();

inline std::uint32_t WidthMask(int bytes) {
  return bytes == 1 ? 0xFFu : bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}
inline std::uint32_t SignBit(int bytes) {
  return bytes == 1 ? 0x80u : bytes == 2 ? 0x8000u : 0x80000000u;
}
// AH after a logic result (TEST, OR, AND, XOR): CF = AF = 0.
inline std::uint8_t LahfLogic(std::uint32_t r, int bytes) {
  r &= WidthMask(bytes);
  return static_cast<std::uint8_t>(((r & SignBit(bytes)) ? 0x80 : 0) | (r == 0 ? 0x40 : 0) |
                                   (kParityEven[r & 0xFF] ? 0x04 : 0) | 0x02);
}
// AH after CMP a,b (a - b).
inline std::uint8_t LahfCompare(std::uint32_t a, std::uint32_t b, int bytes) {
  const std::uint32_t mask = WidthMask(bytes);
  a &= mask;
  b &= mask;
  const std::uint32_t r = (a - b) & mask;
  return static_cast<std::uint8_t>(((r & SignBit(bytes)) ? 0x80 : 0) | (r == 0 ? 0x40 : 0) |
                                   (((a ^ b ^ r) & 0x10) ? 0x10 : 0) |
                                   (kParityEven[r & 0xFF] ? 0x04 : 0) | 0x02 | (a < b ? 1 : 0));
}
inline std::uint8_t Ror8(std::uint8_t v, int n) {
  return static_cast<std::uint8_t>((v >> n) | (v << (8 - n)));
}

// The bit test of LDR, LA, ...: TEST V,MASK ?F, LAHF and, unless
// negated, NOT AH.
inline std::uint8_t BitFlags(const Machine& m, const Bit& b) {
  const std::uint32_t v = b.bWidth == 1 ? m.R8(b.wAddr) : m.R16(b.wAddr);
  const std::uint8_t f = LahfLogic(v & b.bMask, b.bWidth);
  return b.lNegated ? f : static_cast<std::uint8_t>(~f);
}
inline bool BitValue(const Machine& m, const Bit& b) {
  return (m.abMem[b.wAddr] & b.bMask) != 0;
}
// OR V,MASK ?F and AND V,NOT MASK ?F.
inline void SetBit(Machine& m, const Bit& b, bool lSet, std::uint32_t line) {
  if (b.bWidth == 2) {
    std::uint16_t v = m.R16(b.wAddr);
    v = static_cast<std::uint16_t>(lSet ? v | b.bMask : v & ~b.bMask);
    m.W16(b.wAddr, v, line);
  } else {
    std::uint8_t v = m.R8(b.wAddr);
    m.W8(b.wAddr, static_cast<std::uint8_t>(lSet ? v | b.bMask : v & ~b.bMask), line);
  }
}

// An operation that does nothing and goes on, and the decoder of a
// statement of hardware the simulator has not got: one such operation, so
// that its line can hold a breakpoint.
std::uint32_t ExecNothing(Machine& m, const Op& op, std::uint32_t pc);
bool DecodeNothing(Decoder& d, const kalora::Operands& o);

// The memory operand of a prefix (pOperandPrefix's kind): BYTE. a byte,
// HIGH. the byte at x+1, WORD. a word, DWRD. a double word.
bool PrefixedMemory(Decoder& d, const std::string& x, int kind, Operand& out);
// The double word of a statement whose operand only names its width (INR
// DWRD, RL n,DWRD): 0 none, 1 ECX (P386), 2 BP and CX.
std::uint8_t DoubleWordForm(const Decoder& d, const std::string& sOperand);

// The PLC stack (pPushLogic, pPopLogic): AX saved and taken back.
void PushLogic(Machine& m, bool lInterStack);
void PopLogic(Machine& m, bool lInterStack);

// The compare of pEmitCompare: the accumulator (CL, CX, ECX, or BP:CX for
// a double word without P386) against an operand; AH as LAHF leaves it.
enum CompareReg : std::uint8_t { kCmpCl = 1, kCmpCx = 2, kCmpEcx = 4, kCmpBpCx = 5 };
bool DecodeCompare(Decoder& d, std::string sOperand, std::uint8_t& bReg, Operand& right);
std::uint8_t CompareFlags(const Machine& m, std::uint8_t bReg, const Operand& right);

// ADD AL,1; DAA; ADC AH,0; XCHG AL,AH; DAA; XCHG AL,AH: AX counted up as
// four packed BCD digits, exactly as the processor does it (also for
// digits that are no BCD).
std::uint16_t BcdIncrement(std::uint16_t ax);

//
// Decoding
//

// A name of the program: where it lives and what it is.
struct SymbolInfo {
  std::uint16_t wAddr = 0;   // a variable's address
  std::uint8_t bSize = 0;    // the size symbol _?name: 1, 2, 0 constant; kNoSize without one
  std::uint8_t bType = 0;    // the assembler's type of the name: 1 byte, 2 word, 0 unknown
  bool lHasAddress = false;  // a variable (in the map, or laid out)
  bool lConstant = false;    // EQUI
  std::int32_t liValue = 0;  // a constant's value
};
inline constexpr std::uint8_t kNoSize = 0xFF;  // no size symbol: the assembler's "else" forms

// The compiler's state that decides templates, followed in listing order as
// the compiler followed it.
struct CompilerView {
  std::uint8_t LogicLoaded = 0;
  std::uint8_t StackDepth = 0;
  std::uint8_t ConditionOpen = 255;
  bool Cpu386 = false;
  bool Cpu486 = false;
  bool InterStack = false;
  bool FlVersion1 = false, Fl1Version1 = false, Fl0Version1 = false, WrVersion1 = false;
};

// The step context: which resume word, line cell and exit the step
// statements use (a mechanism, or the preparatory or final functions).
struct StepContext {
  bool lSet = false;
  bool lBlock = false;        // the block functions: the exit is PIS_ZAVER__
  bool lCells = true;         // the map has the resume word and the line cell
  std::uint16_t wResume = 0;  // the resume word (name+1, or PISPOK)
  std::uint16_t wLine = 0;    // the line cell (name+3, or ???PRIPR_LINE)
  std::uint32_t iMech = 0;    // the mechanism: index into Decoder::aMech
  std::string sName;          // for messages
  // Sets the exit of a step operation (its iCount): PIS_ZAVER__, or the
  // operation behind the mechanism's end.
  void Exit(class Decoder& d, std::uint32_t iOp) const;
};

// A mechanism of the listing.
struct MechInfo {
  std::string sName;
  std::uint16_t wAddr = 0;           // its record byte (the activation bit is bit 0)
  std::uint32_t iBegin = 0;          // operation of MECH_BEGIN
  std::uint32_t iEnd = kPcReturn;    // operation of MECH_END (its reset moves)
  std::uint32_t iAfter = kPcReturn;  // the operation behind MECH_END (its exit label)
};

class Decoder;
// Decodes one statement: appends its operations with d.Emit. False after
// d.Fail (the statement cannot be executed).
using DecodeFn = bool (*)(Decoder& d, const kalora::Operands& o);

struct DecoderRow {
  const char* sName;  // the compiler's statement row name
  DecodeFn fn;
  bool lPlainMemory;  // hardware the simulator has not got (the load report lists the line)
};

std::span<const DecoderRow> DataDecoders();   // exec_data.cc: DFM, CLEAR, DFCOND, CONDBL
std::span<const DecoderRow> LogicDecoders();  // exec_logic.cc: LDR .. WR
std::span<const DecoderRow> JumpDecoders();   // exec_jumps.cc: JUM, JL0, JL1, INP
std::span<const DecoderRow> TimerDecoders();  // exec_timers.cc: DFTMx, NLCNTM, TM, CU, CUBCD, CD
std::span<const DecoderRow> ArithDecoders();  // exec_arith.cc: LOD .. OUTP, DS, EQUI
std::span<const DecoderRow> MechanismDecoders();  // exec_mechanisms.cc: MECH_.., steps, SEKV, DEBUG
std::span<const DecoderRow> AxisDecoders();  // exec_axes.cc: SPI_AX_x, AX_SPI_x, SPI_FILTER, RAMP
std::span<const DecoderRow> PositionDecoders();  // exec_positions.cc: POS_.., REGUL_x, CONDR ..
std::span<const DecoderRow> SectionDecoders();   // exec_sections.cc: sections, DATA, START, STOP
// The decoder of a statement row's name, or null (program.cc).
const DecoderRow* fFindDecoder(std::string_view sName);

// Where the sections of the program are.
enum class Section : std::uint8_t {
  kInit,
  kClear,
  kHalt,
  kInput,
  kPrep,
  kFinal,
  kMain,
  kFar,
  kFast,
  kSfast,
  kCont,
  kCount
};
struct SectionInfo {
  bool lPresent = false;
  std::uint32_t iStart = 0;  // its first operation (the start's prologue)
  std::uint32_t iEnd = 0;    // the operation of its end statement
  std::uint32_t liLine = 0;  // the start's line
};

// What the decoders work with: the symbols, the compiler's view, the
// operations being built, and the messages.
class Decoder {
 public:
  // The current line: its number, text (as listed) and file position.
  std::uint32_t liLine = 0;
  bool lTraced = false;
  std::string sWhere;  // "FILE:N: text: " for messages
  std::string sRawLine;
  std::string sWorkLine;

  CompilerView cv;
  StepContext step;
  std::vector<Op> aOp;
  std::vector<Bit> aBit;
  std::vector<MechInfo> aMech;
  std::array<SectionInfo, static_cast<std::size_t>(Section::kCount)> aSection{};
  int iOpenSection = -1;       // the section being decoded
  std::uint8_t bEdgeCell = 0;  // EdgeCellNumber
  std::uint8_t bSequenceOffset = 0;
  bool lSignalHook = false;  // a DEB_XCHG
  bool lLineInfoOn = false;  // DEBUG TURBO: the D lines carry ?debug records, no trace code
  // INP statements: the port each input byte is read from.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> aInputPort;  // (address, port)
  // Jumps to patch once every label is known: (operation, label).
  std::vector<std::pair<std::uint32_t, std::string>> aPendingJump;
  // SA of a code label: (operation, label), its value set when all are known.
  std::vector<std::pair<std::uint32_t, std::string>> aPendingOffset;
  // Operations that need a mechanism's start (iTarget := its first
  // operation) or its exit (iTarget := the operation behind MECH_END).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> aPendingMechStart, aPendingMechExit;
  // Finds a mechanism by name (index into aMech).
  bool FindMech(std::string_view sName, std::uint32_t& iMech) const;
  std::unordered_map<std::string, std::uint32_t> mLabel;  // label -> first operation behind it
  std::unordered_map<std::string, int> mLabelSection;     // label -> its section
  std::vector<int> aiOpSection;                           // section of each operation

  std::unordered_map<std::string, SymbolInfo> mSymbol;   // variables, constants, bit aliases
  std::unordered_map<std::string, std::uint8_t> mField;  // bit field ?F -> its mask

  std::vector<std::string>* asError = nullptr;
  std::vector<std::string>* asWarning = nullptr;

  // Appends an operation of the current line; the first of a line is the
  // statement's (a breakpoint stops before it).
  std::uint32_t Emit(Op op);
  std::uint32_t NextIndex() const { return static_cast<std::uint32_t>(aOp.size()); }
  // The statement cannot be executed: its line is named. Returns false.
  bool Fail(const std::string& sWhat);
  void Warn(const std::string& sWhat);

  // Operands, resolved as the assembler would.
  bool FindSymbol(std::string_view sName, SymbolInfo& out) const;
  // The address of a memory operand: NAME, NAME+N, NAME-N, NAME[N]. False
  // (with a message) when it is not one.
  bool Address(std::string_view sText, std::uint16_t& wAddr);
  // The size symbol of a name: 1, 2, 0, or kNoSize.
  std::uint8_t SizeOf(std::string_view sName) const;
  // A value operand as MOV reg,x reads it: an immediate (a number, an EQUI
  // constant, OFFSET of a name) or memory of the register's width.
  bool Value(std::string_view sText, std::uint8_t bWidth, Operand& out);
  // An immediate only.
  bool Constant(std::string_view sText, std::int32_t& liValue);
  // A bit operand: NAME.BIT, NAME, NAME$.BIT, with an optional "-".
  bool BitOperand(std::string_view sText, Bit& out);
  // A mask list "A AND B ..." of one byte: the first name's byte and the
  // masks of all.
  // A RECORD.BIT there is taken as the bit operand, with a warning.
  bool MaskList(std::string_view sText, std::uint16_t& wAddr, std::uint8_t& bMask);
  // A RECORD.BIT where the code writes the name whole as its field (mask
  // lists, MFL): the warning that the machine's assembler refuses it.
  void WarnWholeField(const std::string& sName);
  // A jump to a label of the same section; patched when all are known.
  void JumpTo(std::uint32_t iOp, std::string_view sLabel);
  // An address of the frame (BZH00, PISPOK, ...), or false when the map
  // has not got it.
  bool FrameCell(std::string_view sName, std::uint16_t& wAddr) const;
};

// The texts after a mnemonic of a WorkLine-form statement, as the compiler
// takes them: from character `from` (1-based), blanks skipped, to the ";".
std::string fOperandText(std::string_view sWorkLine, std::size_t from);

}  // namespace sim
