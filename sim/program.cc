// The executor's load and run: the listing read and decoded, the memory
// laid out or taken from the map, and the loop that runs the operations
// section after section, cycle after cycle.
#include "sim/program.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "protocol/frames.h"
#include "sim/exec.h"
#include "sim/project.h"

namespace sim {

namespace {

// A cycle that runs this many operations does not end (an endless loop of
// jumps); the program is stopped with a fault.
constexpr std::uint64_t kMaxOpsPerCycle = 20'000'000;
// Operations are numbered in the resume words, which are 16-bit.
constexpr std::size_t kMaxOps = 0xFFFE;

// The cast to unsigned char matters for bytes from 80H on: where char is signed they are negative,
// and std::toupper is undefined for such values.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// An assembler number: decimal, or with the suffix H, B, O, Q or D; a
// character in apostrophes.
bool ParseNumber(std::string_view t, std::int64_t& v) {
  if (t.size() == 3 && t.front() == '\'' && t.back() == '\'') {
    v = static_cast<unsigned char>(t[1]);
    return true;
  }
  if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]))) return false;
  int base = 10;
  char last = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
  // H is tested on the last character alone, so 1BH is hexadecimal though B is also a suffix. B
  // and D set the base only when the rest fits it: 101B is binary 5, while 12B stays decimal and
  // then fails on its last digit.
  if (last == 'H') base = 16;
  if (last == 'B' && t.find_first_not_of("01", 0) == t.size() - 1) base = 2;
  if (last == 'O' || last == 'Q') base = 8;
  if (last == 'D' && t.find_first_not_of("0123456789") == t.size() - 1) base = 10;
  if (base != 10 || last == 'D') t.remove_suffix(1);
  if (t.empty()) return false;
  std::int64_t x = 0;
  for (char c : t) {
    int d;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      d = c - '0';
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    } else {
      return false;
    }
    if (d >= base) return false;
    x = x * base + d;
    // Tested after each digit, so x cannot overflow 64 bits however long the text is: 0FFFFFFFFH
    // passes, 100000000H does not. v is written on success only.
    if (x > 0xFFFFFFFFLL) return false;
  }
  v = x;
  return true;
}

// The terms of an operand expression: NAME, NAME+N, N-NAME... at most one
// name with an address (a variable); the rest numbers and constants.
struct Terms {
  std::int64_t liSum = 0;
  bool lHasVariable = false;
  std::uint16_t wVariable = 0;
  std::uint8_t bVariableSize = kNoSize;
  std::string sUnknown;  // a name the program does not know
  bool lBad = false;     // not an expression of this form
};

}  // namespace

// from is a column counted from 1. A column past the end gives an empty text, and so does 0, since
// 0 - 1 wraps to the largest size. In LDA X ;c column 5 gives X and the blank before the
// semicolon.
std::string fOperandText(std::string_view sWorkLine, std::size_t from) {
  std::string_view t = from - 1 < sWorkLine.size() ? sWorkLine.substr(from - 1) : "";
  std::size_t a = t.find_first_not_of(' ');
  t = a == std::string_view::npos ? "" : t.substr(a);
  return std::string(t.substr(0, t.find(';')));
}

//
// Decoder
//

std::uint32_t Decoder::Emit(Op op) {
  // The index it returns is how callers find the operation again; jumps are patched through it at
  // the end of Load, so operations must not be moved or removed in between.
  op.liLine = liLine;
  // As the line records store it ("nH"): the word the monitor reports.
  op.wBcdLine = protocol::LineToBcd16(liLine);
  aOp.push_back(op);
  // aiOpSection runs parallel to aOp; Load compares it with the section of a label to refuse jumps
  // between sections. A negative value means outside every section.
  aiOpSection.push_back(iOpenSection);
  return static_cast<std::uint32_t>(aOp.size() - 1);
}

bool Decoder::Fail(const std::string& sWhat) {
  // Returns false so that a decoder can end with return Fail(...). The error is collected, not
  // thrown, and Load goes on to the next statement, so one load reports them together.
  asError->push_back(sWhere + sWhat);
  return false;
}

void Decoder::Warn(const std::string& sWhat) {
  asWarning->push_back(sWhere + sWhat);
}

bool Decoder::FindSymbol(std::string_view sName, SymbolInfo& out) const {
  auto it = mSymbol.find(Upper(sName));
  if (it == mSymbol.end()) return false;
  out = it->second;
  return true;
}

std::uint8_t Decoder::SizeOf(std::string_view sName) const {
  SymbolInfo s;
  if (!FindSymbol(sName, s)) return kNoSize;
  return s.lConstant ? 0 : s.bSize;
}

bool Decoder::FrameCell(std::string_view sName, std::uint16_t& wAddr) const {
  SymbolInfo s;
  // A name can be known and still have no address, for example one the listing declares but the
  // map lacks.
  if (!FindSymbol(sName, s) || !s.lHasAddress) return false;
  wAddr = s.wAddr;
  return true;
}

namespace {

Terms ParseTerms(const Decoder& d, std::string_view t) {
  // Reads left to right with two pieces of state: sign, for the term to come, and expectTerm,
  // whether a term or an operator is due. For TAB+3-1 it returns the variable TAB and a sum of 2.
  Terms r;
  while (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
  std::size_t i = 0;
  int sign = 1;
  bool expectTerm = true;
  while (i < t.size()) {
    char c = t[i];
    if (c == '+' || c == '-') {
      // After a term the character is an operator and sets the sign; where a term is due it is a
      // sign of its own and a minus flips it. 5--3 goes from -1 to +1 and gives 8.
      if (!expectTerm && c == '-') sign = -1;
      if (!expectTerm && c == '+') sign = 1;
      if (expectTerm && c == '-') sign = -sign;
      expectTerm = true;
      ++i;
      continue;
    }
    if (c == '[' || c == ']') {  // NAME[N] is NAME+N
      // An opening bracket adds like a plus, a closing one counts as the end of a term. So
      // TAB[2]+1 gives TAB and a sum of 3.
      expectTerm = c == '[';
      if (c == '[') sign = 1;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] != '+' && t[j] != '-' && t[j] != '[' && t[j] != ']') ++j;
    std::string_view term = t.substr(i, j - i);
    i = j;
    if (!expectTerm) {
      r.lBad = true;
      return r;
    }
    expectTerm = false;
    std::int64_t v;
    if (ParseNumber(term, v)) {
      r.liSum += sign * v;
      sign = 1;
      continue;
    }
    // OFFSET is matched joined to its name: OFFSETTAB is the address of TAB as a plain number. The
    // length test leaves the word OFFSET alone to be looked up as a name.
    bool offset = term.substr(0, 6) == "OFFSET" && term.size() > 6;
    if (offset) term.remove_prefix(6);
    SymbolInfo s;
    if (!d.FindSymbol(term, s)) {
      r.sUnknown = std::string(term);
      return r;
    }
    if (s.lConstant) {
      r.liSum += sign * s.liValue;
    } else if (offset || r.lHasVariable || sign < 0) {
      // OFFSET NAME, or the second of two addresses: a number.
      r.liSum += sign * static_cast<std::int64_t>(s.wAddr);
    } else {
      // The first address added becomes the variable; later ones only move it. With TAB at 100H
      // and X at 20H, TAB-X is the variable TAB with a sum of -20H, so Address gives 0E0H.
      r.lHasVariable = true;
      r.wVariable = s.wAddr;
      r.bVariableSize = s.bSize;
    }
    sign = 1;
  }
  // An operator left without its term, as in TAB+. An empty text is let through here; Value and
  // Constant refuse it themselves, and Address does so for want of a variable.
  if (expectTerm && !t.empty()) r.lBad = true;
  return r;
}

}  // namespace

