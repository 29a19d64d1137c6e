/*
 * Parses fault texts into Fault records and applies them to frames on their way out. ParseFault
 * finds the kind's row in the table, fills in the row's defaults and lets the settings override
 * them. FaultSet keeps a use count beside its copy of each fault: OnFrame passes a frame through
 * the change functions, while SilenceDue serves the rows that hold the line quiet instead. A
 * change function that returns false uses up none of its fault's count. The help text is built
 * from the same table.
 */
#include "sim/faults.h"

#include <cctype>
#include <cstdio>

#include "sim/frames.h"
#include "sim/project.h"

namespace sim {

namespace {

using Value = FaultRow::Value;

// The cast matters: tolower is undefined for a negative char, which bytes above 7F are where char
// is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Formats a short note; whatever exceeds 95 characters is cut off by snprintf.
template <typename... T>
std::string Text(const char* format, T... a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a...);
  return buf;
}

// Needs a frame of at least one byte. The sum wraps, so FF goes out as 00.
bool Checksum(const Fault&, Outgoing& out, std::string& sNote) {
  std::uint8_t& b = out.abFrame.back();
  sNote = Text("final byte %02X instead of %02X", (b + 1) & 0xFF, b);
  b = static_cast<std::uint8_t>(b + 1);
  return true;
}

// A frame too short to have byte at=N is refused, so the fault stays unspent for a longer one.
bool Drop(const Fault& f, Outgoing& out, std::string& sNote) {
  const std::size_t at = static_cast<std::size_t>(f.iValue);
  if (at >= out.abFrame.size()) return false;
  // The note comes before the erase, while the byte can still be read.
  sNote = Text("byte %zu (%02X) left out", at, out.abFrame[at]);
  out.abFrame.erase(out.abFrame.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool Split(const Fault& f, Outgoing& out, std::string& sNote) {
  out.iByteGapMs = static_cast<int>(f.iValue);
  sNote = Text("sent a byte at a time, %d ms apart", out.iByteGapMs);
  return true;
}

// Appends, so the bytes of several such faults go out in the order of the faults. It leaves the
// note empty, and the log then gets no text for it.
bool Junk(const Fault& f, Outgoing& out, std::string&) {
  out.abBefore.insert(out.abBefore.end(), f.abBytes.begin(), f.abBytes.end());
  return true;
}

// Acts only on a mech frame that has a byte after its type. The count wraps modulo 256: 0 with
// delta=-1 becomes 255.
bool MechCount(const Fault& f, Outgoing& out, std::string& sNote) {
  std::vector<std::uint8_t>& ab = out.abFrame;
  if (ab.size() <= kHeaderSize + 1 || ab[kHeaderSize] != kMechFrame) return false;
  std::uint8_t& count = ab[kHeaderSize + 1];
  sNote = Text("count %u instead of %u", (count + f.iValue) & 0xFF, count);
  count = static_cast<std::uint8_t>(count + f.iValue);
  return true;
}

// clang-format off
const FaultRow kFaultRows[] = {
  {"checksum", "the final byte of a frame is one higher",
   "", Value::kNone, 0, "", 1, true, Checksum},
  {"drop", "byte at=N of a frame (default 5, the first after the type) is left out",
   "at", Value::kNumber, 5, "", 1, true, Drop},
  {"split", "frames go out a byte at a time, delay=MS apart (default 20)",
   "delay", Value::kNumber, 20, "", 0, true, Split},
  {"junk", "bytes=HEX... (default 00FF13FFF9005A7E) go out before a frame",
   "bytes", Value::kBytes, 0, "00FF13FFF9005A7E", 0, true, Junk},
  {"silence", "nothing goes out for ms=MS (default 1000)",
   "ms", Value::kNumber, 1000, "", 1, false, nullptr, true},
  {"mechcount", "a MechReply's count is off by delta=N (default 1)",
   "delta", Value::kSigned, 1, "", 1, false, MechCount},
};
// clang-format on

bool ParseBytes(const std::string& s, std::vector<std::uint8_t>& ab) {
  ab.clear();
  // Two digits make one byte, so an odd length is refused: "00FF" gives 00 and FF, "0FF" fails.
  if (s.empty() || s.size() % 2 != 0) return false;
  for (std::size_t k = 0; k < s.size(); k += 2) {
    std::uint32_t v;
    if (!fParseNumber(s.substr(k, 2), 16, 0xFF, v)) return false;
    ab.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

bool ParseValue(const FaultRow& row, const std::string& s, Fault& f) {
  std::uint32_t v = 0;
  switch (row.value) {
    case Value::kNone:
      return false;
    case Value::kNumber:
      if (!fParseNumber(s, 10, 3600000, v)) return false;
      f.iValue = v;
      return true;
    // The sign is taken off first because the number is parsed as unsigned: "-3" is read as 3 and
    // then negated. Zero is refused, since it would change nothing.
    case Value::kSigned: {
      const bool negative = !s.empty() && s[0] == '-';
      if (!fParseNumber(negative ? s.substr(1) : s, 10, 255, v) || v == 0) return false;
      f.iValue = negative ? -static_cast<long>(v) : static_cast<long>(v);
      return true;
    }
    case Value::kBytes:
      return ParseBytes(s, f.abBytes);
  }
  return false;
}

// Words joined as a person lists them: "a, b and c".
std::string List(const std::vector<std::string_view>& a, const char* sLast) {
  std::string s;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i) s += i + 1 == a.size() ? sLast : ", ";
    s += a[i];
  }
  return s;
}

// The text in lines of at most 77 columns, each indented by two.
std::string Wrap(const std::string& text) {
  // The line starts with one space and each word brings another, which makes the indent of two.
  std::string out, line = " ";
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(from, end - from);
    if (line.size() + 1 + word.size() > 77) {
      out += line + "\n";
      line = " ";
    }
    line += " " + word;
    from = end + 1;
  }
  return out + line + "\n";
}

}  // namespace

std::string_view Fault::Name() const {
  return row ? row->sName : std::string_view();
}

bool ParseFault(const std::string& sText, Fault& f, std::string& sError) {
  std::vector<std::string> a;
  std::string w;
  // The added space ends the last word, so it is stored like the others. Runs of separators yield
  // no empty words.
  for (char c : sText + " ") {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!w.empty()) a.push_back(std::move(w));
      w.clear();
    } else {
      w += c;
    }
  }
  if (a.empty()) {
    sError = "a fault needs a kind";
    return false;
  }
  const FaultRow* row = nullptr;
  std::vector<std::string_view> names;
  for (const FaultRow& r : kFaultRows) {
    names.push_back(r.sName);
    if (r.sName == Lower(a[0])) row = &r;
  }
  if (!row) {
    sError = "unknown fault " + a[0] + " (" + List(names, " or ") + ")";
    return false;
  }
  // Cleared only once the kind is known: an unknown kind leaves the caller's f untouched, but a
  // bad setting further on leaves it partly filled.
  f = Fault();
  f.row = row;
  f.iCount = row->iDefaultCount;
  f.iValue = row->iDefault;
  if (row->value == Value::kBytes) ParseBytes(std::string(row->sDefaultBytes), f.abBytes);
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::size_t eq = a[i].find('=');
    // Without '=' eq is npos, so the whole word becomes the key and the value stays empty.
    const std::string key = Lower(a[i].substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : a[i].substr(eq + 1);
    std::uint32_t v = 0;
    bool ok = false;
    // On a row without lTyped, type= falls through to the unknown setting error.
    if (key == "type" && row->lTyped) {
      const std::string t = Lower(value);
      ok = t == "watch" || t == "status" || t == "mech";
      // Any other word also ends up as kMechFrame here, but ok is then false and the parse fails
      // below.
      f.bType = t == "watch" ? kWatchFrame : t == "status" ? kStatusFrame : kMechFrame;
    } else if (key == "count" || key == "after") {
      ok = fParseNumber(value, 10, 3600000, v);
      (key == "count" ? f.iCount : f.iAfter) = static_cast<int>(v);
    } else if (!row->sSetting.empty() && key == row->sSetting) {
      ok = ParseValue(*row, value, f);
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

std::string FaultHelp() {
  std::string s;
  std::vector<std::string_view> all, typed;
  for (const FaultRow& r : kFaultRows) {
    s += "  " + std::string(r.sName) +
         std::string(r.sName.size() < 10 ? 10 - r.sName.size() : 0, ' ') + " " +
         std::string(r.sHelp) + "\n";
    // A default count of 0 means all frames, so these names form the exception in the closing
    // sentence.
    if (r.iDefaultCount == 0) all.push_back(r.sName);
    if (r.lTyped) typed.push_back(r.sName);
  }
  return s + Wrap(
                 "Every fault takes after=N (frames sent first) and count=N (frames changed; 0 = "
                 "all; default 1, for " +
                 List(all, " and ") + " all); " + List(typed, " and ") +
                 " take type=watch|status|mech.");
}

FaultSet::FaultSet(const std::vector<Fault>& aFault) {
  for (const Fault& f : aFault) aActive_.push_back({f});
}

void FaultSet::OnFrame(int iFramesSent, Outgoing& out, std::string& sText) {
  // Faults act in the order given, each on the frame as the ones before left it.
  for (Active& a : aActive_) {
    const Fault& f = a.f;
    if (!f.row || !f.row->change || iFramesSent < f.iAfter) continue;
    if (f.iCount != 0 && a.iUsed >= f.iCount) continue;
    // Read again for each fault, since an earlier one may have removed or shifted the type byte.
    const std::uint8_t type = out.abFrame.size() > kHeaderSize ? out.abFrame[kHeaderSize] : 0;
    if (f.bType != 0 && f.bType != type) continue;
    std::string note;
    // Only a frame really changed counts: with type=status,count=2 the watch frames in between use
    // up nothing.
    if (!f.row->change(f, out, note)) continue;
    ++a.iUsed;
    if (!note.empty()) sText += " [fault: " + note + "]";
  }
}

bool FaultSet::SilenceDue(int iFramesSent, int& iMs) {
  for (Active& a : aActive_) {
    // iUsed alone limits a silence to once. One call reports one silence, so a second that is due
    // waits for the next call.
    if (!a.f.row || !a.f.row->lSilence || a.iUsed > 0 || iFramesSent < a.f.iAfter) continue;
    ++a.iUsed;
    iMs = static_cast<int>(a.f.iValue);
    return true;
  }
  return false;
}

}  // namespace sim
