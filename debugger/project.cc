#include "debugger/project.h"

#include "dos/dos_file.h"
#include "dos/dos_text.h"
#include "support/zaklad.h"

namespace pelikan {

namespace {

constexpr std::size_t kMaxLine = zaklad::kMaxShortStr;

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// The delimiters of a whole word in a declaration line.
bool IsWordDelimiter(char c) {
  return c == ' ' || c == ',' || c == ':';
}

// Every blank removed, the rest upper-cased: how map lines are compared.
std::string Squeeze(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == ' ') continue;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The offset at the front of a reduced map line: up to four hexadecimal
// digits (a shorter run reads as with leading zeros).
std::int32_t LineOffset(std::string_view line) {
  std::int32_t value = 0;
  for (std::size_t i = 0; i < line.size() && i < 4; ++i) {
    int d = HexDigit(line[i]);
    if (d < 0) break;
    value = value * 16 + d;
  }
  return value;
}

// The first line of the reduced map that holds pattern; its offset or -1.
std::int32_t FindInReducedMap(std::string_view reducedMapName, const std::string& pattern) {
  dos::TextReader in;
  if (in.Open(reducedMapName) != dos::kOk) return -1;
  std::string line;
  while (in.ReadLine(&line, kMaxLine)) {
    if (line.find(pattern) != std::string::npos) return LineOffset(line);
  }
  return -1;
}

// The program's START: the line's first word in column 1, followed by a
// blank, a tab, ";" or the line's end. An indented START does not end the
// declarations.
bool IsStartLine(std::string_view line) {
  if (line.size() < 5 || zaklad::Upper(line.substr(0, 5)) != "START") return false;
  return line.size() == 5 || line[5] == ' ' || line[5] == '\t' || line[5] == ';';
}

// A label alone on its line ("C_KUSY:", a comment may follow): it names
// the declaration on the next line.
bool IsLoneLabel(std::string_view line) {
  std::string normal = NormaliseDeclaration(line);
  if (!normal.empty() && normal.back() == ' ') normal.pop_back();
  return normal.size() > 1 && normal.back() == ':' &&
         normal.find_first_of(" :") == normal.size() - 1;
}

// Copies the lines of a text file to out; a file that cannot be opened, or
// that is the output itself, gives nothing. stopAtStart: the source's rule,
// only the declaration lines before its START line, and with a label alone
// on its line the line after it, which declares what the label names.
void CopyDeclarations(std::string_view name, dos::TextWriter& out, bool stopAtStart) {
  if (name.empty() || dos::SameFile(name, kDeclExtractName)) return;
  dos::TextReader in;
  if (in.Open(name) != dos::kOk) return;
  std::string line;
  bool afterLabel = false;
  while (in.ReadLine(&line, kMaxLine)) {
    if (!stopAtStart) {
      out.WriteLine(line);
      continue;
    }
    if (IsStartLine(line)) break;
    const bool declaration =
        (!line.empty() && line[0] == ';') || line.find(':') != std::string::npos;
    if (declaration || (afterLabel && !NormaliseDeclaration(line).empty())) out.WriteLine(line);
    afterLabel = declaration && IsLoneLabel(line);
  }
}

// Closes a working file; a failed one is deleted so nothing half-written
// stays behind.
bool FinishWorkFile(dos::TextWriter& out, std::string_view name, std::string* failedName) {
  if (out.Close() == dos::kOk) return true;
  dos::DeleteFile(name);
  if (failedName) *failedName = std::string(name);
  return false;
}

}  // namespace

// ---- configuration -----------------------------------------------------------

Config::Config() {
  asConfigSlot[kComPort] = "COM1";
  asConfigSlot[kBaudRate] = "2400";
}

int ReadConfig(Config& cfg) {
  dos::TextReader in;
  if (int rc = in.Open(kConfigFileName)) return rc;
  std::string line;
  bool marked = false;
  while (!marked && in.ReadLine(&line, kMaxLine)) marked = line == kConfigMarker;
  while (marked && in.ReadLine(&line, kMaxLine)) {
    // "kk:value": two decimal digits, a colon, a value that is not empty.
    if (line.size() < 4 || line[2] != ':') continue;
    if (line[0] < '0' || line[0] > '9' || line[1] < '0' || line[1] > '9') continue;
    int key = (line[0] - '0') * 10 + (line[1] - '0');
    if (key < 1 || key > MAX_CONFIG) continue;
    cfg.asConfigSlot[key] = line.substr(3);
  }
  in.Close();
  return dos::kOk;
}

// ---- names -------------------------------------------------------------------

std::string ListingFileName(std::string_view projectName) {
  std::string name(projectName);
  name += (!name.empty() && name.back() == '.') ? "LS1" : ".LS1";
  return name;
}

std::string ReducedMapName(std::string_view mapName) {
  std::string name(mapName);
  if (!name.empty()) name.back() = '_';
  return name;
}

std::string ProjectModuleName(std::string_view projectName) {
  std::size_t slash = projectName.find_last_of("\\/:");
  std::string_view base =
      slash == std::string_view::npos ? projectName : projectName.substr(slash + 1);
  return std::string(base.substr(0, base.find('.')));
}

// ---- working files -----------------------------------------------------------

std::string ReduceMapLine(std::string_view line) {
  std::string out(line.substr(std::min<std::size_t>(8, line.size())));
  if (out.size() > 4) out.erase(4, 7);
  out.push_back(' ');
  return out;
}

ReduceResult ReduceMap(const Config& cfg, std::string* failedName) {
  const std::string& mapName = cfg[kMapFileName];
  dos::TextReader map;
  if (map.Open(mapName) != dos::kOk) return ReduceResult::kMapMissing;
  std::string reducedName = ReducedMapName(mapName);
  // A map whose name ends in "_" would be emptied by its own reduction.
  if (dos::SameFile(mapName, reducedName)) {
    if (failedName) *failedName = reducedName;
    return ReduceResult::kWriteFailed;
  }

  dos::DeleteFile(reducedName);
  dos::TextWriter out;
  if (out.Create(reducedName) != dos::kOk) {
    if (failedName) *failedName = reducedName;
    return ReduceResult::kWriteFailed;
  }

  std::string line;
  const std::string module = "MODULE=" + ProjectModuleName(cfg[kProjectName]);
  while (map.ReadLine(&line, kMaxLine)) {
    if (Squeeze(line).find(module) != std::string::npos) break;
  }
  bool header = false;
  while (!header && map.ReadLine(&line, kMaxLine)) {
    header = Squeeze(line).find("BASEOFFSETTYPESYMBOL") != std::string::npos;
  }
  if (!header) {
    out.Close();
    return ReduceResult::kNoHeader;
  }
  while (map.ReadLine(&line, kMaxLine)) {
    if (!line.empty()) out.WriteLine(ReduceMapLine(line));
  }
  return FinishWorkFile(out, reducedName, failedName) ? ReduceResult::kDone
                                                      : ReduceResult::kWriteFailed;
}

std::string NormaliseDeclaration(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size() && IsBlankOrTab(line[i])) ++i;
  bool inRun = false;
  for (; i < line.size() && line[i] != ';'; ++i) {
    char c = line[i];
    if (IsBlankOrTab(c)) {
      if (!inRun) out.push_back(' ');
      inRun = true;
      continue;
    }
    inRun = false;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  if (out.rfind("EQUI ", 0) == 0 || out.rfind("EXTRN ", 0) == 0) out.clear();
  return out;
}

bool ExtractDeclarations(const Config& cfg, std::string* failedName) {
  dos::DeleteFile(kDeclExtractName);
  dos::TextWriter extract;
  if (extract.Create(kDeclExtractName) != dos::kOk) {
    if (failedName) *failedName = std::string(kDeclExtractName);
    return false;
  }
  CopyDeclarations(cfg[kProjectName], extract, true);
  CopyDeclarations(cfg[kExtraDeclFile], extract, false);
  if (!FinishWorkFile(extract, kDeclExtractName, failedName)) return false;

  dos::DeleteFile(kDeclIndexName);
  dos::TextWriter index;
  if (index.Create(kDeclIndexName) != dos::kOk) {
    if (failedName) *failedName = std::string(kDeclIndexName);
    return false;
  }
  dos::TextReader in;
  if (in.Open(kDeclExtractName) == dos::kOk) {
    // A label alone on its line and the declaration on the next one make
    // one line: "C_KUSY: DS 2 ".
    std::string label;
    std::string line;
    while (in.ReadLine(&line, kMaxLine)) {
      std::string normal = NormaliseDeclaration(line);
      if (normal.empty()) continue;
      if (!label.empty() && normal.find(':') == std::string::npos) {
        if (label.back() == ' ') label.pop_back();
        index.WriteLine(label + " " + normal);
        label.clear();
        continue;
      }
      if (!label.empty()) index.WriteLine(label);
      label.clear();
      if (IsLoneLabel(normal)) {
        label = normal;
      } else {
        index.WriteLine(normal);
      }
    }
    if (!label.empty()) index.WriteLine(label);
  }
  return FinishWorkFile(index, kDeclIndexName, failedName);
}

// ---- lookups -------------------------------------------------------------------

std::int32_t FindSymbolAddress(std::string_view reducedMapName, std::string_view name) {
  return FindInReducedMap(reducedMapName, std::string(name) + " ");
}

std::int32_t FindWholeSymbolAddress(std::string_view reducedMapName, std::string_view name) {
  return FindInReducedMap(reducedMapName, " " + std::string(name) + " ");
}

bool MatchDeclarationLine(std::string_view line, std::string_view name, VarRef* ref) {
  *ref = VarRef{};
  if (name.empty()) return false;
  const std::string s = std::string(line) + " ";

  // The first whole-word occurrence; a failed one resumes at the next
  // delimiter behind it.
  std::size_t pos = s.find(name);
  while (pos != std::string::npos) {
    std::size_t end = pos + name.size();
    bool before = pos == 0 || IsWordDelimiter(s[pos - 1]);
    bool after = end < s.size() && IsWordDelimiter(s[end]);
    if (before && after) break;
    std::size_t next = s.find_first_of(" ,:", pos + 1);
    pos = next == std::string::npos ? next : s.find(name, next);
  }
  if (pos == std::string::npos) return false;

  std::size_t colon = s.find(':');
  if (colon == std::string::npos) return true;
  std::string_view decl = std::string_view(s).substr(colon + 1);
  auto startsNear = [&](std::string_view keyword) { return decl.find(keyword) <= 2; };
  VarKind kind = VarKind::kNone;
  bool dfm = false;
  if (startsNear("DFM ")) {
    dfm = true;
  } else if (startsNear("DS 1")) {
    kind = VarKind::kByte;
  } else if (startsNear("DS 2")) {
    kind = VarKind::kWord;
  } else if (startsNear("DS ")) {
    kind = VarKind::kDword;
  } else {
    return true;
  }

  std::string varName = s.substr(0, colon);
  if (!varName.empty() && varName.back() == ' ') varName.pop_back();
  ref->sVarName = varName;
  if (varName != name) ref->sBitName = std::string(name);
  if (dfm) {
    if (pos == 0) {
      ref->BitIndex = 0;
    } else {
      // The names of a DFM list are bits 0..7: the commas up to the one
      // behind the name tell which; the last name has none behind it.
      std::size_t comma = s.find(',', pos + name.size());
      if (comma == std::string::npos) {
        ref->BitIndex = 1;
      } else {
        int commas = 0;
        for (std::size_t i = 0; i <= comma; ++i) commas += s[i] == ',';
        // A list longer than eight names has no bit for the rest: they
        // count as the last one rather than as the whole byte.
        ref->BitIndex = static_cast<std::uint8_t>(commas <= 8 ? 9 - commas : 1);
      }
    }
    kind = ref->BitIndex == 0 ? VarKind::kByte : VarKind::kBit;
  }
  ref->Kind = kind;
  return true;
}

VarRef LookupDeclaration(std::string_view name, std::string_view declIndexName) {
  VarRef ref;
  dos::TextReader in;
  if (in.Open(declIndexName) != dos::kOk) return ref;
  std::string line;
  while (in.ReadLine(&line, kMaxLine)) {
    if (MatchDeclarationLine(line, name, &ref)) return ref;
  }
  return VarRef{};
}

}  // namespace pelikan