bool Decoder::Address(std::string_view sText, std::uint16_t& wAddr) {
  Terms r = ParseTerms(*this, sText);
  if (!r.sUnknown.empty()) return Fail("the program does not know " + r.sUnknown);
  if (r.lBad || !r.lHasVariable) return Fail(std::string(sText) + " is not a variable");
  // The cast keeps 16 bits, so an offset past 0FFFFH goes round to the start of memory.
  wAddr = static_cast<std::uint16_t>(r.wVariable + r.liSum);
  return true;
}

bool Decoder::Value(std::string_view sText, std::uint8_t bWidth, Operand& out) {
  static const std::pair<const char*, Register> kRegisters[] = {
      {"AL", kRegAl}, {"AH", kRegAh}, {"AX", kRegAx},   {"CL", kRegCl},
      {"CH", kRegCh}, {"CX", kRegCx}, {"ECX", kRegEcx}, {"DL", kRegDl},
      {"DH", kRegDh}, {"DX", kRegDx}, {"BP", kRegBp}};
  for (const auto& [name, reg] : kRegisters) {
    if (sText == name) {
      out.kind = Operand::kReg;
      out.bSize = bWidth;
      out.liImm = reg;
      return true;
    }
  }
  Terms r = ParseTerms(*this, sText);
  if (!r.sUnknown.empty()) return Fail("the program does not know " + r.sUnknown);
  if (r.lBad || sText.empty()) return Fail("cannot read the operand " + std::string(sText));
  if (r.lHasVariable) {
    out.kind = Operand::kMem;
    out.bSize = bWidth;
    out.wAddr = static_cast<std::uint16_t>(r.wVariable + r.liSum);
  } else {
    out.kind = Operand::kImm;
    out.bSize = bWidth;
    out.liImm = static_cast<std::int32_t>(r.liSum);
  }
  return true;
}

bool Decoder::Constant(std::string_view sText, std::int32_t& liValue) {
  Terms r = ParseTerms(*this, sText);
  if (!r.sUnknown.empty()) return Fail("the program does not know " + r.sUnknown);
  if (r.lBad || r.lHasVariable || sText.empty())
    return Fail(std::string(sText) + " is not a constant");
  liValue = static_cast<std::int32_t>(r.liSum);
  return true;
}

namespace {

// The compiler's split of a bit operand: NAME.BIT, NAME (variable and field
// of one name), NAME$.BIT (the variable BIT + NAME).
void SplitBit(const std::string& t, std::string& v, std::string& f) {
  v = f = t;
  std::size_t dot = t.find('.');
  if (dot != std::string::npos) {
    v = t.substr(0, dot);
    f = t.substr(dot + 1);
  }
  std::size_t dollar = v.find('$');
  // For MOT$.RUN, v is MOT$ and f is RUN at this point; the dollar is taken out and v becomes
  // RUNMOT.
  if (dollar != std::string::npos) v = f + v.erase(dollar, 1);
}

}  // namespace

void Decoder::WarnWholeField(const std::string& sName) {
  std::string v, f;
  SplitBit(sName, v, f);
  Warn(sName + ": run as bit " + f + " of " + v + ", but the code names the field ?" + sName +
       ", which no DFM declares, and the assembler refuses it: write " + f +
       " alone (or a list form)");
}

bool Decoder::BitOperand(std::string_view sText, Bit& out) {
  std::string t(sText);
  out.lNegated = !t.empty() && t[0] == '-';
  if (out.lNegated) t.erase(0, 1);
  std::string v, f;
  SplitBit(t, v, f);
  // Masks are kept by bit name alone, for the records together: in MOT.RUN the mask is that of
  // RUN, whichever record declared it, and MOT gives the address.
  auto field = mField.find(Upper(f));
  if (field == mField.end()) return Fail(f + " is no bit of a record");
  SymbolInfo s;
  if (!FindSymbol(v, s) || !s.lHasAddress) return Fail("the program does not know " + v);
  out.wAddr = s.wAddr;
  out.bMask = field->second;
  out.bWidth = s.bSize == 2 ? 2 : 1;
  return true;
}

bool Decoder::MaskList(std::string_view sText, std::uint16_t& wAddr, std::uint8_t& bMask) {
  std::size_t i = 0, n = sText.size();
  while (i < n && sText[i] == ' ') ++i;
  bMask = 0;
  // At most eight names, one for each bit of a byte. The address comes from the first name and the
  // masks are joined: bits 0 and 3 give 01H | 08H = 09H. The names of a list must therefore lie in
  // one byte.
  for (int names = 0; names < 8; ++names) {
    std::size_t a = i;
    while (i < n && sText[i] != ' ') ++i;
    std::string name(sText.substr(a, i - a));
    if (name.find_first_of(".$") != std::string::npos && name[0] != '-') {
      // RECORD.BIT: the code writes it whole into MASK ?, which the
      // assembler cannot resolve; the bit it was meant for is plain.
      Bit b;
      if (!BitOperand(name, b)) return false;
      WarnWholeField(name);
      bMask = static_cast<std::uint8_t>(bMask | b.bMask);
      if (names == 0) wAddr = b.wAddr;
    } else {
      auto field = mField.find(name);
      if (field == mField.end()) return Fail(name + " is no bit of a record");
      bMask = static_cast<std::uint8_t>(bMask | field->second);
      if (names == 0) {
        SymbolInfo s;
        if (!FindSymbol(name, s) || !s.lHasAddress)
          return Fail("the program does not know " + name);
        wAddr = s.wAddr;
      }
    }
    while (i < n && sText[i] == ' ') ++i;
    if (i >= n || sText[i] == ';') break;
    if (sText.substr(i, 3) != "AND") return Fail("a word other than AND in the mask list");
    i += 3;
    while (i < n && sText[i] == ' ') ++i;
    if (i >= n) break;
  }
  return true;
}

void Decoder::JumpTo(std::uint32_t iOp, std::string_view sLabel) {
  // Label keys carry their colon, as the listing's labels do in mLabel. Resolving waits for the
  // end of Load, so a jump may go to a label further down.
  aPendingJump.emplace_back(iOp, Upper(sLabel) + ":");
}

//
// Load
//

