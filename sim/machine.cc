/*
 * Runs the program cycle by cycle under a set of breakpoints and opens its memory, ports and
 * symbols to the rest of the simulator. RunCycle and Resume share one path: waiting signal changes
 * go in first, then the breakpoints, then the cycle, and a stop or fault comes back as event text.
 * Writes that only set or only clear bits join the queue this path drains. ProgramOperand turns
 * text into an operand, through which ProgramIo reads and writes the program.
 */
#include "sim/machine.h"

#include <cctype>

namespace sim {

namespace {

bool IsPort(const Operand& o) {
  return o.kind == OperandKind::kPort || o.kind == OperandKind::kPortBit;
}

}  // namespace

// Hands over queued changes oldest first, and only while the program has none pending. What
// remains waits for the next Run or Write. The reference c is dead after pop_front, so the post
// must come before it.
void ExecutorController::PostChanges() {
  while (!aChange_.empty() && !program_.SignalChangePending()) {
    const Change& c = aChange_.front();
    program_.PostSignalChange(c.wAddress, c.bMask, c.lSet);
    aChange_.pop_front();
  }
}

void ExecutorController::Run(const std::set<std::uint32_t>& aBreak,
                             std::vector<std::string>& asEvent) {
  PostChanges();
  program_.SetBreakpoints(aBreak);
  // A cycle resumed after a breakpoint is not between cycles, so the callback does not fire twice
  // for it. The cast comes before the multiplication to make the product 64 bits wide: 5 cycles of
  // 10 give 50.
  if (program_.BetweenCycles() && onCycleStart)
    onCycleStart(static_cast<std::int64_t>(program_.Cycles()) * program_.CycleTime());
  // A fault recorded by an earlier run keeps the program standing, and its event is not reported
  // again.
  if (!sFault_.empty()) return;
  Program::Stop stop = program_.RunCycle();
  if (stop == Program::Stop::kBreakpoint) asEvent.push_back("program stops at " + StopText(*this));
  if (stop == Program::Stop::kFault) {
    sFault_ = program_.FaultText();
    asEvent.push_back("program stands by a fault: " + sFault_);
  }
}

// Does nothing while the program is stopped, just as Resume does nothing unless it is; a stopped
// program therefore moves on only through Resume.
void ExecutorController::RunCycle(const std::set<std::uint32_t>& aBreak,
                                  std::vector<std::string>& asEvent) {
  if (!program_.Stopped()) Run(aBreak, asEvent);
}

void ExecutorController::Resume(const std::set<std::uint32_t>& aBreak,
                                std::vector<std::string>& asEvent) {
  if (!program_.Stopped()) return;
  // The line is read before Run, which moves the program on; this event also precedes any new stop
  // in the list.
  asEvent.push_back("program runs on from line " + std::to_string(program_.CurrentLine()));
  Run(aBreak, asEvent);
}

bool ExecutorController::Stoppable(std::uint32_t liLine) const {
  // Several statements may share a line, so an untraced match does not end the search.
  for (std::size_t i = 0; i < program_.StatementCount(); ++i)
    if (program_.StatementLine(i) == liLine && program_.StatementTraced(i)) return true;
  return false;
}

void ExecutorController::Write(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) {
  auto set = static_cast<std::uint8_t>(bMask & bValue);
  auto clear = static_cast<std::uint8_t>(bMask & ~bValue);
  // A queued change has one direction for all its bits, so a mixed write goes straight to the
  // program. Mask 0x0F with value 0x05 sets 0x05 and clears 0x0A; mask 0x03 with value 0x03 only
  // sets and is queued.
  if (set && clear) {
    program_.WriteBits(wAddress, bMask, bValue);
    return;
  }
  if (!bMask) return;
  aChange_.push_back({wAddress, bMask, set != 0});
  PostChanges();
}

// Kinds other than the two tested request nothing, yet the answer is still true.
bool ExecutorController::RequestSection(TimedKind kind) {
  if (kind == TimedKind::kPisClear) program_.RequestClear();
  if (kind == TimedKind::kPisHalt) program_.RequestHalt();
  return true;
}

std::uint32_t ProgramIo::Read(const Operand& o) const {
  auto next = static_cast<std::uint16_t>(o.wAddress + 2);
  switch (o.kind) {
    case OperandKind::kBit:
      return (program_.Byte(o.wAddress) & o.bMask) != 0;
    case OperandKind::kByte:
      return program_.Byte(o.wAddress);
    case OperandKind::kWord:
      return program_.Word(o.wAddress);
    case OperandKind::kDword:
      // The low word comes first: 0x5678 at the address and 0x1234 two bytes on read as
      // 0x12345678.
      return program_.Word(o.wAddress) | static_cast<std::uint32_t>(program_.Word(next)) << 16;
    case OperandKind::kPort:
      return program_.Port(o.wAddress);
    case OperandKind::kPortBit:
      return (program_.Port(o.wAddress) & o.bMask) != 0;
  }
  return 0;
}

void ProgramIo::Write(const Operand& o, std::uint32_t liValue) {
  if (IsPort(o)) {
    // SetPort takes a whole byte, so a single port bit is merged into the current one to keep its
    // neighbours.
    std::uint8_t b = program_.Port(o.wAddress);
    if (o.kind == OperandKind::kPort)
      b = static_cast<std::uint8_t>(liValue);
    else
      b = static_cast<std::uint8_t>(liValue ? b | o.bMask : b & ~o.bMask);
    program_.SetPort(o.wAddress, b);
    return;
  }
  if (o.kind == OperandKind::kBit) {
    program_.SetInput(o.wAddress, o.bMask, liValue ? o.bMask : 0);
    return;
  }
  int bytes = o.kind == OperandKind::kByte ? 1 : o.kind == OperandKind::kWord ? 2 : 4;
  // Low byte first, shifting the value down each round: the word 0x1234 puts 0x34 at the address
  // and 0x12 after it.
  for (int i = 0; i < bytes; ++i, liValue >>= 8)
    program_.SetInput(static_cast<std::uint16_t>(o.wAddress + i), 0xFF,
                      static_cast<std::uint8_t>(liValue));
}

std::uint32_t ProgramIo::LastWriter(const Operand& o) const {
  if (IsPort(o)) return kWrittenByNone;
  int bytes = o.kind == OperandKind::kWord ? 2 : o.kind == OperandKind::kDword ? 4 : 1;
  // kWriterNone keeps the loop going; a write from outside counts as a writer and ends it.
  std::uint32_t writer = kWriterNone;
  // The statement that wrote any of its bytes; the low byte first.
  for (int i = 0; i < bytes && writer == kWriterNone; ++i)
    writer = program_.LastWriter(static_cast<std::uint16_t>(o.wAddress + i));
  if (writer == kWriterOutside) return kWrittenOutside;
  return writer == kWriterNone ? kWrittenByNone : writer;
}

std::string ProgramIo::LineText(std::uint32_t liLine) const {
  for (const ProgramLine& line : p_.aProgram)
    if (line.liNumber == liLine) return line.sText;
  return {};
}

// Zero bytes are skipped, so those addresses keep what the program already holds there.
void SetPowerOnMemory(const Project& p, Program& program) {
  for (std::size_t a = 0; a < MAX_MEMORY; ++a)
    if (p.abMemory[a]) program.SetByte(static_cast<std::uint16_t>(a), p.abMemory[a]);
}

bool ProgramOperand(const Program& program, const Project& p, const std::string& sText,
                    Operand& o) {
  std::string t;
  for (char c : sText) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // kBit doubles as "no prefix given", since no prefix in the table asks for a bit.
  OperandKind forced = OperandKind::kBit;  // none
  static const std::pair<const char*, OperandKind> kPrefix[] = {
      {"BYTE.", OperandKind::kByte}, {"WORD.", OperandKind::kWord}, {"DWRD.", OperandKind::kDword}};
  std::string name = t;
  for (const auto& [prefix, kind] : kPrefix)
    if (t.compare(0, 5, prefix) == 0) {
      forced = kind;
      name = t.substr(5);
    }
  std::uint16_t wOffset = 0;
  std::string base = name;
  // Only base loses the offset; name stays whole for the NAME.n test further down.
  if (!fSplitOffset(base, wOffset)) return false;
  ProgramSymbol sym;
  if (program.Lookup(base, sym)) {
    if (sym.lConstant) return false;
    o = Operand();
    o.sText = sText;
    o.wAddress = static_cast<std::uint16_t>(sym.wAddress + wOffset);
    // Bytes beyond the symbol are bytes.
    if (wOffset && forced == OperandKind::kBit) forced = OperandKind::kByte;
    if (sym.bMask && forced == OperandKind::kBit) {
      o.kind = OperandKind::kBit;
      o.bMask = sym.bMask;
    } else {
      // A prefix wins over the symbol's own size, and even over its bit mask; sizes other than 2
      // and 4 are taken as a byte.
      o.kind = forced != OperandKind::kBit ? forced
               : sym.bSize == 2            ? OperandKind::kWord
               : sym.bSize == 4            ? OperandKind::kDword
                                           : OperandKind::kByte;
    }
    return true;
  }
  // NAME.n of a declared variable.
  std::size_t dot = name.rfind('.');
  // Reached only when the full name is no symbol, so a symbol with a dot in its name goes first.
  // Exactly one digit from 0 to 7 may follow the last dot, and no prefix: ".3" gives mask 0x08.
  if (dot != std::string::npos && dot + 2 == name.size() && name[dot + 1] >= '0' &&
      name[dot + 1] <= '7' && forced == OperandKind::kBit &&
      program.Lookup(name.substr(0, dot), sym) && !sym.lConstant) {
    o = Operand();
    o.sText = sText;
    o.kind = OperandKind::kBit;
    o.wAddress = sym.wAddress;
    o.bMask = static_cast<std::uint8_t>(1u << (name[dot + 1] - '0'));
    return true;
  }
  return DefaultOperand(p, sText, o);
}

}  // namespace sim
