#include "sim/scenario.h"

#include <cctype>
#include <sstream>

namespace sim {

namespace {

std::vector<std::string> Words(const std::string& s, bool lCommas) {
  std::vector<std::string> a;
  std::string w;
  for (char c : s) {
    if (c == ' ' || c == '\t' || (lCommas && c == ',')) {
      if (!w.empty()) a.push_back(std::move(w));
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) a.push_back(std::move(w));
  return a;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool fMechAddress(const Project& p, const std::string& sName, std::uint16_t& wAddress) {
  if (!fAddressOf(p, sName, wAddress)) return false;
  std::string upper;
  for (char c : sName) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (p.mSymbol.count(upper))
    wAddress = protocol::MechLineAddress(wAddress, protocol::fFixedMechName(upper));
  return true;
}

bool LoadScenario(const std::string& sName, Project& p, Scenario& sc, std::string& sError,
                  std::vector<std::string>* asWarning) {
  std::vector<std::string> asLine;
  if (!ReadTextLines(sName, asLine)) {
    sError = sName + ": cannot read the scenario";
    return false;
  }
  for (std::size_t i = 0; i < asLine.size(); ++i) {
    std::string text = asLine[i];
    std::size_t comment = text.find_first_of(";#");
    if (comment != std::string::npos) text.erase(comment);
    std::vector<std::string> a = Words(text, false);
    if (a.empty()) continue;
    auto fail = [&](const std::string& what) {
      sError = sName + ":" + std::to_string(i + 1) + ": " + what + ": " + asLine[i];
      return false;
    };
    std::string keyword = Lower(a[0]);
    std::uint32_t v;
    if (keyword == "line") {
      std::uint32_t liLine;
      if (a.size() < 2 || !fParseNumber(a[1], 10, 999999, liLine))
        return fail("a decimal line number must follow line");
      bool lKnown = false;
      for (const ProgramLine& line : p.aProgram) lKnown = lKnown || line.liNumber == liLine;
      if (!lKnown && asWarning)
        asWarning->push_back(sName + ":" + std::to_string(i + 1) + ": line " +
                             std::to_string(liLine) +
                             " is no statement line of the listing: " + asLine[i]);
      LineValues& values = sc.mLine[liLine];
      std::string field;
      for (std::size_t k = 2; k < a.size(); ++k) {
        std::string w = Lower(a[k]);
        if (w == "rlo" || w == "dr") {
          field = w;
          continue;
        }
        if (field == "rlo" && fParseNumber(w, 10, 1, v))
          values.abRlo.push_back(static_cast<std::uint8_t>(v));
        else if (field == "dr" && fParseNumber(w, 10, 65535, v))
          values.awDr.push_back(static_cast<std::uint16_t>(v));
        else
          return fail(field.empty() ? "rlo or dr must come before the values"
                                    : "bad " + field + " value " + a[k]);
      }
      if (values.abRlo.empty() && values.awDr.empty()) return fail("no rlo or dr values");
    } else if (keyword == "random") {
      if (a.size() != 2 || !fParseNumber(a[1], 10, 0xFFFFFFFFu, v))
        return fail("random takes one decimal seed");
      sc.lRandom = true;
      sc.liSeed = v;
    } else if (keyword == "cycle") {
      if (a.size() != 2 || !fParseNumber(a[1], 10, 10000, v) || v == 0)
        return fail("cycle takes milliseconds, 1 to 10000");
      sc.iCycleMs = static_cast<int>(v);
    } else if (keyword == "mech") {
      MechValues m;
      if (a.size() < 3 || !fMechAddress(p, a[1], m.wAddress))
        return fail("mech takes a mechanism name (or address) and its lines");
      for (std::size_t k = 2; k < a.size(); ++k) {
        if (!fParseNumber(a[k], 10, 9999, v)) return fail("bad line " + a[k]);
        m.awBcd.push_back(LineToBcd16(v));
      }
      sc.aMech.push_back(m);
    } else if (keyword == "byte" || keyword == "word") {
      std::uint16_t wAddress;
      if (a.size() < 3 || !fAddressOf(p, a[1], wAddress))
        return fail(keyword + " takes an address (or name) and values");
      std::uint32_t liAt = wAddress;
      for (std::size_t k = 2; k < a.size(); ++k) {
        bool lWord = keyword == "word";
        if (!fParseNumber(a[k], 16, lWord ? 0xFFFF : 0xFF, v)) return fail("bad value " + a[k]);
        if (liAt + (lWord ? 2 : 1) > MAX_MEMORY) return fail("beyond the end of the memory");
        p.abMemory[liAt++] = static_cast<std::uint8_t>(v);
        if (lWord) p.abMemory[liAt++] = static_cast<std::uint8_t>(v >> 8);
      }
    } else if (keyword == "fault") {
      Fault f;
      std::string why;
      std::size_t at = text.find_first_not_of(" \t");
      if (!ParseFault(text.substr(at + 5), f, why)) return fail(why);
      sc.aFault.push_back(f);
    } else {
      return fail("unknown statement " + a[0]);
    }
  }
  return true;
}

}  // namespace sim