namespace {

// One statement line of the listing, prepared as the compiler prepared it.
struct ListedStatement {
  std::uint32_t liNumber = 0;
  std::size_t iFileLine = 0;
  char cMarker = ' ';
  std::string sText;
  std::string sLabel;
  std::string sMnemonic;
  // Null when the mnemonic is in neither statement table, or when the marker is C and it was not
  // looked up; o is filled only when this is set.
  const kalora::Statement* row = nullptr;
  kalora::Operands o;
  std::string sWorkLine;
  std::string sRawLine;
};

const kalora::StatementIndex& Statements() {
  static const kalora::StatementIndex index(kalora::kStatements);
  return index;
}
const kalora::StatementIndex& DualStatements() {
  static const kalora::StatementIndex index(kalora::kDualStatements);
  return index;
}

const std::unordered_map<std::string, const DecoderRow*>& DecoderTable() {
  static const auto* table = [] {
    // Made once and not freed. It keeps pointers to the rows, which must therefore live as long as
    // the program; of two rows with one name emplace keeps the first.
    auto* t = new std::unordered_map<std::string, const DecoderRow*>;
    for (auto group :
         {DataDecoders(), LogicDecoders(), JumpDecoders(), TimerDecoders(), ArithDecoders(),
          MechanismDecoders(), AxisDecoders(), PositionDecoders(), SectionDecoders()}) {
      for (const DecoderRow& r : group) t->emplace(r.sName, &r);
    }
    return t;
  }();
  return *table;
}

}  // namespace

const DecoderRow* fFindDecoder(std::string_view sName) {
  auto it = DecoderTable().find(std::string(sName));
  return it == DecoderTable().end() ? nullptr : it->second;
}

namespace {

// A declaration line of the data: "NAME DB ?", "NAME DW 3 DUP (?)", " DW ?".
bool ParseDataLine(std::string_view line, std::string& sName, std::size_t& iBytes) {
  std::string t = Trim(line);
  std::size_t semi = t.find(';');
  if (semi != std::string::npos) t = Trim(t.substr(0, semi));
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::size_t a = i;
    while (i < t.size() && t[i] != ' ' && t[i] != '\t') ++i;
    if (i > a) w.push_back(Upper(t.substr(a, i - a)));
  }
  auto unit = [](const std::string& s) -> std::size_t {
    return s == "DB" ? 1 : s == "DW" ? 2 : s == "DD" ? 4 : 0;
  };
  std::size_t k = 0;
  // A unit as the first word means bytes without a name; as the second word it makes the first the
  // name. k is the index of the unit in either case.
  if (!w.empty() && unit(w[0]) != 0) {
    sName.clear();
  } else if (w.size() >= 2 && unit(w[1]) != 0) {
    sName = w[0];
    k = 1;
  } else {
    return false;
  }
  std::size_t size = unit(w[k]);
  std::size_t count = 1;
  // TAB DW 3 DUP (?) gives 2 * 3 = 6 bytes. A list is counted by its commas: DB 1,2,3 has two and
  // takes 3 bytes.
  if (w.size() > k + 2 && w[k + 2].substr(0, 3) == "DUP") {
    std::int64_t v;
    if (ParseNumber(w[k + 1], v)) count = static_cast<std::size_t>(v);
  } else if (w.size() > k + 1) {
    count = static_cast<std::size_t>(std::count(w[k + 1].begin(), w[k + 1].end(), ',') + 1);
  }
  iBytes = size * count;
  return true;
}

}  // namespace

// What Load builds and what running changes, in one object: Load replaces it whole, while PowerOn
// resets the running part and leaves the decoded operations, their breakpoint flags and the cycle
// time.
struct ExecState {
  Decoder d;
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  std::vector<std::string> asError, asWarning;
  std::string sListing;

  std::uint16_t wAktualLine = 0;
  bool lAktualLine = false;

  std::vector<Section> aStage;  // the current cycle's sections
  std::size_t iStage = 0;
  // An index into d.aOp, or from kPcLeave on a code for how a section was left. At a breakpoint it
  // stands on the operation that has not run yet.
  std::uint32_t pc = 0;
  bool lInCycle = false;
  bool lStopped = false;
  // Set when a stopped program goes on: it lets the operation at pc past its own breakpoint once.
  bool lResume = false;
  bool lInitPending = true;
  // Clear and halt requests end when BeginCycle takes them up; the two for the block functions
  // hold until their section returns, which may be cycles later.
  bool lClearReq = false, lHaltReq = false, lPrepReq = false, lFinalReq = false;
  bool lFaulted = false;
  std::string sFault;

  std::uint64_t liNow = 0, liNextDue = 0, liCycles = 0;
  std::uint32_t wCycleMs = 20;

  FrameCells frame;
  std::vector<std::uint32_t> aiStatement;  // the first operation of each statement line
  std::unordered_map<std::uint16_t, std::uint16_t> mInputPort;  // INP: byte -> its port

  const SectionInfo& Sec(Section s) const { return d.aSection[static_cast<std::size_t>(s)]; }

  void BeginCycle();
  bool EnterStage();
  Program::Stop Exec();
};

void ExecState::BeginCycle() {
  aStage.clear();
  // The init section runs in the first cycle after power on and comes before the rest, also before
  // a clear or halt asked for meanwhile.
  if (lInitPending) aStage.push_back(Section::kInit);
  lInitPending = false;
  if (lClearReq) aStage.push_back(Section::kClear);
  if (lHaltReq) aStage.push_back(Section::kHalt);
  lClearReq = lHaltReq = false;
  // kPrep and kFinal must stay next to each other and before kMain: when a waiting step leaves
  // through kPcZaver, Exec skips the run of these two and expects the main module after them.
  for (Section s : {Section::kInput, Section::kPrep, Section::kFinal, Section::kMain, Section::kFar,
                    Section::kFast, Section::kSfast, Section::kCont})
    aStage.push_back(s);
  iStage = 0;
  lInCycle = true;
}

// Enters the section of aStage[iStage] or the next that runs; false when
// the cycle has none left.
bool ExecState::EnterStage() {
  for (; iStage < aStage.size(); ++iStage) {
    Section s = aStage[iStage];
    const SectionInfo& sec = Sec(s);
    if (!sec.lPresent) continue;
    if (s == Section::kPrep || s == Section::kFinal) {
      const std::int32_t pispok = frame.PISPOK;
      std::uint16_t token = pispok >= 0 ? m->R16(static_cast<std::uint16_t>(pispok)) : 0;
      // The resume word holds an operation's index plus 1, so that 0 can mean nothing waits: 41
      // continues at operation 40. It must lie inside this section, as the two block functions
      // share the word.
      if (token != 0 && token - 1u >= sec.iStart && token - 1u <= sec.iEnd) {
        pc = token - 1u;  // a step of the block waited here
        return true;
      }
      // With no step waiting, a block function runs on request alone; the other sections run in
      // each cycle they are listed for.
      if ((s == Section::kPrep && !lPrepReq) || (s == Section::kFinal && !lFinalReq)) continue;
    }
    pc = sec.iStart;
    return true;
  }
  return false;
}

