#include "sim/project.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "compiler/kalora.h"

namespace sim {

namespace {

std::string Where(const std::string& sName, std::size_t iLine) {
  return sName + ":" + std::to_string(iLine) + ": ";
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The listed text of a line split as the compiler split it.
void SplitStatement(const std::string& sListed, std::string& sLabel, std::string& sMnemonic,
                    std::string& sOp1) {
  std::string work = sListed;
  kalora::pBlankTabs(work);
  std::string f2, f3, f4, rest, comment, label2;
  kalora::fSplitLine(work, 1, sMnemonic, f2, f3, f4, rest, sLabel, comment);
  kalora::pRemoveBlanks(rest);
  std::string rest2;
  kalora::fSplitLine(rest, 4, sOp1, f2, f3, f4, rest2, label2, comment);
}

}  // namespace

bool fParseNumber(const std::string& s, int iBase, std::uint32_t liMax, std::uint32_t& liValue) {
  std::string t = s;
  if (iBase == 16 && !t.empty() && (t.back() == 'H' || t.back() == 'h')) t.pop_back();
  if (t.empty() || t.size() > 9) return false;
  std::uint64_t x = 0;
  for (char c : t) {
    int d;
    if (std::isdigit(static_cast<unsigned char>(c)))
      d = c - '0';
    else if (std::isxdigit(static_cast<unsigned char>(c)))
      d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    else
      return false;
    if (d >= iBase) return false;
    x = x * static_cast<unsigned>(iBase) + static_cast<unsigned>(d);
  }
  if (x > liMax) return false;
  liValue = static_cast<std::uint32_t>(x);
  return true;
}

bool fSplitListingLine(const std::string& s, std::uint32_t& liNumber, char& cMarker,
                       std::string& sText) {
  // "  12 D    text": the number right-aligned in four columns (a wider one
  // takes more), a six-character marker, the listed line.
  std::size_t k = s.find_first_not_of(' ');
  if (k == std::string::npos || !std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  std::size_t end = k;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  if (end - k > 9 || (end < s.size() && s[end] != ' ')) return false;
  std::size_t field = end < 4 ? 4 : end;
  cMarker = field + 1 < s.size() ? s[field + 1] : ' ';
  sText = field + 6 < s.size() ? s.substr(field + 6) : std::string();
  liNumber = static_cast<std::uint32_t>(std::stoul(s.substr(k, end - k)));
  return true;
}

bool ReadTextLines(const std::string& sName, std::vector<std::string>& asLine) {
  std::ifstream in(sName, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    asLine.push_back(line);
  }
  return !in.bad();
}

bool LoadListing(const std::string& sName, Project& p, std::string& sError,
                 std::vector<std::string>& asWarning) {
  std::vector<std::string> asLine;
  if (!ReadTextLines(sName, asLine)) {
    sError = sName + ": cannot read the listing";
    return false;
  }
  p.sListingName = sName;
  p.aProgram.clear();
  std::map<std::string, std::size_t> mLabel;  // label -> first program line from it on
  std::vector<std::size_t> aiSourceLine;      // file line of each program line
  for (std::size_t i = 0; i < asLine.size(); ++i) {
    const std::string& s = asLine[i];
    std::uint32_t liNumber;
    char cMarker;
    std::string sText;
    if (!fSplitListingLine(s, liNumber, cMarker, sText)) continue;

    std::string sLabel, sMnemonic, sOp1;
    SplitStatement(sText, sLabel, sMnemonic, sOp1);
    if (!sLabel.empty()) mLabel.emplace(UpperAscii(sLabel), p.aProgram.size());
    if (cMarker == 'C' || sMnemonic.empty()) continue;

    ProgramLine line;
    line.liNumber = liNumber;
    line.lTraced = cMarker == 'D';
    if (sMnemonic == "JL0") line.bJump = kJumpIf0;
    if (sMnemonic == "JL1") line.bJump = kJumpIf1;
    if (sMnemonic == "JUM") line.bJump = kJumpAlways;
    if (line.bJump != kNoJump) line.sTarget = UpperAscii(sOp1) + ":";
    p.aProgram.push_back(line);
    aiSourceLine.push_back(i + 1);
  }
  for (std::size_t i = 0; i < p.aProgram.size(); ++i) {
    ProgramLine& line = p.aProgram[i];
    if (line.bJump == kNoJump) continue;
    auto it = mLabel.find(line.sTarget);
    if (it == mLabel.end()) {
      asWarning.push_back(Where(sName, aiSourceLine[i]) + "jump target " + line.sTarget +
                          " not found, the jump is not taken: " + asLine[aiSourceLine[i] - 1]);
      line.bJump = kNoJump;
      continue;
    }
    // A label behind the last statement goes round to the cycle's start.
    line.iTarget = it->second < p.aProgram.size() ? it->second : 0;
  }
  return true;
}

bool LoadMap(const std::string& sName, Project& p, std::string& sError) {
  std::vector<std::string> asLine;
  if (!ReadTextLines(sName, asLine)) {
    sError = sName + ": cannot read the symbol map";
    return false;
  }
  // Symbol lines of the INTEL form: "F000H   0012H  SYM  NAME". The address
  // the debugger asks for is the offset.
  for (const std::string& s : asLine) {
    std::istringstream in(s);
    std::string base, offset, sym, name;
    if (!(in >> base >> offset >> sym >> name) || sym != "SYM") continue;
    std::uint32_t liBase, liOffset;
    if (base.size() != 5 || base.back() != 'H' || offset.back() != 'H' ||
        !fParseNumber(base, 16, 0xFFFF, liBase) || !fParseNumber(offset, 16, 0xFFFF, liOffset))
      continue;
    std::string key = UpperAscii(name);
    auto wAddress = static_cast<std::uint16_t>(liOffset);
    p.mSymbol.emplace(key, wAddress);
    p.mAddressName.emplace(wAddress, key);
  }
  return true;
}

bool LoadMemory(const std::string& sSpec, Project& p, std::string& sError) {
  std::string sName = sSpec;
  std::uint32_t liStart = 0;
  std::size_t at = sSpec.rfind('@');
  if (at != std::string::npos) {
    sName = sSpec.substr(0, at);
    if (!fParseNumber(sSpec.substr(at + 1), 16, MAX_MEMORY - 1, liStart)) {
      sError = sSpec + ": the load address must be hexadecimal, 0 to FFFF";
      return false;
    }
  }
  std::ifstream in(sName, std::ios::binary);
  if (!in) {
    sError = sName + ": cannot read the memory image";
    return false;
  }
  std::vector<char> ab((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    sError = sName + ": read error";
    return false;
  }
  if (ab.size() > MAX_MEMORY - liStart) {
    sError = sName + ": " + std::to_string(ab.size()) + " bytes do not fit in the memory from " +
             sSpec.substr(at == std::string::npos ? sSpec.size() : at + 1);
    return false;
  }
  std::copy(ab.begin(), ab.end(), p.abMemory.begin() + liStart);
  return true;
}

bool fAddressOf(const Project& p, const std::string& sText, std::uint16_t& wAddress) {
  auto it = p.mSymbol.find(UpperAscii(sText));
  if (it != p.mSymbol.end()) {
    wAddress = it->second;
    return true;
  }
  std::uint32_t v;
  if (!fParseNumber(sText, 16, 0xFFFF, v)) return false;
  wAddress = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace sim
