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
  pNoteRecordBits(variable, names);
}

}  // namespace

void pWriteRecord(const std::string& label, const std::array<std::string, 8>& bitNames) {
  std::array<std::string, kRecordBits> names = bitNames;
  for (std::string& name : names) {
    if (name == "-") name.clear();
  }
  WriteRecordLines(label, names);
}

void pDeclareRecord(Operands& o, Emitter& out) {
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
  if (count != commas.size()) return pWriteError(Err::kDfmCount);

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

void pClearData(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kClearMissing);
  const std::string& from = o.Op1;
  const std::string& to = o.Op2;
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!g.opt.DualTarget) {
    t += "XOR AL,AL\r\n";
    t += "LEA DI," + from + "\r\n";
    t += "MOV CX," + to + "-" + from + "\r\n";
    t += "REP STOS BYTE PTR ES:[DI]";
  } else if (from == "GLOBAL" && to == "ALL") {
    // The user's data of the shared segment: everything after the header.
    t += "MOV AX,SelSupD1_SH\r\n"
         "MOV ES,AX\r\n"
         "XOR AL,AL\r\n"
         "MOV DI,OFFSET DGROUP:__?CLEAR_DATAROZ\r\n"
         "MOV CX,( __?END_DATAROZ -  __?CLEAR_DATAROZ )\r\n"
         "REP STOS BYTE PTR ES:[DI]\r\n"
         "MOV AX,SelSupDPLC_SH\r\n"
         "MOV ES,AX\r\n";
  } else if (from == "INTERNAL" && to == "ALL") {
    t += "MOV AX,SelSupDPLC_SH\r\n"
         "MOV ES,AX\r\n"
         "XOR AL,AL\r\n"
         "XOR DI,DI\r\n"
         "MOV CX,0FFF0h\r\n"
         "REP STOS BYTE PTR ES:[DI]\r\n";
  } else {
    t += "MOV AX,SelSupDPLC_SH\r\n";
    t += "MOV ES,AX\r\n";
    t += "XOR AL,AL\r\n";
    t += "MOV CX," + to + " - " + from + "\r\n";
    t += "XOR SI,SI\r\n";
    t += "NOP\r\n";
    t += "NOP\r\n";
    t += "MOV BYTE PTR " + from + "[SI],AL\r\n";
    t += "INC SI\r\n";
    t += "CMP SI,CX\r\n";
    t += "JB $-9\r\n";
  }
  pWritePending();
}

// Each DFCOND owns the next byte of ?PAMCD, where its group's bits of the
// previous cycle are kept; the module starts reset the pointer, so the
// cell of a DFCOND is fixed by its place in the module.
void pConditionGroup(Operands& o, Emitter& out) {
  std::string_view text = o.Line;
  text = text.substr(std::min<std::size_t>(6, text.size()));
  text = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  text = text.substr(0, text.find(';'));
  if (text.empty()) return pWriteError(Err::kDfcondMissing);
  std::string mask = pBuildMaskList(text);
  // The first name is an alias of the group's byte.
  std::string_view byte = text.substr(0, text.find(' '));

  pWriteLineMark();
  std::string& t = g.PendingText;
  if (g.ConditionOpen != 0) {
    g.ConditionOpen = 0;
    t += "MOV DL,0\r\n";  // DL: some group of this block changed
  }
  t += "MOV SI,?PAMCD_SI\r\n";
  t += "INC SI\r\n";
  t += "MOV ?PAMCD_SI,SI\r\n";
  t += "MOV AL,";
  t += byte;
  t += "\r\n";
  t += "OR AL," + mask + "\r\n";
  t += "CMP AL,DS:[SI]\r\n";
  t += "JZ $+6\r\n";
  t += "MOV DS:[SI],AL\r\n";
  t += "MOV DL,0FH";
  pWritePending();
}

void pConditionJump(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kCondblMissing);
  g.ConditionOpen = 255;
  pWriteLineMark();
  g.PendingText += "OR DL,DL\r\n";
  g.PendingText += "JZ " + o.Op1;
  pWritePending();
}

}  // namespace kalora
