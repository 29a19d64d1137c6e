// Source lines: reading, case folding, splitting into label, mnemonic,
// operands and comment; and the writers of the assembler file.
//
// A line is split twice: once into the mnemonic and the rest, then the rest,
// its blanks removed, into the operands. So operands are separated by commas
// (or any other delimiter) and a blank inside an operand joins its parts.
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {

enum CharClass : std::uint8_t {
  kDelimiter,     // blank, TAB, comma, ':', '=', '*', '/', '#', '"', 8-bit bytes, ...
  kWordChar,      // part of a field
  kCommentStart,  // ';'
};

// The splitter looks each byte up here instead of testing ranges: the line
// loop is the compiler's hot path and a source may hold any bytes.
constexpr std::array<std::uint8_t, 256> MakeClassTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = kWordChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kWordChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kWordChar;
  for (char c : std::string_view("@?+.-()[]'$_")) t[static_cast<unsigned char>(c)] = kWordChar;
  t[';'] = kCommentStart;
  return t;
}
constexpr std::array<std::uint8_t, 256> kCharClass = MakeClassTable();

// fSplitLine, also telling where the label's colon ended (index after it).
// The splitter's character table read a run at a time: everything from the
// first ';' is the comment; before it, runs of word characters are the
// fields, and the field after the last one begins the rest. Outputs given as
// null are not kept (the line loop needs few of them).
int SplitLine(std::string_view text, int maxFields, std::string* fields[4], std::string& rest,
              std::string* label, std::string* comment, std::size_t* labelEnd) {
  for (int i = 0; i < 4; ++i) {
    if (fields[i] != nullptr) fields[i]->clear();
  }
  rest.clear();
  if (label != nullptr) label->clear();
  if (comment != nullptr) comment->clear();
  *labelEnd = 0;
  if (maxFields < 1 || maxFields > 4) return 1;

  std::size_t semicolon = text.find(';');
  if (semicolon != std::string_view::npos) {
    if (comment != nullptr) comment->assign(text.substr(semicolon));
    text = text.substr(0, semicolon);
  }
  auto isWord = [](char c) { return kCharClass[static_cast<unsigned char>(c)] == kWordChar; };
  int j = 0;
  bool afterWord = false;  // the previous character ended a field
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (!isWord(text[i])) {
      // A first word directly followed by a colon is the label.
      if (afterWord && j == 1 && text[i] == ':') {
        if (label != nullptr) {
          *label = *fields[0];
          *label += ':';
        }
        fields[0]->clear();
        j = 0;
        *labelEnd = i + 1;
      }
      afterWord = false;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < n && isWord(text[end])) ++end;
    if (++j > maxFields) {
      rest.assign(text.substr(i));
      break;
    }
    fields[j - 1]->assign(text.substr(i, std::min(end - i, MAX_FIELD)));
    afterWord = true;
    i = end;
  }
  return 0;
}

}  // namespace

bool fIsWordChar(char c) {
  return kCharClass[static_cast<unsigned char>(c)] == kWordChar;
}

bool ReadSourceLine() {
  if (!g.files->Source.ReadLine(&g.RawLine, MAX_LINE)) return false;
  ++g.LineNumber;
  return true;
}

void pUpcaseOutsideQuotes(std::string& text) {
  for (char& c : text) {
    if (c == '\'') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void pBlankTabs(std::string& text) {
  for (char& c : text) {
    if (c == '\t' || c == '<' || c == '>') c = ' ';
  }
  std::size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void pRemoveBlanks(std::string& text) {
  std::erase(text, ' ');
}

int fSplitLine(std::string_view text, int maxFields, std::string& field1, std::string& field2,
               std::string& field3, std::string& field4, std::string& rest, std::string& label,
               std::string& comment) {
  std::string* fields[4] = {&field1, &field2, &field3, &field4};
  std::size_t labelEnd;
  return SplitLine(text, maxFields, fields, rest, &label, &comment, &labelEnd);
}

// In one pass each: ListedLine is RawLine case-folded, WorkLine that with
// TABs and angle brackets blanked and the leading blanks dropped.
void pPrepareLine() {
  const std::string& raw = g.RawLine;
  std::string& listed = g.ListedLine;
  const std::size_t n = raw.size();
  listed.resize(n);
  const void* quote = std::memchr(raw.data(), '\'', n);
  const std::size_t folded =
      quote != nullptr ? static_cast<std::size_t>(static_cast<const char*>(quote) - raw.data()) : n;
  for (std::size_t i = 0; i < folded; ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    listed[i] = static_cast<char>(static_cast<unsigned>(c - 'a') < 26u ? c - ('a' - 'A') : c);
  }
  if (folded < n) std::memcpy(&listed[folded], raw.data() + folded, n - folded);

  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '<' || c == '>'; };
  std::size_t first = 0;
  while (first < n && blank(listed[first])) ++first;
  std::string& work = g.WorkLine;
  work.resize(n - first);
  for (std::size_t k = first; k < n; ++k) {
    char c = listed[k];
    work[k - first] = c == '\t' || c == '<' || c == '>' ? ' ' : c;
  }

  std::string* first4[4] = {&g.Mnemonic, nullptr, nullptr, nullptr};
  SplitLine(work, 1, first4, g.OperandText, &g.Label, &g.Comment, &g.LabelEnd);
  pRemoveBlanks(g.OperandText);
  std::string* operands[4] = {&g.Op1, &g.Op2, &g.Op3, &g.Op4};
  std::size_t unusedEnd;
  SplitLine(g.OperandText, 4, operands, g.ExtraOperands, nullptr, nullptr, &unusedEnd);
}

void pRemoveLabel() {
  g.WorkLine.erase(0, g.LabelEnd);
  std::size_t first = g.WorkLine.find_first_not_of(' ');
  g.WorkLine.erase(0, first == std::string::npos ? g.WorkLine.size() : first);
}

LineNumberText::LineNumberText()
    : size(static_cast<std::size_t>(
          std::to_chars(digits, digits + sizeof digits, g.LineNumber).ptr - digits)) {}

void Emitter::LineMark() {
  const LineNumberText n;
  if (g.LineInfoOn) {
    g.MarkD = true;
    Line("    ?debug  L ", n);
    Line("; ", g.RawLine);
    return;
  }
  Line(";  ... LINE ", n);
  if (!g.TraceOn) return;
  g.MarkD = true;
  if (!g.opt.DualTarget) {
    // The decimal digits read as hexadecimal: the word holds the line as
    // packed BCD, the form in which the monitor reports the stop line. Text,
    // not a conversion, so a line past 9999 keeps all its digits too.
    Line("MOV AKTUAL_LINE,", n, "H");
    Line("INT 3");
  } else {
    // The ORVENA trace form takes the number as it stands.
    Line("MOV ESI,", n, g.opt.WinDebug ? "" : "H");
    Line("INT 207");
  }
}

void Emitter::LineComment() {
  Line(";  ... LINE ", LineNumberText());
}

void pPrintData(std::string_view text) {
  g.files->DataCollect.Write(text);
}

void pPrintLink(std::string_view text) {
  g.files->UnitLink.Write(text);
}

}  // namespace kalora
