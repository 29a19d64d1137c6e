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

bool ParseFault(const std::string& sText, Fault& f, std::string& sError) {
  std::vector<std::string> a = Words(sText, true);
  if (a.empty()) {
    sError = "a fault needs a kind";
    return false;
  }
  static const std::map<std::string, FaultKind> kKinds = {
      {"checksum", FaultKind::kChecksum}, {"drop", FaultKind::kDrop},
      {"split", FaultKind::kSplit},       {"junk", FaultKind::kJunk},
      {"silence", FaultKind::kSilence},   {"mechcount", FaultKind::kMechCount},
  };
  auto kind = kKinds.find(Lower(a[0]));
  if (kind == kKinds.end()) {
    sError = "unknown fault " + a[0] + " (checksum, drop, split, junk, silence or mechcount)";
    return false;
  }
  f = Fault();
  f.kind = kind->second;
  // Splitting and junk are about the whole conversation unless limited.
  if (f.kind == FaultKind::kSplit || f.kind == FaultKind::kJunk) f.iCount = 0;
  if (f.kind == FaultKind::kJunk) f.abJunk = {0x00, 0xFF, 0x13, 0xFF, 0xF9, 0x00, 0x5A, 0x7E};
  for (std::size_t i = 1; i < a.size(); ++i) {
    std::size_t eq = a[i].find('=');
    std::string key = Lower(a[i].substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : a[i].substr(eq + 1);
    std::uint32_t v = 0;
    bool ok = false;
    if (key == "type") {
      std::string t = Lower(value);
      ok = t == "watch" || t == "status" || t == "mech";
      f.bType = t == "watch" ? kWatchFrame : t == "status" ? kStatusFrame : kMechFrame;
    } else if (key == "bytes") {
      f.abJunk.clear();
      ok = !value.empty() && value.size() % 2 == 0;
      for (std::size_t k = 0; ok && k < value.size(); k += 2) {
        ok = fParseNumber(value.substr(k, 2), 16, 0xFF, v);
        f.abJunk.push_back(static_cast<std::uint8_t>(v));
      }
    } else if (key == "delta") {
      bool negative = !value.empty() && value[0] == '-';
      ok = fParseNumber(negative ? value.substr(1) : value, 10, 255, v) && v != 0;
      f.iDelta = negative ? -static_cast<int>(v) : static_cast<int>(v);
    } else if (key == "count" || key == "after" || key == "at" || key == "delay" || key == "ms") {
      ok = fParseNumber(value, 10, 3600000, v);
      int n = static_cast<int>(v);
      if (key == "count") f.iCount = n;
      if (key == "after") f.iAfter = n;
      if (key == "at") f.iAt = v;
      if (key == "delay") f.iDelayMs = n;
      if (key == "ms") f.iMs = n;
    } else {
      sError = "unknown fault setting " + a[i];
      return false;
    }
    if (!ok) {
      sError = "bad value in " + a[i];
      return false;
    }
  }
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
