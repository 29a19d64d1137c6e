// Warnings of our own: mistakes the compiler lets through to the assembler
// (or that write the wrong code) told to the engineer on standard error, in
// the "file:line:col: warning: text [W-kind]" form that editors and build
// tools read. They never count as errors, never change an output file or the
// exit code, and KORVET_WARNINGS=0 silences them.
//
// The driver calls pWarnBeforeStatement before a line's handler runs and
// pWarnAfterStatement after it, and pWarnAtEnd once before the end of run.
// Line numbers are the physical lines of the source file (not LineNumber,
// which a chain hands on and which starts again after 9999).
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/dos_warning.h"

namespace kalora {

namespace {

WarningState& w() {
  return g.warn;
}

// 1-based column of the word in the listed line (same bytes as the raw line,
// case folded), searched from byte `from`; 1 when it is not there as written
// (an operand whose blanks the splitter removed).
std::size_t ColumnOf(std::string_view word, std::size_t from = 0) {
  const std::string& line = g.ListedLine;
  if (word.empty()) return 1;
  for (std::size_t at = line.find(word, from); at != std::string::npos;
       at = line.find(word, at + 1)) {
    bool startOk = at == 0 || !fIsWordChar(line[at - 1]);
    bool endOk = at + word.size() >= line.size() || !fIsWordChar(line[at + word.size()]);
    if (startOk && endOk) return at + 1;
  }
  return 1;
}

// Where the operand part starts in the listed line: after the mnemonic.
std::size_t OperandsFrom() {
  std::size_t col = ColumnOf(g.Mnemonic);
  return col - 1 + g.Mnemonic.size();
}

void Warn(std::size_t line, std::size_t column, std::string_view kind, const std::string& text) {
  if (!w().Enabled) return;
  dos::WriteWarning(w().SourcePath, line, column, kind, text);
}

void WarnHere(std::size_t column, std::string_view kind, const std::string& text) {
  Warn(w().SourceLine, column, kind, text);
}

// The section keywords: the start's canonical name; its end is name + "_END".
// clang-format off
constexpr std::string_view kSectionStarts[] = {
    "VSTUP", "PRIPRAVNE_FUNKCE", "ZAVERECNE_FUNKCE", "PROVOZ_VYSTUP", "PIS_INIT", "PIS_CLEAR",
    "PIS_HALT", "PIS_FAST", "PIS_FAR", "PIS_CONT", "PIS_SFAST",
};
// The blocks whose step statements hold up the NC's block.
constexpr std::string_view kStepBlocks[] = {"PRIPRAVNE_FUNKCE", "ZAVERECNE_FUNKCE"};
constexpr std::string_view kStepStatements[] = {"BEX", "EX", "EX0", "EX1", "TIM", "TEX0", "TEX1"};
// Most rows are longer: their length alone tells them apart.
constexpr std::size_t kLongestStepName = [] {
  std::size_t n = 0;
  for (std::string_view s : kStepStatements) n = std::max(n, s.size());
  return n;
}();
constexpr std::string_view kBitStatements[] = {"LDR", "LO", "LA", "LX"};
constexpr std::string_view kPrefixes[] = {"BYTE.", "WORD.", "HIGH.", "CNST.", "DWRD.", "TEXT.", "OFFS."};
// Assembler words that legitimately stand in statement position (passed
// through); never offered a "did you mean".
constexpr std::string_view kAssemblerWords[] = {
    "AAA", "AAD", "AAM", "AAS", "ADC", "ADD", "AND", "CALL", "CALLF", "CBW", "CDQ", "CLC", "CLD",
    "CLI", "CMC", "CMP", "CMPSB", "CMPSW", "CWD", "CWDE", "DAA", "DAS", "DEC", "DIV", "ENTER",
    "HLT", "IDIV", "IMUL", "IN", "INC", "INT", "INTO", "IRET", "JA", "JAE", "JB", "JBE", "JC",
    "JCXZ", "JE", "JG", "JGE", "JL", "JLE", "JMP", "JMPF", "JNA", "JNAE", "JNB", "JNBE", "JNC",
    "JNE", "JNG", "JNGE", "JNL", "JNLE", "JNO", "JNP", "JNS", "JNZ", "JO", "JP", "JPE", "JPO",
    "JS", "JZ", "LAHF", "LDS", "LEA", "LEAVE", "LES", "LFS", "LGS", "LODSB", "LODSW", "LOOP",
    "LOOPE", "LOOPNE", "LOOPNZ", "LOOPZ", "LSS", "MOV", "MOVSB", "MOVSW", "MOVSX", "MOVZX", "MUL",
    "NEG", "NOP", "NOT", "OR", "OUT", "POP", "POPA", "POPAD", "POPF", "PUSH", "PUSHA", "PUSHAD",
    "PUSHF", "RCL", "RCR", "REP", "REPE", "REPNE", "REPNZ", "REPZ", "RET", "RETF", "ROL", "ROR",
    "SAHF", "SAL", "SAR", "SBB", "SCASB", "SCASW", "SETC", "SHL", "SHLD", "SHR", "SHRD", "STC",
    "STD", "STI", "STOSB", "STOSW", "SUB", "TEST", "WAIT", "XCHG", "XLAT", "XOR",
    "ALIGN", "ASSUME", "DB", "DD", "DF", "DQ", "DT", "DW", "ELSE", "END", "ENDIF", "ENDM", "ENDP",
    "ENDS", "EQU", "EVEN", "EXTRN", "GROUP", "IF", "IFDEF", "IFNDEF", "INCLUDE", "LABEL", "LOCAL",
    "MACRO", "NAME", "ORG", "PROC", "PUBLIC", "RECORD", "SEGMENT", "STRUC", "TITLE", ".MODEL",
    ".386", ".486", "JUMPS", "%LIST", "%NOLIST",
};
// Words that make the word before them a name the assembler defines.
constexpr std::string_view kDefiningWords[] = {
    "DB", "DW", "DD", "DF", "DQ", "DT", "EQU", "LABEL", "RECORD", "STRUC", "PROC", "ENDP",
    "SEGMENT", "ENDS", "MACRO", "ENDM", "GROUP",
};
// clang-format on

template <std::size_t N>
bool OneOf(std::string_view name, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

std::string_view SectionStartOf(std::string_view name) {
  for (std::string_view start : kSectionStarts) {
    if (name == start) return start;
  }
  return {};
}

std::string_view SectionEndOf(std::string_view name) {
  if (name.size() <= 4 || name.substr(name.size() - 4) != "_END") return {};
  std::string_view start = name.substr(0, name.size() - 4);
  for (std::string_view known : kSectionStarts) {
    if (start == known) return known;
  }
  return {};
}

// The nearest statement name, or empty.
std::string NearestStatement(std::string_view word) {
  dos::NearestName nearest(word);
  for (const Statement& s : w().Statements) {
    if (s.name != nullptr) nearest.Consider(s.name);
    if (s.alias != nullptr) nearest.Consider(s.alias);
  }
  if (g.opt.DualTarget) {
    for (const Statement& s : w().DualStatements) {
      if (s.name != nullptr) nearest.Consider(s.name);
    }
  }
  return nearest.Best();
}

void CheckUnknownWord() {
  if (g.Mnemonic.empty() || OneOf(g.Mnemonic, kAssemblerWords)) return;
  // "T1 DB ?", "X EQU 5", "N = 3": an assembler name, not a misspelt statement.
  std::string_view after = std::string_view(g.ListedLine).substr(OperandsFrom());
  while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
  std::string_view next = after.substr(0, after.find_first_of(" \t"));
  if (OneOf(next, kDefiningWords) || (!after.empty() && after.front() == '=')) return;
  std::string near = NearestStatement(g.Mnemonic);
  if (near.empty()) return;
  WarnHere(ColumnOf(g.Mnemonic), "unknown",
           "'" + g.Mnemonic + "' is not a statement and goes to the assembler as it stands; " +
               "did you mean " + near + "?");
}

// An operand that is nothing but a prefix or a "-".
void CheckEmptyOperands(const Statement& s, std::string_view name) {
  const std::string* ops[] = {&g.Op1, &g.Op2, &g.Op3, &g.Op4};
  std::size_t count = 0;
  switch (s.input) {
    case Input::kOp1:
      count = 1;
      break;
    case Input::kOp1Op2:
      count = 2;
      break;
    case Input::kOp1Op3:
      count = 3;
      break;
    case Input::kOp1Op4:
      count = 4;
      break;
    default:
      return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view op = *ops[i];
    std::string_view body = op;
    // A lone "-" negates nothing in a bit operand; elsewhere (the axis and
    // analog statements) it is a placeholder of its own.
    if (!body.empty() && body.front() == '-' && OneOf(name, kBitStatements)) {
      body.remove_prefix(1);
    }
    bool onlyPrefix = body.empty() || (body.size() == 5 && OneOf(body, kPrefixes));
    if (op.empty() || !onlyPrefix) continue;
    WarnHere(ColumnOf(op, OperandsFrom()), "empty-operand",
             "operand '" + std::string(op) + "' of " + g.Mnemonic +
                 " has nothing after its prefix; the assembler rejects the line");
  }
}

// Names longer than a field holds: the splitter cut them. A label is cut
// on every line; operands only where the statement takes them as fields
// (DFM, FL, WR and the other whole-line statements read the line itself).
void CheckCutNames(const Statement* s) {
  std::string_view line = g.ListedLine;
  if (line.size() <= MAX_FIELD) return;  // most lines: no word can be too long
  std::size_t semicolon = line.find(';');
  if (semicolon != std::string_view::npos) line = line.substr(0, semicolon);
  auto report = [&](std::size_t at, std::size_t end) {
    std::string word(line.substr(at, end - at));
    WarnHere(at + 1, "cut",
             "name of " + std::to_string(word.size()) + " characters cut to " +
                 std::to_string(MAX_FIELD) + ": '" + word.substr(0, MAX_FIELD) + "'");
  };
  std::size_t first = 0;
  while (first < line.size() && !fIsWordChar(line[first])) ++first;
  std::size_t firstEnd = first;
  while (firstEnd < line.size() && fIsWordChar(line[firstEnd])) ++firstEnd;
  if (firstEnd < line.size() && line[firstEnd] == ':' && firstEnd - first > MAX_FIELD) {
    report(first, firstEnd);
  }
  if (s == nullptr || s->input == Input::kWorkLine || s->input == Input::kRawLine ||
      s->input == Input::kNothing) {
    return;
  }
  for (std::size_t i = OperandsFrom(); i < line.size();) {
    if (!fIsWordChar(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && fIsWordChar(line[end])) ++end;
    if (end - i > MAX_FIELD) report(i, end);
    i = end;
  }
}

void CheckStepContext(std::string_view name) {
  if (name.size() > kLongestStepName || !OneOf(name, kStepStatements)) return;
  if (w().MechanismOpen || OneOf(w().OpenSection, kStepBlocks)) return;
  std::string context = w().LastStepContext.empty()
                            ? "there is no step context yet"
                            : "it works on the step context of " + w().LastStepContext;
  WarnHere(
      ColumnOf(g.Mnemonic), "step",
      "step statement " + g.Mnemonic + " outside a mechanism or function block (" + context + ")");
}

// The field names of the mask lists in the constant forms of FL, FL1, FL0,
// WR and in DFCOND must all be bits of one record: the code writes the byte
// of the first name only.
void CheckMaskRecords(std::string_view name) {
  bool constantForm = (name == "FL" && !g.FlVersion1) || (name == "FL1" && !g.Fl1Version1) ||
                      (name == "FL0" && !g.Fl0Version1) || (name == "WR" && !g.WrVersion1) ||
                      name == "DFCOND";
  if (!constantForm || (name != "DFCOND" && g.opt.DualTarget)) return;
  std::string_view text = g.WorkLine;
  std::size_t semicolon = text.find(';');
  if (semicolon != std::string_view::npos) text = text.substr(0, semicolon);
  text.remove_prefix(std::min(text.size(), name.size()));
  bool lists = name != "WR" && name != "DFCOND";  // c,list[,c,list]: the lists are pieces 2 and 4
  std::size_t piece = 1;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    std::string_view list =
        text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
    if (!lists || piece % 2 == 0) {
      std::string firstName, firstRecord;
      for (std::size_t i = 0; i < list.size();) {
        if (list[i] == ' ') {
          ++i;
          continue;
        }
        std::size_t end = list.find(' ', i);
        if (end == std::string_view::npos) end = list.size();
        std::string word(list.substr(i, end - i));
        i = end;
        if (word == "AND") continue;
        auto it = w().RecordOfBit.find(word);
        if (it == w().RecordOfBit.end()) continue;
        if (firstRecord.empty()) {
          firstName = word;
          firstRecord = it->second;
        } else if (it->second != firstRecord) {
          WarnHere(ColumnOf(word, OperandsFrom()), "mask",
                   "mask list of " + g.Mnemonic + " mixes records: " + firstName + " is a bit of " +
                       firstRecord + ", " + word + " of " + it->second + "; only " + firstRecord +
                       " is written");
          return;
        }
      }
    }
    if (comma == std::string_view::npos) break;
    at = comma + 1;
    ++piece;
  }
}

// Section, mechanism and frame bookkeeping before the handler runs.
void TrackStructure(std::string_view name) {
  if (name == "DATA") w().DataSeen = true;
  if (name == "START") w().StartSeen = true;
  if (std::string_view start = SectionStartOf(name); !start.empty()) {
    if (!w().OpenSection.empty()) {
      Warn(w().OpenSectionLine, 1, "section",
           "section " + w().OpenSection + " is not closed: no " + w().OpenSection + "_END before " +
               g.Mnemonic + " at line " + std::to_string(w().SourceLine));
    }
    w().OpenSection = start;
    w().OpenSectionLine = w().SourceLine;
    if (OneOf(start, kStepBlocks)) w().LastStepContext = std::string(start);
  } else if (std::string_view end = SectionEndOf(name); !end.empty()) {
    if (w().OpenSection != end) {
      WarnHere(ColumnOf(g.Mnemonic), "section",
               g.Mnemonic + " closes no open " + std::string(end) +
                   (w().OpenSection.empty() ? "" : " (" + w().OpenSection + " is open)"));
    }
    w().OpenSection.clear();
  } else if (name == "MECH_BEGIN") {
    if (w().MechanismOpen) {
      Warn(w().MechanismLine, 1, "mechanism",
           "MECH_BEGIN " + w().MechanismName + " has no MECH_END before the next MECH_BEGIN " +
               "at line " + std::to_string(w().SourceLine));
    }
    if (!g.Op1.empty()) {
      w().MechanismOpen = true;
      w().MechanismName = g.Op1;
      w().MechanismLine = w().SourceLine;
      w().LastStepContext = "MECH_BEGIN " + g.Op1;
    }
  } else if (name == "MECH_END") {
    w().MechanismOpen = false;
  }
}

}  // namespace

void pWarnStart(const std::vector<std::string>& params, std::span<const Statement> statements,
                std::span<const Statement> dualStatements) {
  WarningState& s = w();
  s.SourcePath = params.empty() ? std::string() : params[0];
  s.Enabled = dos::WarningsEnabled();
  s.Statements = statements;
  s.DualStatements = dualStatements;
}

void pWarnBeforeStatement(const Statement* s) {
  ++w().SourceLine;
  w().DepthBefore = g.StackDepth;
  w().ErrorsBefore = g.ErrorCount;
  CheckCutNames(s);
  if (s == nullptr) {
    CheckUnknownWord();
    return;
  }
  const std::string_view name = s->name;
  CheckEmptyOperands(*s, name);
  CheckStepContext(name);
  CheckMaskRecords(name);
  TrackStructure(name);
  w().LastName = name;
}

void pWarnNoStatement() {
  ++w().SourceLine;
  CheckCutNames(nullptr);
}

void pWarnAfterStatement() {
  WarningState& s = w();
  // Keep one entry per saved result: an LDR that pushed adds its line, a
  // pop or a section start takes entries away.
  while (s.SavedBy.size() > g.StackDepth) s.SavedBy.pop_back();
  while (s.SavedBy.size() < g.StackDepth) {
    s.SavedBy.push_back({s.SourceLine, ColumnOf(g.Mnemonic), false});
  }
  bool unbalanced = g.ErrorCount != s.ErrorsBefore && g.ErrorCode == 104 && s.LastName != "NULY";
  if (!unbalanced) return;
  for (SavedResult& saved : s.SavedBy) {
    if (saved.Told) continue;
    saved.Told = true;
    Warn(saved.Line, saved.Column, "stack",
         "the result saved by this LDR is never taken back (LO, LA or LX without operand); "
         "error 104 at line " +
             std::to_string(s.SourceLine));
  }
}

void pNoteRecordBits(const std::string& record, const std::array<std::string, 8>& names) {
  for (const std::string& name : names) {
    if (!name.empty()) w().RecordOfBit[name] = record;
  }
}

void pWarnAtEnd() {
  WarningState& s = w();
  std::size_t last = std::max<std::size_t>(s.SourceLine, 1);
  if (!s.OpenSection.empty()) {
    Warn(s.OpenSectionLine, 1, "section",
         "section " + s.OpenSection + " is not closed: no " + s.OpenSection + "_END");
  }
  if (s.MechanismOpen) {
    Warn(s.MechanismLine, 1, "mechanism", "MECH_BEGIN " + s.MechanismName + " has no MECH_END");
  }
  if (g.opt.UnitNumber != 0) return;  // units end at their file's end, without STOP
  if (!s.DataSeen) {
    Warn(last, 1, "frame", "the program has no DATA: the assembler file gets no frame");
  } else if (!s.StartSeen) {
    Warn(last, 1, "frame", "the program has no START: its data segment is never closed");
  }
  if (!g.StopSeen) Warn(last, 1, "stop", "the program ends without STOP");
}

}  // namespace kalora