Program::Stop ExecState::Exec() {
  Machine& mm = *m;
  std::vector<Op>& ops = d.aOp;
  // Counted anew on each call, so a program that goes on after a breakpoint has the full number
  // again for the rest of its cycle.
  std::uint64_t budget = kMaxOpsPerCycle;
  for (;;) {
    if (pc >= kPcLeave) {
      Section s = aStage[iStage];
      if (pc == kPcZaver) {
        if (s != Section::kPrep && s != Section::kFinal) {
          // PIS_ZAVER__ would call PROVOZ_VYSTUP_ from inside itself.
          sFault = sListing + ": a step outside the block functions leaves for PIS_ZAVER__";
          lFaulted = true;
          lInCycle = false;
          return Program::Stop::kFault;
        }
        // A step of the block functions waits: PIS_ZAVER__ runs the main
        // module; the block goes on from its resume word next cycle.
        while (iStage < aStage.size() &&
               (aStage[iStage] == Section::kPrep || aStage[iStage] == Section::kFinal))
          ++iStage;
      } else if (pc == kPcReturn) {
        if (s == Section::kPrep || s == Section::kFinal) {
          (s == Section::kPrep ? lPrepReq : lFinalReq) = false;
          // The block function ran to its end, so its resume word is cleared; otherwise EnterStage
          // would go back to the old step next cycle.
          mm.WFrame(frame.PISPOK, 0, 2, ops[Sec(s).iEnd].liLine);
        }
        ++iStage;
      } else {
        lFaulted = true;
        lInCycle = false;
        return Program::Stop::kFault;
      }
      if (!EnterStage()) {
        lInCycle = false;
        ++liCycles;
        return Program::Stop::kCycleEnd;
      }
      continue;
    }
    const Op& op = ops[pc];
    if (op.bFlags != 0) {
      if (op.bFlags & kOpTraced) {
        // Written before the breakpoint test, so the cell already holds the line at which the
        // program then stands.
        if (lAktualLine) mm.W16(wAktualLine, op.wBcdLine, op.liLine);
        if ((op.bFlags & kOpBreak) && !lResume) {
          lStopped = true;
          return Program::Stop::kBreakpoint;
        }
      }
      // Dropped at the first flagged operation, so a loop that comes back to the same line within
      // the cycle stops there again.
      lResume = false;
    }
    const std::uint32_t at = pc;
    // Each operation returns the next pc: an index, or one of the codes handled at the top of the
    // loop. kPcFault is caught right here, and pc goes back to the operation that failed.
    pc = op.fn(mm, op, pc);
    if (pc == kPcFault) {
      sFault = sListing + ":" + std::to_string(op.liLine) + ": " + mm.szFault;
      pc = at;
      lFaulted = true;
      lInCycle = false;
      return Program::Stop::kFault;
    }
    if (--budget == 0) {
      sFault = sListing + ":" + std::to_string(op.liLine) +
               ": the cycle does not end (an endless loop of jumps)";
      lFaulted = true;
      lInCycle = false;
      return Program::Stop::kFault;
    }
  }
}

bool Decoder::FindMech(std::string_view sName, std::uint32_t& iMech) const {
  // aMech is filled from the MECH_BEGIN lines before the first statement is decoded, so a
  // mechanism can be found from statements above its own lines too.
  std::string name = Upper(sName);
  for (std::uint32_t i = 0; i < aMech.size(); ++i) {
    if (aMech[i].sName == name) {
      iMech = i;
      return true;
    }
  }
  return false;
}

void StepContext::Exit(Decoder& d, std::uint32_t iOp) const {
  // The way out of a block function's step is fixed, through PIS_ZAVER__. A mechanism's is the
  // operation after its end, unknown until that has been decoded, so Load fills it in.
  if (lBlock) {
    d.aOp[iOp].iCount = kPcZaver;
  } else {
    d.aPendingMechExit.emplace_back(iOp, iMech);
  }
}

