#include "debugger/trace.h"

#include <algorithm>

#include "dos/dos_text.h"
#include "support/zaklad.h"

namespace pelikan {

namespace {

constexpr std::size_t kMaxLine = 255;

std::string_view BeforeComment(std::string_view line) {
  return line.substr(0, line.find(';'));
}

// The number in the first four characters, blanks dropped; -1 when they hold
// none (an error line, a head line).
int LineNumberOf(std::string_view line) {
  int value = 0;
  bool digits = false;
  for (char c : line.substr(0, std::min<std::size_t>(4, line.size()))) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    digits = true;
  }
  return digits ? value : -1;
}

bool IsStoppable(std::string_view line) {
  return line.size() >= 6 && line[5] == 'D';
}

// The label a jump line goes to: the characters behind the mnemonic without
// blanks, tabs and ";", and a colon. Empty when the line does not jump.
std::string JumpTarget(std::string_view line, bool rloState) {
  std::size_t at = line.find("JUM");
  if (at == std::string_view::npos) {
    std::size_t jl0 = line.find("JL0");
    std::size_t jl1 = line.find("JL1");
    if (jl0 != std::string_view::npos && !rloState) at = jl0;
    if (jl1 != std::string_view::npos && rloState) at = jl1;
  }
  if (at == std::string_view::npos) return {};
  std::string target;
  for (char c : line.substr(at + 3)) {
    if (c != ' ' && c != '\t' && c != ';') target += c;
  }
  return target + ":";
}

std::string Bits(std::uint32_t value, int n) {
  return zaklad::ValToStrRadix(static_cast<std::int32_t>(value), static_cast<std::uint8_t>(n), 'B');
}

}  // namespace

BreakToggle ToggleBreakInTable(std::array<std::uint16_t, MAX_BREAKS>& table, std::uint16_t line) {
  if (line == 0) {
    table.fill(0);
    return BreakToggle::kCleared;
  }
  auto it = std::find(table.begin(), table.end(), line);
  if (it != table.end()) {
    *it = 0;
    return BreakToggle::kRemoved;
  }
  auto free = std::find(table.begin(), table.end(), 0);
  if (free == table.end()) return BreakToggle::kFull;
  *free = line;
  return BreakToggle::kAdded;
}

