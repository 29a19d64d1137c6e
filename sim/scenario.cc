/*
 * Reads a scenario text file into a Scenario, while byte and word lines write straight into the
 * project's memory. LoadScenario cuts each line into words, picks a branch by the first word and
 * gives up at the first bad line, leaving its number and text in sError. Names become operands
 * through the caller's resolver or, without one, through DefaultOperand, which looks them up in
 * the map. The timed statements are sorted once the last line has been read, so their order holds
 * only after a successful load.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sim {

namespace {

// Runs of separators yield no empty words, so callers may look at the first character of a word
// without a check.
std::vector<std::string> Words(const std::string& s, bool lCommas) {
  std::vector<std::string> a;
  std::string w;
  for (char c : s) {
    if (c == ' ' || c == '\t' || (lCommas && c == ',')) {
      if (!w.empty()) a.push_back(std::move(w));
      // The string was moved from and is in an unspecified state; clearing it makes it empty again
      // for the next word.
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) a.push_back(std::move(w));
  return a;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which bytes above 7F can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The result also serves as a size: a follow compares the maxima of its two operands, and 1 marks
// a bit when a value is read.
std::uint32_t OperandMax(const Operand& o) {
  switch (o.kind) {
    case OperandKind::kBit:
    case OperandKind::kPortBit:
      return 1;
    case OperandKind::kByte:
    case OperandKind::kPort:
      return 0xFF;
    case OperandKind::kWord:
      return 0xFFFF;
    case OperandKind::kDword:
      break;
  }
  return 0xFFFFFFFFu;
}

// Only the first plus splits: "STAV+1F" leaves STAV and the offset 1Fh. A name that begins with
// the plus is refused, and on failure the name stays whole.
bool fSplitOffset(std::string& sName, std::uint16_t& wOffset) {
  wOffset = 0;
  std::size_t plus = sName.find('+');
  if (plus == std::string::npos) return true;
  std::uint32_t v;
  if (plus == 0 || !fParseNumber(sName.substr(plus + 1), 16, 0xFFFF, v)) return false;
  wOffset = static_cast<std::uint16_t>(v);
  sName.erase(plus);
  return true;
}

bool DefaultOperand(const Project& p, const std::string& sText, Operand& o) {
  o = Operand();
  o.sText = sText;
  std::string t = Upper(sText);
  std::size_t dot = t.rfind('.');
  int iBit = -1;
  // Only one digit 0 to 7 at the very end is a bit number. "X.3" is bit 3 of X, while "X.A" and
  // "X.8" remain dotted names for the map.
  if (dot != std::string::npos && dot + 2 == t.size() && t[dot + 1] >= '0' && t[dot + 1] <= '7') {
    iBit = t[dot + 1] - '0';
    t.erase(dot);
  }
  std::uint32_t v;
  // Ports are tried before the map. A name such as PORTAL goes on to the map because AL is no
  // hexadecimal number.
  if (t.compare(0, 4, "PORT") == 0 && t.size() > 4 && fParseNumber(t.substr(4), 16, 0xFFFF, v)) {
    o.kind = iBit < 0 ? OperandKind::kPort : OperandKind::kPortBit;
    o.wAddress = static_cast<std::uint16_t>(v);
    o.bMask = iBit < 0 ? 0 : static_cast<std::uint8_t>(1u << iBit);
    return true;
  }
  static const std::pair<const char*, OperandKind> kPrefix[] = {
      {"BYTE.", OperandKind::kByte}, {"WORD.", OperandKind::kWord}, {"DWRD.", OperandKind::kDword}};
  // A size goes only with a whole operand; when a bit number was taken off, the prefix stays part
  // of the name. Without a prefix the kind remains a byte.
  for (const auto& [prefix, kind] : kPrefix)
    if (t.compare(0, 5, prefix) == 0 && iBit < 0) {
      o.kind = kind;
      t.erase(0, 5);
    }
  std::uint16_t wOffset;
  if (!fSplitOffset(t, wOffset) || t.empty() || !fAddressOf(p, t, o.wAddress)) return false;
  o.wAddress = static_cast<std::uint16_t>(o.wAddress + wOffset);
  // The offset counts bytes and the bit is taken in the byte reached: "STAV+2.5" gives the address
  // of STAV plus 2 and the mask 20h.
  if (iBit >= 0) {
    o.kind = OperandKind::kBit;
    o.bMask = static_cast<std::uint8_t>(1u << iBit);
  }
  return true;
}

// Both i and liMs change only on success. The unit may be joined to the number or be the next
// word, so i moves by one word for "200ms" and by two for "200 ms".
bool ParseTime(const std::vector<std::string>& a, std::size_t& i, std::int64_t& liMs) {
  if (i >= a.size()) return false;
  std::string w = Lower(a[i]);
  std::size_t digits = 0;
  while (digits < w.size() &&
         (std::isdigit(static_cast<unsigned char>(w[digits])) || w[digits] == '.'))
    ++digits;
  std::string number = w.substr(0, digits), unit = w.substr(digits);
  std::size_t used = 1;
  if (unit.empty() && i + 1 < a.size()) {
    unit = Lower(a[i + 1]);
    used = 2;
  }
  if (number.empty() || (unit != "s" && unit != "ms")) return false;
  std::size_t point = number.find('.');
  std::string whole = number.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : number.substr(point + 1);
  int scale = unit == "s" ? 3 : 0;
  // Refuses a second point, a number without digits and fractions finer than a millisecond, so
  // "0.5 ms" is no time. Nine whole digits keep the result below 10^12, far inside 64 bits.
  if (frac.find('.') != std::string::npos || (whole.empty() && frac.empty()) ||
      static_cast<int>(frac.size()) > scale || whole.size() > 9)
    return false;
  std::int64_t ms = 0;
  for (char c : whole) ms = ms * 10 + (c - '0');
  // The fraction is filled up to three digits in whole numbers, which avoids rounding: "1.5 s"
  // goes from 1 to 15, 150 and 1500.
  for (int k = 0; k < scale; ++k)
    ms =
        ms * 10 + (k < static_cast<int>(frac.size()) ? frac[static_cast<std::size_t>(k)] - '0' : 0);
  liMs = ms;
  i += used;
  return true;
}

std::int64_t ScenarioEndMs(const Scenario& sc) {
  if (sc.liEndMs >= 0) return sc.liEndMs;
  std::int64_t end = 0;
  // The list is ordered by beginnings, so an interval that started earlier may end last; every
  // entry has to be looked at. Follow delays do not lengthen the run.
  for (const Timed& t : sc.aTimed) end = std::max(end, t.liUntilMs);
  return end;
}

bool fMechAddress(const Project& p, const std::string& sName, std::uint16_t& wAddress) {
  if (!fAddressOf(p, sName, wAddress)) return false;
  std::string upper;
  for (char c : sName) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only a name found among the symbols is moved on to its line word; a plain address is taken as
  // it was given.
  if (p.mSymbol.count(upper))
    wAddress = protocol::MechLineAddress(wAddress, protocol::fFixedMechName(upper));
  return true;
}

// On failure sc and p keep what the lines before the bad one put there. sc is added to, not
// emptied first.
bool LoadScenario(const std::string& sName, Project& p, Scenario& sc, std::string& sError,
                  std::vector<std::string>* asWarning, const OperandResolver& resolve) {
  sc.sName = sName;
  auto operand = [&](const std::string& sText, Operand& o) {
    return resolve ? resolve(sText, o) : DefaultOperand(p, sText, o);
  };
  std::vector<std::string> asLine;
  if (std::string why; !ReadTextLines(sName, asLine, &why)) {
    sError = sName + ": cannot read the scenario: " + why;
    return false;
  }
  for (std::size_t i = 0; i < asLine.size(); ++i) {
    std::string text = asLine[i];
    std::size_t comment = text.find_first_of(";#");
    // The comment is cut from a copy; asLine[i] stays whole for the messages and the stored
    // statement text.
    if (comment != std::string::npos) text.erase(comment);
    std::vector<std::string> a = Words(text, false);
    if (a.empty()) continue;
    auto fail = [&](const std::string& what) {
      sError = sName + ":" + std::to_string(i + 1) + ": " + what + ": " + asLine[i];
      return false;
    };
    std::string keyword = Lower(a[0]);
    std::uint32_t v;
    auto where = [&]() { return sName + ":" + std::to_string(i + 1) + ": "; };
    // The name and value of a set or expect from a[k] on, the end of the line.
    auto operandValue = [&](std::size_t k, Timed& t) {
      // Exactly two words must remain. The test also guards the reads of a[k] and a[k + 1] below.
      if (k + 2 != a.size()) return fail("a name and a value must follow " + a[k - 1]);
      if (!operand(a[k], t.op)) return fail("no such name or address " + a[k]);
      std::uint32_t max = OperandMax(t.op);
      // Bits are read as decimal and everything else as hexadecimal, so the value 10 for a byte is
      // 16.
      bool ok = max == 1 ? fParseNumber(a[k + 1], 10, 1, t.liValue)
                         : fParseNumber(a[k + 1], 16, max, t.liValue);
      if (!ok)
        return fail(max == 1 ? "a bit is 0 or 1, not " + a[k + 1]
                             : "bad value " + a[k + 1] + " (hexadecimal, at most " +
                                   (max == 0xFF     ? "FF"
                                    : max == 0xFFFF ? "FFFF"
                                                    : "FFFFFFFF") +
                                   ")");
      return true;
    };
    if (keyword == "at" || keyword == "from") {
      Timed t;
      t.iLine = i + 1;
      t.sText = asLine[i];
      std::size_t k = 1;
      if (!ParseTime(a, k, t.liAtMs)) return fail("a time (1.5 s, 200 ms) must follow " + a[0]);
      t.liUntilMs = t.liAtMs;
      if (keyword == "from") {
        // In "from 3 s to 5 s expect", k stands at 3 on "to"; it is then moved to 4 for the second
        // time and ends at 6 on the action. An interval whose ends are equal is accepted below.
        if (k >= a.size() || Lower(a[k]) != "to" || !ParseTime(a, ++k, t.liUntilMs))
          return fail("from takes a time, to and a time");
        if (t.liUntilMs < t.liAtMs) return fail("the interval ends before it begins");
      }
      std::string action = k < a.size() ? Lower(a[k]) : std::string();
      if (action == "set" && keyword == "at") {
        t.kind = TimedKind::kSet;
        if (!operandValue(k + 1, t)) return false;
      } else if (action == "expect") {
        t.kind = TimedKind::kExpect;
        if (!operandValue(k + 1, t)) return false;
      } else if ((action == "pis_clear" || action == "pis_halt") && keyword == "at") {
        if (k + 1 != a.size()) return fail(action + " takes nothing more");
        t.kind = action == "pis_clear" ? TimedKind::kPisClear : TimedKind::kPisHalt;
      } else {
        return fail(keyword == "at" ? "set, expect, pis_clear or pis_halt must follow the time"
                                    : "expect must follow the interval");
      }
      sc.aTimed.push_back(t);
      continue;
    }
    if (keyword == "follow") {
      Follow f;
      f.iLine = i + 1;
      f.sText = asLine[i];
      std::size_t k = 3;
      if (a.size() < 4) return fail("follow takes a name, the name it follows and a delay");
      std::string source = a[2];
      // A leading minus asks for the inverse and must come off before the name is looked up.
      f.lInvert = source[0] == '-';
      if (f.lInvert) source.erase(0, 1);
      if (!operand(a[1], f.target)) return fail("no such name or address " + a[1]);
      if (!operand(source, f.source)) return fail("no such name or address " + source);
      if (!ParseTime(a, k, f.liDelayMs) || k != a.size())
        return fail("the delay (200 ms, 1 s) must end the follow");
      // Equal maxima are enough: a byte may follow a port, but a bit only another bit.
      if (OperandMax(f.target) != OperandMax(f.source))
        return fail(a[1] + " and " + source + " differ in size");
      sc.aFollow.push_back(f);
      continue;
    }
    if (keyword == "end") {
      std::size_t k = 1;
      if (!ParseTime(a, k, sc.liEndMs) || k != a.size()) return fail("end takes a time");
      continue;
    }
    // These are noted for the caller and still parsed below, so a mistake in one fails the load in
    // the other modes too.
    if (keyword == "line" || keyword == "random" || keyword == "mech")
      sc.asScriptedOnly.push_back(where() + asLine[i]);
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
      // A second statement for the same line finds the same entry and adds its values behind the
      // earlier ones.
      LineValues& values = sc.mLine[liLine];
      std::string field;
      // The words rlo and dr switch where the following numbers go: "rlo 0 1 dr 10 20" gives two
      // RLO values and two DR values.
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
      // Zero is refused because iCycleMs uses it for "no cycle statement".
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
      // The name as the program knows it: without a map the executor lays
      // the variables out itself.
      Operand at;
      if (a.size() < 3 || !operand(a[1], at) || at.kind == OperandKind::kPort ||
          at.kind == OperandKind::kPortBit)
        return fail(keyword + " takes an address (or name) and values");
      // Wider than an address on purpose: a 16-bit counter would wrap from FFFF to 0 before the
      // bound below could catch it.
      std::uint32_t liAt = at.wAddress;
      for (std::size_t k = 2; k < a.size(); ++k) {
        bool lWord = keyword == "word";
        if (!fParseNumber(a[k], 16, lWord ? 0xFFFF : 0xFF, v)) return fail("bad value " + a[k]);
        // Tested for the whole value before its first byte is stored, so no word is half written.
        // Earlier values of the line are in memory already.
        if (liAt + (lWord ? 2 : 1) > MAX_MEMORY) return fail("beyond the end of the memory");
        p.abMemory[liAt++] = static_cast<std::uint8_t>(v);
        if (lWord) p.abMemory[liAt++] = static_cast<std::uint8_t>(v >> 8);
      }
    } else if (keyword == "fault") {
      Fault f;
      std::string why;
      std::size_t at = text.find_first_not_of(" \t");
      // Skips the indentation and the five letters of the keyword; ParseFault gets the rest uncut,
      // not the split words.
      if (!ParseFault(text.substr(at + 5), f, why)) return fail(why);
      sc.aFault.push_back(f);
    } else {
      return fail("unknown statement " + a[0]);
    }
  }
  // Stable, so statements with the same time keep the order of the file.
  std::stable_sort(sc.aTimed.begin(), sc.aTimed.end(),
                   [](const Timed& x, const Timed& y) { return x.liAtMs < y.liAtMs; });
  return true;
}

}  // namespace sim