namespace {

// A name the program declares, for the symbols and the layout.
struct Declared {
  std::string sName;       // empty: bytes without a name
  std::size_t iBytes = 0;  // what it takes in memory
  std::uint8_t bSize = kNoSize;
  std::uint8_t bType = 0;
  bool lRecord = false;  // a record byte with named bits
  std::array<std::string, 8> asBit;
  bool lMech = false;       // a mechanism's record (its name is also its bit)
  bool lCollected = false;  // written at the end of DATAROZ (edge cells, mechanisms)
  bool lInData = true;      // declared in the data section (else in the code segment)
  bool lConstant = false;
  std::string sValue;  // EQUI's value text
};

// DFM's eight names as the compiler takes them from the line.
std::array<std::string, 8> DfmNames(const std::string& sWorkLine) {
  std::string t = sWorkLine.substr(0, sWorkLine.find(';'));
  std::array<std::string, 8> names;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = t.find(',', start);
    pieces.push_back(
        t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // A DFM must give eight pieces, that is seven commas, empty ones included. With another count
  // the record has no named bits.
  if (pieces.size() != 8) return names;
  std::string first = pieces[0];
  while (!first.empty() && first.back() == ' ') first.pop_back();
  // The first piece still has the statement's own word before the name. DFM RUN,,STOP,,,,, gives
  // RUN as bit 0 and STOP as bit 2; the empty pieces leave their bits unnamed.
  std::size_t blank = first.rfind(' ');
  pieces[0] = blank == std::string::npos ? first : first.substr(blank + 1);
  for (std::size_t i = 0; i < 8; ++i) {
    std::string n = pieces[i];
    std::erase(n, ' ');
    names[i] = n;
  }
  return names;
}

bool IsSectionStatement(std::string_view name) {
  static const char* const kNames[] = {"VSTUP",
                                       "VSTUP_END",
                                       "PRIPRAVNE_FUNKCE",
                                       "PRIPRAVNE_FUNKCE_END",
                                       "ZAVERECNE_FUNKCE",
                                       "ZAVERECNE_FUNKCE_END",
                                       "PROVOZ_VYSTUP",
                                       "PROVOZ_VYSTUP_END",
                                       "PIS_INIT",
                                       "PIS_INIT_END",
                                       "PIS_CLEAR",
                                       "PIS_CLEAR_END",
                                       "PIS_HALT",
                                       "PIS_HALT_END",
                                       "PIS_FAST",
                                       "PIS_FAST_END",
                                       "PIS_FAR",
                                       "PIS_FAR_END",
                                       "PIS_CONT",
                                       "PIS_CONT_END",
                                       "PIS_SFAST",
                                       "PIS_SFAST_END"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

}  // namespace

//
// Program
//

Program::Program() : s_(std::make_unique<ExecState>()) {}
Program::~Program() = default;

// Three passes: the lines are read and prepared, the declarations give symbols and addresses, and
// then the statements are decoded into operations whose jumps are filled in last. Errors are
// gathered and tested between the passes, because each one relies on the result of the one before.
// A failed load leaves no operations to run.
bool Program::Load(const std::string& sListing, const std::string& sMap, LoadReport& report) {
  s_ = std::make_unique<ExecState>();
  ExecState& st = *s_;
  Decoder& d = st.d;
  // The decoder writes straight into the caller's report. The pointers stay set after Load, so
  // Fail and Warn are for use during the load only.
  d.asError = &report.asError;
  d.asWarning = &report.asWarning;
  const std::size_t errorsBefore = report.asError.size();
  st.sListing = sListing;

  std::vector<std::string> asLine;
  if (!ReadTextLines(sListing, asLine)) {
    report.asError.push_back(sListing + ": cannot read the listing");
    return false;
  }

  // The statement lines, prepared as the compiler prepared them.
  std::vector<ListedStatement> aLine;
  for (std::size_t i = 0; i < asLine.size(); ++i) {
    const std::string& s = asLine[i];
    if (s.rfind("###  CHYBA:", 0) == 0) {
      report.asError.push_back(sListing + ":" + std::to_string(i + 1) +
                               ": the compiler reported an error here: " + s);
      continue;
    }
    ListedStatement ls;
    if (!fSplitListingLine(s, ls.liNumber, ls.cMarker, ls.sText)) continue;
    ls.iFileLine = i + 1;
    // kalora::g is shared state of the compiler's routines, so the order counts: set the raw line,
    // prepare it, read the label before it is removed, look up and route, and copy the work line
    // last, before the next line overwrites it.
    kalora::g.RawLine = ls.sText;
    kalora::pPrepareLine();
    ls.sLabel = Upper(kalora::g.Label);
    if (!kalora::g.Label.empty()) kalora::pRemoveLabel();
    ls.sMnemonic = kalora::g.Mnemonic;
    if (!ls.sMnemonic.empty() && ls.cMarker != 'C') {
      ls.row = Statements().Find(ls.sMnemonic);
      if (ls.row == nullptr) ls.row = DualStatements().Find(ls.sMnemonic);
      if (ls.row != nullptr) kalora::pRouteOperands(*ls.row, ls.o);
    }
    ls.sWorkLine = kalora::g.WorkLine;
    ls.sRawLine = kalora::g.RawLine;
    aLine.push_back(std::move(ls));
  }
  if (report.asError.size() > errorsBefore) return false;

  // The declarations, in the order the compiler writes them.
  std::vector<Declared> aDecl;
  {
    bool inData = false, cpu486 = false, lib = false, pending = false;
    std::string pendingLabel;
    int anon = 0;
    std::uint8_t edge = 0;
    // A label in the data waits for the DFM or DS that takes its name, so it may stand on a line
    // of its own above it.
    auto take = [&](std::string& name) {
      if (pending) {
        name = pendingLabel;
        pending = false;
        return true;
      }
      return false;
    };
    for (const ListedStatement& ls : aLine) {
      if (!ls.sLabel.empty() && inData) {
        pendingLabel = ls.sLabel.substr(0, ls.sLabel.size() - 1);
        pending = true;
      }
      if (ls.row == nullptr) {
        if (!ls.sMnemonic.empty() && inData) {
          // Assembler text in the data: a declaration, or a size symbol.
          Declared dc;
          std::string t = Trim(ls.sWorkLine.substr(0, ls.sWorkLine.find(';')));
          if (t.rfind("_?", 0) == 0 && t.find('=') != std::string::npos) {
            std::string name = Trim(t.substr(2, t.find('=') - 2));
            std::int64_t v;
            if (ParseNumber(Trim(t.substr(t.find('=') + 1)), v)) {
              // _?TAB = 2 sets the size of TAB; it reaches names declared above it, since aDecl
              // holds no later ones yet.
              for (Declared& e : aDecl)
                if (e.sName == name) e.bSize = static_cast<std::uint8_t>(v);
            }
          } else if (ParseDataLine(ls.sText, dc.sName, dc.iBytes)) {
            dc.bType = dc.iBytes == 2 ? 2 : 1;
            aDecl.push_back(dc);
          }
        }
        continue;
      }
      std::string_view name = ls.row->name;
      if (name == "P386" || name == "CPU04") cpu486 = true;
      if (name == "LIB") lib = true;
      if (IsSectionStatement(name)) inData = false;
      if (name == "DATA") {
        inData = true;
        if (lib) continue;
        for (const kalora::Predefined& p : kalora::kPredefined) {
          // P386 or CPU04 must stand above DATA to bring in the kCpu486 cells, because the test is
          // made when DATA is met.
          if (p.only == kalora::Only::kDual || (p.only == kalora::Only::kCpu486 && !cpu486))
            continue;
          Declared dc;
          switch (p.decl) {
            case kalora::Decl::kRecord:
              dc.sName = p.name;
              dc.iBytes = 1;
              dc.bSize = 1;
              dc.bType = 1;
              dc.lRecord = true;
              for (std::size_t b = 0; b < 8; ++b)
                dc.asBit[b] = std::string_view(p.bits[b]) == "-" ? "" : p.bits[b];
              break;
            case kalora::Decl::kByte:
              dc.sName = p.name;
              dc.iBytes = dc.bSize = dc.bType = 1;
              break;
            case kalora::Decl::kWord:
              dc.sName = p.name;
              dc.iBytes = dc.bSize = dc.bType = 2;
              break;
            case kalora::Decl::kLine: {
              std::string t = p.name;
              if (t.rfind("_?", 0) == 0) {
                std::string n = Trim(t.substr(2, t.find('=') - 2));
                for (Declared& e : aDecl)
                  if (e.sName == n) e.bSize = 1;
                continue;
              }
              if (!ParseDataLine(t, dc.sName, dc.iBytes)) continue;
              dc.bType = dc.iBytes == 2 ? 2 : 1;
              break;
            }
          }
          aDecl.push_back(dc);
        }
        continue;
      }
      if (name == "START" && lib) inData = false;
      if (name == "DFM") {
        Declared dc;
        // A record without a label still needs a key under which its address is kept for its bits,
        // so it gets a made-up name: __?N1, __?N2 and so on.
        if (!take(dc.sName)) dc.sName = "__?N" + std::to_string(++anon);
        dc.iBytes = dc.bSize = dc.bType = 1;
        dc.lRecord = true;
        dc.asBit = DfmNames(ls.o.Line);
        dc.lInData = inData;
        aDecl.push_back(dc);
      } else if (name == "DS") {
        Declared dc;
        bool named = take(dc.sName);
        std::int64_t n = 0;
        ParseNumber(ls.o.Op1, n);
        dc.iBytes = static_cast<std::size_t>(n);
        dc.bType = n == 2 ? 2 : 1;
        if (named && (ls.o.Op1 == "1" || ls.o.Op1 == "2")) dc.bSize = static_cast<std::uint8_t>(n);
        dc.lInData = inData;
        aDecl.push_back(dc);
      } else if (name == "EQUI") {
        Declared dc;
        dc.sName = ls.o.Op1;
        dc.lConstant = true;
        dc.bSize = 0;
        dc.sValue = ls.o.Op2;
        aDecl.push_back(dc);
      } else if (name == "CU" || name == "CUBCD" || name == "CD") {
        Declared dc;
        dc.sName = "??CU" + std::to_string(++edge);
        dc.iBytes = 1;
        dc.bType = 1;
        dc.lCollected = true;
        aDecl.push_back(dc);
      } else if (name == "MECH_BEGIN" && !ls.o.Op1.empty()) {
        Declared dc;
        dc.sName = ls.o.Op1;
        dc.iBytes = 5;
        dc.bType = 1;
        dc.lMech = true;
        dc.lCollected = true;
        aDecl.push_back(dc);
        MechInfo mi;
        mi.sName = ls.o.Op1;
        d.aMech.push_back(mi);
      }
    }
  }

  // Their addresses: the map's, or laid out as the assembler would.
  Project map;
  const bool withMap = !sMap.empty();
  if (withMap) {
    std::string sError;
    if (!LoadMap(sMap, map, sError)) {
      report.asError.push_back(sError);
      return false;
    }
  } else {
    report.lLaidOut = true;
    report.asWarning.push_back(
        sListing +
        ": no symbol map: the variables are laid out as the compiler declares them, "
        "from address 0 (the frame's cells, the data section, then the edge cells and "
        "mechanisms)");
  }
  {
    std::size_t at = 0;
    auto place = [&](Declared& dc, bool collected) {
      if (dc.lConstant || dc.lCollected != collected || !dc.lInData) return;
      SymbolInfo si;
      si.wAddr = static_cast<std::uint16_t>(at);
      si.lHasAddress = at + dc.iBytes <= MAX_PROGRAM_MEMORY;
      at += dc.iBytes;
      si.bSize = dc.bSize;
      si.bType = dc.bType;
      if (!dc.sName.empty()) d.mSymbol[dc.sName] = si;
    };
    if (!withMap) {
      for (Declared& dc : aDecl) place(dc, false);
      // The collected cells come in a second round, behind the data. With DS 2, a CU and DS 1
      // alone, the bytes go to 0 and 2 and the edge cell to 3.
      for (Declared& dc : aDecl) place(dc, true);
      if (at > MAX_PROGRAM_MEMORY)
        report.asError.push_back(sListing + ": the declarations take " + std::to_string(at) +
                                 " bytes, more than the 64 KiB of memory");
    } else {
      for (const auto& [name, addr] : map.mSymbol) {
        SymbolInfo si;
        si.wAddr = addr;
        si.lHasAddress = true;
        si.bSize = kNoSize;
        d.mSymbol[name] = si;
      }
    }
    for (Declared& dc : aDecl) {
      if (dc.sName.empty()) continue;
      // With a map this adds size and type to the map's address. A declared name the map lacks
      // gets an entry without an address, which BitOperand and FrameCell refuse.
      SymbolInfo& si = d.mSymbol[Upper(dc.sName)];
      if (dc.lConstant) {
        si.lConstant = true;
        si.bSize = 0;
        continue;
      }
      si.bSize = dc.bSize;
      si.bType = dc.bType;
    }
    // EQUI values, in order, so that a constant may use an earlier one.
    for (Declared& dc : aDecl) {
      if (!dc.lConstant) continue;
      std::int32_t v = 0;
      d.sWhere = sListing + ": EQUI " + dc.sName + "," + dc.sValue + ": ";
      if (!d.Constant(dc.sValue, v)) continue;
      d.mSymbol[Upper(dc.sName)].liValue = v;
    }
    // Bits: each name is a field of its record and an alias of its byte.
    for (Declared& dc : aDecl) {
      if (!dc.lRecord && !dc.lMech) continue;
      SymbolInfo base = d.mSymbol[Upper(dc.sName)];
      auto bit = [&](const std::string& name, int i) {
        if (name.empty()) return;
        d.mField[Upper(name)] = static_cast<std::uint8_t>(1u << i);
        if (dc.lMech) return;
        SymbolInfo alias = base;
        alias.bSize = kNoSize;  // an EQU alias has no size symbol of its own
        alias.bType = 1;
        auto it = d.mSymbol.find(Upper(name));
        // With a map, a bit name that has an address there keeps it and loses just its size;
        // otherwise it takes its record's address.
        if (it == d.mSymbol.end() || !it->second.lHasAddress || !withMap) {
          d.mSymbol[Upper(name)] = alias;
        } else {
          it->second.bSize = kNoSize;
          it->second.bType = 1;
        }
      };
      if (dc.lMech) {
        bit(dc.sName, 0);
      } else {
        for (int i = 0; i < 8; ++i) bit(dc.asBit[static_cast<std::size_t>(i)], i);
      }
    }
    for (MechInfo& mi : d.aMech) {
      SymbolInfo si;
      if (d.FindSymbol(mi.sName, si) && si.lHasAddress) mi.wAddr = si.wAddr;
    }
  }
  if (report.asError.size() > errorsBefore) return false;

  st.lAktualLine = d.FrameCell("AKTUAL_LINE", st.wAktualLine);
  {
    FrameCells& f = st.frame;
    auto cell = [&](const char* name, std::int32_t& at) {
      std::uint16_t w;
      // A cell the program has not got keeps its default; EnterStage takes a negative PISPOK as
      // absent.
      if (d.FrameCell(name, w)) at = w;
    };
    cell("BZH00", f.BZH00);
    cell("BZH01", f.BZH01);
    cell("BZH08PI", f.BZH08PI);
    cell("VAZBAPI", f.VAZBAPI);
    cell("?TIM01", f.TIM01);
    cell("?TIM1", f.TIM1);
    cell("?TIM10", f.TIM10);
    cell("?TIM100", f.TIM100);
    cell("HALT_STATUS", f.HALT_STATUS);
    cell("STATUS_PIS", f.STATUS_PIS);
    cell("PISPOK", f.PISPOK);
    cell("PISPOK_MIN", f.PISPOK_MIN);
    cell("???PRIPR_LINE", f.PRIPR_LINE);
    cell("???ZAVER_LINE", f.ZAVER_LINE);
    cell("USER_SEKV", f.USER_SEKV);
    cell("BZH07", f.BZH07);
    auto mask = [&](const char* name) -> std::uint8_t {
      auto it = d.mField.find(name);
      return it == d.mField.end() ? 0 : it->second;
    };
    f.bBzh00Ready = static_cast<std::uint8_t>(mask("ST_RDY") | mask("PO_POL") | mask("TOC_ENABLE"));
    f.bBzh01Ready = static_cast<std::uint8_t>(mask("INPOS") | mask("VAZBA") | mask("BUFINRDY"));
    f.bUserReq = mask("USER_REQ");
    st.m->frame = &st.frame;
  }

  // The statements.
  const auto& decoders = DecoderTable();
  for (const ListedStatement& ls : aLine) {
    d.liLine = ls.liNumber;
    // Under DEBUG TURBO a D line has a debug-information record and no
    // trace code: nothing stops there.
    d.lTraced = ls.cMarker == 'D' && !d.lLineInfoOn;
    d.sWhere = sListing + ":" + std::to_string(ls.liNumber) + ": " +
               Trim(ls.sWorkLine.substr(0, ls.sWorkLine.find(';'))) + ": ";
    d.sWorkLine = ls.sWorkLine;
    d.sRawLine = ls.sRawLine;
    if (!ls.sLabel.empty()) {
      // The label stands for the next operation to be emitted. emplace keeps the first of two
      // equal labels.
      d.mLabel.emplace(ls.sLabel, d.NextIndex());
      d.mLabelSection.emplace(ls.sLabel, d.iOpenSection);
    }
    if (ls.row == nullptr) {
      if (ls.sMnemonic.empty() || ls.cMarker != 'C') continue;
      if (d.iOpenSection >= 0) {
        d.Fail("assembler text in a section: the executor runs PIS statements only");
      }
      continue;
    }
    auto it = decoders.find(ls.row->name);
    if (it == decoders.end()) {
      d.Fail(std::string("the executor does not know the statement ") + ls.row->name);
      continue;
    }
    const DecoderRow& row = *it->second;
    const std::uint32_t first = d.NextIndex();
    if (!row.fn(d, ls.o)) continue;
    // A traced statement that yields no operation gets one that does nothing, so that a breakpoint
    // has something to stand on.
    if (d.NextIndex() == first && d.lTraced) {
      Op nop;
      nop.fn = &ExecNothing;
      d.Emit(nop);
    }
    if (d.NextIndex() > first) {
      Op& op = d.aOp[first];
      op.bFlags = static_cast<std::uint8_t>(kOpStatement | (d.lTraced ? kOpTraced : 0));
      st.aiStatement.push_back(first);
      // Both tests are needed: a statement may close its section while its first operation still
      // belongs to it.
      if (d.iOpenSection < 0 && d.aiOpSection[first] < 0)
        d.Warn("outside every section: the controller never runs it");
    }
    if (row.lPlainMemory)
      report.asPlainMemory.push_back(
          d.sWhere + "drives hardware the simulator has not got; its operands are plain memory");
  }
  if (d.iOpenSection >= 0)
    report.asError.push_back(sListing + ": the listing ends inside a section");
  if (d.aOp.size() > kMaxOps)
    report.asError.push_back(sListing + ": more than " + std::to_string(kMaxOps) +
                             " operations: too large for the executor");

  // Jumps and mechanism exits, now that every label is known.
  for (const auto& [iOp, label] : d.aPendingJump) {
    Op& op = d.aOp[iOp];
    auto it = d.mLabel.find(label);
    std::string where = sListing + ":" + std::to_string(op.liLine) + ": ";
    if (it == d.mLabel.end()) {
      report.asError.push_back(where + "the label " + label + " is not in the listing");
      continue;
    }
    // A jump must stay inside its section, since Exec picks the next section by aStage and not by
    // pc.
    if (d.mLabelSection[label] != d.aiOpSection[iOp]) {
      report.asError.push_back(where + "the jump to " + label +
                               " leaves its section: the executor cannot follow it");
      continue;
    }
    op.iTarget = it->second;
  }
  for (const auto& [iOp, label] : d.aPendingOffset) {
    Op& op = d.aOp[iOp];
    auto it = d.mLabel.find(label);
    std::string where = sListing + ":" + std::to_string(op.liLine) + ": ";
    if (it == d.mLabel.end()) {
      report.asError.push_back(where + "the program does not know " +
                               label.substr(0, label.size() - 1));
      continue;
    }
    // Index plus 1, the numbering of the resume words, where 0 means nothing waits.
    op.a.liImm = static_cast<std::int32_t>(it->second + 1);
    report.asWarning.push_back(where + "OFFSET " + label.substr(0, label.size() - 1) +
                               ": the map has not got the label; the word gets the "
                               "executor's number of its statement");
  }
  // By now the mechanisms' ends are decoded; one without an end is reported below and the load
  // fails.
  for (const auto& [iOp, iMech] : d.aPendingMechExit) d.aOp[iOp].iCount = d.aMech[iMech].iAfter;
  for (const auto& [iOp, iMech] : d.aPendingMechStart) {
    const MechInfo& mi = d.aMech[iMech];
    if (mi.iEnd == kPcReturn) {
      report.asError.push_back(sListing + ":" + std::to_string(d.aOp[iOp].liLine) +
                               ": the mechanism " + mi.sName + " has no MECH_BEGIN .. MECH_END");
      continue;
    }
    d.aOp[iOp].iTarget = mi.iBegin + 1;
  }
  for (const MechInfo& mi : d.aMech) {
    if (mi.iEnd == kPcReturn)
      report.asError.push_back(sListing + ": the mechanism " + mi.sName + " has no MECH_END");
  }
  if (report.asError.size() > errorsBefore) {
    s_ = std::make_unique<ExecState>();
    return false;
  }
  // Taken only now: the vector may move its elements while decoding adds to it.
  st.m->aBit = d.aBit.data();
  PowerOn();
  return true;
}

void Program::PowerOn() {
  ExecState& st = *s_;
  auto keepBits = st.m->aBit;
  // A new Machine gives fresh memory, ports and last writers. Its pointers into the decoded
  // program must be carried over by hand, and spans taken from Memory before this no longer hold.
  st.m = std::make_unique<Machine>();
  st.m->aBit = keepBits;
  st.m->frame = &st.frame;
  st.m->abPort.fill(0xFF);  // every input and output line inactive (high)
  st.lInCycle = st.lStopped = st.lResume = st.lFaulted = false;
  st.lInitPending = true;
  st.lClearReq = st.lHaltReq = st.lPrepReq = st.lFinalReq = false;
  st.liNow = st.liNextDue = st.liCycles = 0;
  st.sFault.clear();
}

Program::Stop Program::RunCycle() {
  ExecState& st = *s_;
  // A fault sticks: until PowerOn or Load, further calls return it and run nothing.
  if (st.lFaulted) return Stop::kFault;
  if (st.d.aOp.empty()) return Stop::kCycleEnd;
  if (st.lStopped) {
    // Goes on inside the stopped cycle, from pc; BeginCycle would start the sections from the top
    // again.
    st.lStopped = false;
    st.lResume = true;
  } else if (!st.lInCycle) {
    st.BeginCycle();
    if (!st.EnterStage()) {
      st.lInCycle = false;
      ++st.liCycles;
      return Stop::kCycleEnd;
    }
  }
  return st.Exec();
}

Program::Stop Program::Run() {
  ExecState& st = *s_;
  bool ran = false;
  for (;;) {
    if (st.lFaulted) return Stop::kFault;
    // A cycle broken off at a breakpoint had its start counted already, so it goes on without
    // moving liNextDue.
    if (!st.lInCycle && !st.lStopped) {
      // Runs the cycles that have fallen due one after another. With 20 ms cycles, liNextDue at 0
      // and liNow at 50, three cycles run, for 0, 20 and 40, and liNextDue ends at 60. kIdle says
      // that none was due.
      if (st.liNow < st.liNextDue) return ran ? Stop::kCycleEnd : Stop::kIdle;
      st.liNextDue += st.wCycleMs;
    }
    ran = true;
    Stop r = RunCycle();
    if (r != Stop::kCycleEnd) return r;
  }
}

void Program::AdvanceTime(std::uint32_t wMs) {
  ExecState& st = *s_;
  st.liNow += wMs;
  // While the program stands, the due time moves along, so that no cycles pile up to be caught up
  // later: at 100 with the next due at 120, 500 ms make it 600 and 620.
  if (st.lStopped) st.liNextDue = std::max(st.liNextDue + wMs, st.liNow);
}

void Program::SetCycleTime(std::uint32_t wMs) {
  // At 0 liNextDue would stand still, and Run would find a next cycle due without end.
  s_->wCycleMs = std::max<std::uint32_t>(wMs, 1);
}
std::uint32_t Program::CycleTime() const {
  return s_->wCycleMs;
}
std::uint64_t Program::Now() const {
  return s_->liNow;
}
std::uint64_t Program::Cycles() const {
  return s_->liCycles;
}
bool Program::Stopped() const {
  return s_->lStopped;
}
bool Program::BetweenCycles() const {
  return !s_->lInCycle;
}
const std::string& Program::FaultText() const {
  return s_->sFault;
}

void Program::SetBreakpoints(const std::set<std::uint32_t>& aLine) {
  // Replaces the whole set: the old marks go and the new ones are put on. Lines without trace code
  // get none, so a breakpoint there has no effect.
  for (std::uint32_t i : s_->aiStatement) {
    Op& op = s_->d.aOp[i];
    op.bFlags = static_cast<std::uint8_t>(op.bFlags & ~kOpBreak);
    if ((op.bFlags & kOpTraced) && aLine.count(op.liLine) != 0) op.bFlags |= kOpBreak;
  }
}

std::uint32_t Program::CurrentLine() const {
  const ExecState& st = *s_;
  // 0 between cycles and after a fault, and also while pc holds a leaving code that is no index.
  if (!st.lInCycle || st.pc >= st.d.aOp.size()) return 0;
  return st.d.aOp[st.pc].liLine;
}
std::uint8_t Program::Flags() const {
  return s_->m->ah;
}
std::uint16_t Program::Dr() const {
  return s_->m->Cx();
}

void Program::RequestClear() {
  // Taken up by the next BeginCycle; repeated requests before that make one run.
  s_->lClearReq = true;
}
void Program::RequestHalt() {
  s_->lHaltReq = true;
}
void Program::RequestBlockPreparatory() {
  // Looked at when EnterStage reaches the section, so a request made at a breakpoint before it
  // still counts in the running cycle.
  s_->lPrepReq = true;
}
void Program::RequestBlockFinal() {
  s_->lFinalReq = true;
}

std::span<const std::uint8_t> Program::Memory() const {
  return s_->m->abMem;
}
std::uint8_t Program::Byte(std::uint16_t wAddress) const {
  return s_->m->R8(wAddress);
}
std::uint16_t Program::Word(std::uint16_t wAddress) const {
  return s_->m->R16(wAddress);
}
void Program::SetByte(std::uint16_t wAddress, std::uint8_t bValue) {
  // kWriterOutside marks the byte as set from outside, so that LastWriter does not name a line of
  // the program for it.
  s_->m->W8(wAddress, bValue, kWriterOutside);
}
void Program::SetWord(std::uint16_t wAddress, std::uint16_t wValue) {
  s_->m->W16(wAddress, wValue, kWriterOutside);
}
void Program::WriteBits(std::uint16_t wAddress, std::uint8_t bMask, std::uint8_t bValue) {
  Machine& m = *s_->m;
  // Bits outside the mask stay: 0FH with mask 0F0H and value 0A5H becomes 0AFH.
  m.W8(wAddress, static_cast<std::uint8_t>((m.R8(wAddress) & ~bMask) | (bValue & bMask)),
       kWriterOutside);
}
void Program::SetInput(std::uint16_t wAddress, std::uint8_t bMask, std::uint8_t bValue) {
  ExecState& st = *s_;
  // The port must change with the byte, or the next INP would bring the old level back. Setting
  // bit 0 to 1 turns a port image of 0FFH into 0FEH.
  WriteBits(wAddress, bMask, bValue);
  for (const auto& [addr, port] : st.d.aInputPort) {
    if (addr != wAddress) continue;
    // INP stores the port inverted: the image holds the complement.
    std::uint8_t& image = st.m->abPort[port];
    image = static_cast<std::uint8_t>((image & ~bMask) | (~bValue & bMask));
  }
}
void Program::PostSignalChange(std::uint16_t wAddress, std::uint8_t bMask, bool lSet) {
  ExecState& st = *s_;
  if (!st.d.lSignalHook) {
    WriteBits(wAddress, bMask, lSet ? 0xFF : 0x00);
    return;
  }
  Machine& m = *st.m;
  // There is one change cell, so a change still waiting would be overwritten: ask
  // SignalChangePending first.
  m.lChangePending = true;
  m.wChangeAddr = wAddress;
  m.bChangeMask = bMask;
  m.lChangeSet = lSet;
}
bool Program::HasSignalHook() const {
  return s_->d.lSignalHook;
}
bool Program::SignalChangePending() const {
  return s_->m->lChangePending;
}
std::uint8_t Program::Port(std::uint16_t wPort) const {
  return s_->m->abPort[wPort];
}
void Program::SetPort(std::uint16_t wPort, std::uint8_t bValue) {
  s_->m->abPort[wPort] = bValue;
}
std::uint32_t Program::LastWriter(std::uint16_t wAddress) const {
  return s_->m->aliWriter[wAddress];
}

bool Program::Lookup(const std::string& sName, ProgramSymbol& sym) const {
  const Decoder& d = s_->d;
  std::string name = Upper(Trim(sName));
  std::string var = name, field;
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    var = name.substr(0, dot);
    field = name.substr(dot + 1);
  }
  SymbolInfo si;
  if (!d.FindSymbol(var, si)) return false;
  sym = ProgramSymbol();
  if (si.lConstant) {
    if (!field.empty()) return false;
    sym.lConstant = true;
    // A constant's value travels in wAddress, cut to 16 bits; lConstant tells it from an address.
    sym.wAddress = static_cast<std::uint16_t>(si.liValue);
    return true;
  }
  if (!si.lHasAddress) return false;
  sym.wAddress = si.wAddr;
  sym.bSize = si.bSize == kNoSize ? si.bType : si.bSize;
  if (field.empty() && dot == std::string::npos) {
    // A bit name alone is its bit; a mechanism's name is its record.
    auto f = d.mField.find(var);
    bool mech = false;
    for (const MechInfo& mi : d.aMech) mech = mech || mi.sName == var;
    // Only a name without a size of its own is taken as a bit; a sized variable that shares its
    // name with a bit is the whole variable.
    if (f != d.mField.end() && !mech && si.bSize == kNoSize) sym.bMask = f->second;
    return true;
  }
  auto f = d.mField.find(field);
  if (f == d.mField.end()) return false;
  sym.bMask = f->second;
  return true;
}

std::size_t Program::StatementCount() const {
  return s_->aiStatement.size();
}
std::uint32_t Program::StatementLine(std::size_t i) const {
  // i counts statements, not lines, and must be below StatementCount.
  return s_->d.aOp[s_->aiStatement[i]].liLine;
}
bool Program::StatementTraced(std::size_t i) const {
  return (s_->d.aOp[s_->aiStatement[i]].bFlags & kOpTraced) != 0;
}

}  // namespace sim
