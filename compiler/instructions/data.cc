// Data declarations: named-bit record bytes (DFM), zeroing of data ranges
// (CLEAR/NULY) and the change-detecting condition blocks (DFCOND, CONDBL).
//
// A record byte is an assembler RECORD of eight one-bit fields, "?" + bit
// name, declared from bit 7 down to bit 0. Every bit name is also an EQU
// alias of the record's variable, so "TEST A,MASK ?A" tests the right byte
// without naming it. The predefined records of the header go through the
// same expansion, which is why RecordTypeNumber and DummyFieldNumber carry
// on from them into the user's declarations.
#include <algorithm>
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
void WriteRecordLines(Emitter& out, const std::string& variable,
                      std::array<std::string, kRecordBits> names) {
  const std::string type = "??" + std::to_string(g.RecordTypeNumber) + "R";
  for (std::size_t bit = kRecordBits; bit-- > 0;) {
    if (names[bit].empty()) names[bit] = "???" + std::to_string(g.DummyFieldNumber++);
  }

  out.LineComment();
  out.Put(type);
  out.Put(" RECORD ");
  for (std::size_t bit = kRecordBits; bit-- > 0;) {
    out.Put('?');
    out.Put(names[bit]);
    out.Put(":1");
    if (bit > 0) out.Put(',');
  }
  out.EndLine();
  for (std::size_t bit = kRecordBits; bit-- > 0;) out.Line(names[bit], " EQU ", variable);
  out.Line("_?", variable, " = 1");
  out.Line(variable, " ", type, " <>");
  ++g.RecordTypeNumber;
  pNoteRecordBits(variable, names);
}

}  // namespace

void pWriteRecord(Emitter& out, const std::string& label,
                  const std::array<std::string, 8>& bitNames) {
  std::array<std::string, kRecordBits> names = bitNames;
  for (std::string& name : names) {
    if (name == "-") name.clear();
  }
  WriteRecordLines(out, label, names);
}

void pDeclareRecord(Operands& o, Emitter& out) {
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
  if (count != commas.size()) return out.Refuse(Err::kDfmCount);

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
  WriteRecordLines(out, variable, names);
}

void pClearData(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kClearMissing);
  const std::string& from = o.Op1;
  const std::string& to = o.Op2;
  out.LineMark();
  if (!g.opt.DualTarget) {
    out.Line("XOR AL,AL");
    out.Line("LEA DI,", from);
    out.Line("MOV CX,", to, "-", from);
    out.Line("REP STOS BYTE PTR ES:[DI]");
    return;
  }
  // The DUAL forms end with ES on the PLC data segment, and an empty line.
  if (from == "GLOBAL" && to == "ALL") {
    // The user's data of the shared segment: everything after the header.
    out.Lines(kSelectData1);
    out.Line("XOR AL,AL");
    out.Line("MOV DI,OFFSET DGROUP:__?CLEAR_DATAROZ");
    out.Line("MOV CX,( __?END_DATAROZ -  __?CLEAR_DATAROZ )");
    out.Line("REP STOS BYTE PTR ES:[DI]");
    out.Lines(kSelectDataPlc);
  } else if (from == "INTERNAL" && to == "ALL") {
    out.Lines(kSelectDataPlc);
    out.Line("XOR AL,AL");
    out.Line("XOR DI,DI");
    out.Line("MOV CX,0FFF0h");
    out.Line("REP STOS BYTE PTR ES:[DI]");
  } else {
    out.Lines(kSelectDataPlc);
    out.Line("XOR AL,AL");
    out.Line("MOV CX,", to, " - ", from);
    out.Line("XOR SI,SI");
    out.Line("NOP");
    out.Line("NOP");
    out.Line("MOV BYTE PTR ", from, "[SI],AL");
    out.Line("INC SI");
    out.Line("CMP SI,CX");
    out.Line("JB $-9");
  }
  out.EmptyLine();
}

// Each DFCOND owns the next byte of ?PAMCD, where its group's bits of the
// previous cycle are kept; the module starts reset the pointer, so the
// cell of a DFCOND is fixed by its place in the module.
void pConditionGroup(Operands& o, Emitter& out) {
  std::string_view text = o.Line;
  text = text.substr(std::min<std::size_t>(6, text.size()));
  text = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  text = text.substr(0, text.find(';'));
  if (text.empty()) return out.Refuse(Err::kDfcondMissing);
  // A bad list is reported, but its message never stood in the assembler
  // file: the group's code follows as for a good one.
  bool maskRefused;
  const std::string mask = pBuildMaskList(text, &maskRefused);
  // The first name is an alias of the group's byte.
  const std::string_view byte = text.substr(0, text.find(' '));

  out.LineMark();
  if (g.ConditionOpen != 0) {
    g.ConditionOpen = 0;
    out.Line("MOV DL,0");  // DL: some group of this block changed
  }
  out.Line("MOV SI,?PAMCD_SI");
  out.Line("INC SI");
  out.Line("MOV ?PAMCD_SI,SI");
  out.Line("MOV AL,", byte);
  out.Line("OR AL,", mask);
  out.Line("CMP AL,DS:[SI]");
  out.Line("JZ $+6");
  out.Line("MOV DS:[SI],AL");
  out.Line("MOV DL,0FH");
}

void pConditionJump(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kCondblMissing);
  g.ConditionOpen = 255;
  out.LineMark();
  out.Line("OR DL,DL");
  out.Line("JZ ", o.Op1);
}

}  // namespace kalora
