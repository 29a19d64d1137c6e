// Data declarations: named-bit record bytes (DFM), zeroing of data ranges
// (CLEAR/NULY) and the change-detecting condition blocks (DFCOND, CONDBL).
//
// A record byte is an assembler RECORD of eight one-bit fields, "?" + bit
// name, declared from bit 7 down to bit 0. Every bit name is also an EQU
// alias of the record's variable, so "TEST A,MASK ?A" tests the right byte
// without naming it. The predefined records of the header go through the
// same expansion, which is why RecordTypeNumber and DummyFieldNumber carry
// on from them into the user's declarations.
#include <array>
#include <string>
#include <string_view>

#include "compiler/kalora.h"

namespace kalora {

namespace {

constexpr std::size_t kRecordBits = 8;

// The expansion of one record: line comment, RECORD line, aliases, size
// symbol and variable. names[0] is bit 0; only an empty name becomes a dummy
// field, numbered from bit 7 down.
void WriteRecordLines(const std::string& variable, std::array<std::string, kRecordBits> names) {
  const std::string type = "??" + std::to_string(g.RecordTypeNumber) + "R";
  for (std::size_t bit = kRecordBits; bit-- > 0;) {
    if (names[bit].empty()) names[bit] = "???" + std::to_string(g.DummyFieldNumber++);
  }

  std::string& t = g.PendingText;
  t = ";  ... LINE " + fLineNumberText() + "\r\n";
  t += type + " RECORD ";
  for (std::size_t bit = kRecordBits; bit-- > 0;) {
    t += "?" + names[bit] + ":1";
    t += bit > 0 ? "," : "\r\n";
  }
  pPrint(t);

  for (std::size_t bit = kRecordBits; bit-- > 0;) pPrintLine(names[bit] + " EQU " + variable);

  t = "_?" + variable + " = 1\r\n";
  t += variable + " " + type + " <>";
  pWritePending();
  ++g.RecordTypeNumber;
}

}  // namespace

void pWriteRecord(const std::string& label, const std::array<std::string, 8>& bitNames) {
  std::array<std::string, kRecordBits> names = bitNames;
  for (std::string& name : names) {
    if (name == "-") name.clear();
  }
  WriteRecordLines(label, names);
}

void pDeclareRecord(Operands& o) {
  g.ErrorCode = 0;
  std::string_view text = o.Line;
  text = text.substr(0, text.find(';'));

  // The commas that separate the eight names, first to last.
  std::array<std::size_t, kRecordBits - 1> commas{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') continue;
    if (count < commas.size()) commas[count] = i;
    ++count;
  }
  if (count != commas.size()) {
    pRaiseError(Err::kDfmCount);
    pWritePending();
    return;
  }

  // The first name starts after the blank that ends the mnemonic.
  std::size_t blank = text.rfind(' ', commas[0]);
  std::size_t firstStart = blank == std::string_view::npos ? 0 : blank + 1;
  std::array<std::string, kRecordBits> names;
  names[0] = text.substr(firstStart, commas[0] - firstStart);
  for (std::size_t bit = 1; bit < kRecordBits; ++bit) {
    std::size_t start = commas[bit - 1] + 1;
    std::size_t end = bit < commas.size() ? commas[bit] : text.size();
    names[bit] = text.substr(start, end - start);
  }
  for (std::string& name : names) pRemoveBlanks(name);

  std::string variable;
  if (g.LabelPending) {
    variable = g.PendingLabel;
    g.LabelPending = false;
  } else {
    variable = "__?N" + std::to_string(++g.AnonRecordNumber);
  }
  WriteRecordLines(variable, names);
}

}  // namespace kalora