std::uint16_t FindNextStepLine(std::string_view listingName, std::uint16_t line, bool rloState) {
  dos::TextReader in;
  if (in.Open(listingName) != dos::kOk) return 0;
  const std::string wanted = zaklad::ValToStrRadix(line, 4, 'D');
  std::string text;
  int lastNumber = 0;
  auto taken = [&](std::string_view l) {
    int n = LineNumberOf(l);
    if (n >= 0) lastNumber = n;
    return IsStoppable(l);
  };
  bool found = false;
  while (in.ReadLine(&text, kMaxLine)) {
    taken(text);  // keeps the last number for a listing that ends first
    if (text.compare(0, 4, wanted) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return static_cast<std::uint16_t>(lastNumber);

  const std::string target = JumpTarget(BeforeComment(text), rloState);
  if (!target.empty()) {
    in.Close();
    if (in.Open(listingName) != dos::kOk) return 0;
    bool atTarget = false;
    while (in.ReadLine(&text, kMaxLine)) {
      atTarget = atTarget || BeforeComment(text).find(target) != std::string_view::npos;
      if (taken(text) && atTarget) return static_cast<std::uint16_t>(LineNumberOf(text));
    }
    return static_cast<std::uint16_t>(lastNumber);
  }
  while (in.ReadLine(&text, kMaxLine)) {
    if (taken(text)) return static_cast<std::uint16_t>(LineNumberOf(text));
  }
  return static_cast<std::uint16_t>(lastNumber);
}

bool StatusRlo(const StatusBytes& s) {
  return (s.ab[3] & 0x40) != 0;
}

std::uint16_t StatusStopLine(const StatusBytes& s) {
  return BcdToLine(static_cast<std::uint16_t>(s.ab[1] << 8 | s.ab[0]));
}

std::uint16_t BcdToLine(std::uint16_t bcd) {
  // The digits read as hexadecimal text give the decimal number they show.
  std::string hex = zaklad::ValToStrRadix(bcd, 4, 'H');
  int value = 0;
  for (char c : hex) value = value * 10 + (c >= 'A' ? c - 'A' + 10 : c - '0');
  return static_cast<std::uint16_t>(value);
}

std::string StatusDrText(const StatusBytes& s) {
  const unsigned dr = static_cast<unsigned>(s.ab[5]) << 8 | s.ab[4];
  std::string text = std::to_string(dr) + "  ";
  if (dr < 100) text += ' ';
  if (dr < 10) text += ' ';
  return text + Bits(s.ab[5], 8) + " " + Bits(s.ab[4], 8) + "   ";
}

std::string StatusRunText(const StatusBytes& s, bool execState) {
  if (execState) return " EXEC     ";
  // The BCD digits without leading zeros.
  std::string hex = zaklad::ValToStrRadix(s.ab[1] << 8 | s.ab[0], 4, 'H');
  std::size_t first = hex.find_first_not_of('0');
  return " STOP " + (first == std::string::npos ? std::string("0") : hex.substr(first));
}

VariableInput ParseVariableInput(std::string_view text) {
  auto isName = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '?' ||
           c == '_';
  };
  VariableInput in;
  std::size_t i = 0;
  while (i < text.size() && !isName(text[i])) ++i;
  while (i < text.size() && isName(text[i])) in.sName += text[i++];
  // After the name: "=" a value, "/" or "." a suffix; each may go on later.
  enum class Part { kNone, kValue, kSuffix } part = Part::kNone;
  bool valueStarted = false;
  while (i < text.size()) {
    char c = text[i];
    if (c == '=') {
      part = Part::kValue;
      ++i;
      continue;
    }
    if (c == '/' || c == '.') {
      part = Part::kSuffix;
      ++i;
      // The suffix's first character counts whatever it is.
      if (i < text.size() && in.sSuffix.empty()) in.sSuffix += text[i++];
      continue;
    }
    if (part == Part::kValue && isName(c)) {
      in.sValue += c;
      valueStarted = true;
    } else if (part == Part::kValue && valueStarted) {
      part = Part::kNone;  // the value ends at its first other character
    } else if (part == Part::kSuffix && isName(c)) {
      in.sSuffix += c;
    }
    ++i;
  }
  return in;
}

void ApplyVariableSuffix(std::string_view suffix, ShownVariable* v) {
  if (suffix.empty()) return;
  char c = suffix[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'B') v->Kind = VarKind::kByte;
  if (c == 'W') v->Kind = VarKind::kWord;
  if (c == 'D') v->Kind = VarKind::kDword;
  if (c == 'I') v->Kind = VarKind::kBit;
  if (c >= '0' && c <= '7') {
    // A digit names the bit by its number: bit n is BitIndex 8 - n.
    v->Kind = VarKind::kBit;
    v->BitIndex = static_cast<std::uint8_t>(8 - (c - '0'));
  } else if (c == '8' || c == '9') {
    v->Kind = VarKind::kBit;  // no such bit: shown as the byte
    v->BitIndex = 0;
  }
}

std::string DescribeVariable(const ShownVariable& v) {
  std::string text = "____:" + zaklad::ValToStrRadix(v.wAddress, 4, 'H');
  switch (v.Kind) {
    case VarKind::kBit:
      if (v.BitIndex != 0) {
        return text + "." + zaklad::ValToStrRadix(8 - v.BitIndex, 8, 'H') + "H " + v.sVarName +
               "." + v.sBitName + " BIT";
      }
      return text + "H " + v.sVarName + " BYTE";  // BIT without a bit: the byte
    case VarKind::kWord:
      return text + "H " + v.sVarName + " WORD";
    case VarKind::kDword:
      return text + "H " + v.sVarName + " DWORD";
    default:
      return text + "H " + v.sVarName + " BYTE";
  }
}

std::string VariableValueText(const ShownVariable& v, const std::array<std::uint8_t, 4>& b) {
  auto byteText = [&](std::uint8_t x) {
    return zaklad::ValToStrRadix(x, 2, 'H') + "H " + Bits(x, 8) + "B " +
           zaklad::ValToStrRadix(x, 3, 'D') + "D";
  };
  switch (v.Kind) {
    case VarKind::kWord: {
      std::uint32_t w = b[0] | static_cast<std::uint32_t>(b[1]) << 8;
      return zaklad::ValToStrRadix(static_cast<std::int32_t>(w), 4, 'H') + "H " + Bits(w, 16) +
             "B " + zaklad::ValToStrRadix(static_cast<std::int32_t>(w), 6, 'D') + "D";
    }
    case VarKind::kDword: {
      std::uint32_t d = b[0] | static_cast<std::uint32_t>(b[1]) << 8 |
                        static_cast<std::uint32_t>(b[2]) << 16 |
                        static_cast<std::uint32_t>(b[3]) << 24;
      return zaklad::ValToStrRadix(static_cast<std::int32_t>(d), 8, 'H') + "H " + Bits(d, 32) +
             "B " + zaklad::ValToStrRadix(static_cast<std::int32_t>(d), 10, 'D') + "D";
    }
    case VarKind::kBit:
      return byteText(b[0]) + (v.BitIndex != 0 ? " " : "");
    default:
      return byteText(b[0]);
  }
}

std::string VariableBitText(const ShownVariable& v, std::uint8_t byte1) {
  if (v.Kind != VarKind::kBit || v.BitIndex == 0) return {};
  // Position BitIndex of the binary text, most significant first.
  return " Bit:: " + std::string(1, Bits(byte1, 8)[v.BitIndex - 1]);
}

}  // namespace pelikan
