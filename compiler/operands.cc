// Operands: the templates picked by an operand's form.
//
// KALORA does not parse expressions: an operand goes to the assembler almost
// as written, and these routines only pick the template for its form (bit
// operand NAME.BIT, size prefix BYTE./WORD./..., mask list A AND B).
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// A bit operand NAME.BIT, NAME (variable and field of the same name) or
// NAME$.BIT (variable BIT + NAME).
void SplitBitOperand(std::string_view operand, std::string& name, std::string& bit) {
  std::size_t dot = operand.find('.');
  if (dot == std::string_view::npos) {
    name.assign(operand);
    bit.assign(operand);
  } else {
    name.assign(operand.substr(0, dot));
    bit.assign(operand.substr(dot + 1));
  }
  std::size_t dollar = name.find('$');
  if (dollar != std::string::npos) {
    name.erase(dollar, 1);
    name.insert(0, bit);
  }
}

}  // namespace

int pOperandPrefix(std::string& operand) {
  static constexpr std::string_view kPrefixes[] = {"BYTE.", "WORD.", "HIGH.", "CNST.", "DWRD."};
  int kind = kKindNone;
  for (int i = 0; i < 5; ++i) {
    // The prefix is found anywhere but the first five characters are cut.
    if (operand.find(kPrefixes[i]) != std::string::npos) {
      kind = i + 1;
      operand.erase(0, 5);
    }
  }
  return kind;
}

void pEmitBitTest(Emitter& out, std::string_view operand) {
  std::string name, bit;
  SplitBitOperand(operand, name, bit);
  out.Line("TEST ", name, ",MASK ?", bit);
  out.Line("LAHF");
}

void pEmitBitSet(Emitter& out, std::string_view operand) {
  std::string name, bit;
  SplitBitOperand(operand, name, bit);
  out.Line("OR ", name, ",MASK ?", bit);
}

void pEmitBitClear(Emitter& out, std::string_view operand) {
  std::string name, bit;
  SplitBitOperand(operand, name, bit);
  out.Line("AND ", name, ",NOT MASK ?", bit);
}

void pEmitCompare(Emitter& out, std::string operand) {
  int kind = pOperandPrefix(operand);
  if (operand.size() == 1) kind = kKindConst;
  const std::string& x = operand;
  switch (kind) {
    case kKindByte:
      return out.Line("CMP CL,BYTE PTR ", x);
    case kKindWord:
      return out.Line("CMP CX,WORD PTR ", x);
    case kKindHigh:
      return out.Line("CMP CL,BYTE PTR ", x, "+1");
    case kKindConst:
      return out.Line("CMP CX,", x);
    case kKindDword:
      if (g.Cpu386) return out.Line("CMP ECX,DWORD PTR ", x);
      out.Line("CMP BP,WORD PTR ", x, "+2");
      out.Line("JNZ $+6");
      return out.Line("CMP CX,WORD PTR ", x);
    default: {
      const std::string word = "CMP CX," + x + "\r\n";
      return pEmitBySize(out, x, "CMP CL," + x + "\r\n", word, word);
    }
  }
}

void pEmitBySize(Emitter& out, std::string_view x, std::string_view byteLines,
                 std::string_view wordLines, std::string_view undefinedLines) {
  const bool mayBeUndefined = !undefinedLines.empty();
  if (mayBeUndefined) out.Line("ifdef _?", x);
  out.Line("if (_?", x, " EQ 1)");
  out.Lines(byteLines);
  out.Line("else");
  out.Lines(wordLines);
  out.Line("endif");
  if (mayBeUndefined) {
    out.Line("else");
    out.Lines(undefinedLines);
    out.Line("endif");
  }
}

std::string pBuildMaskList(std::string_view text, bool* refused) {
  *refused = false;
  constexpr int kMaxNames = 8;
  std::size_t i = 0;
  std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::string mask = "NOT (MASK ?";
  for (int names = 0; names < kMaxNames; ++names) {
    while (i < n && text[i] != ' ') mask += text[i++];
    // Only blanks may stand between a name and its AND: a name after any
    // other word would otherwise drop out of the mask unreported.
    while (i < n && text[i] == ' ') ++i;
    if (i >= n || text[i] == ';') break;
    if (text.substr(i, 3) != "AND") {
      pRaiseError(Err::kMaskList);
      *refused = true;
      break;
    }
    i += 3;
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) break;
    mask += " OR MASK ?";
  }
  mask += ')';
  return mask;
}

void pSplitCommas(std::string_view text) {
  std::string* pieces[] = {&g.Piece1, &g.Piece2, &g.Piece3, &g.Piece4};
  for (std::string* p : pieces) p->clear();
  std::size_t start = 0;
  for (std::string* p : pieces) {
    std::size_t comma = text.find(',', start);
    p->assign(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

std::string pLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string pUpCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace kalora
