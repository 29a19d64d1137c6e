/*
 * Plays a scenario against a controller seen through WorldIo and reports how its expectations came
 * out. World holds references and pointers into the scenario, which must therefore outlive it
 * unchanged. BeginCycle first checks expectations, then queues follow changes, and last writes
 * what is due, so it must be called with times that do not go back. The outcomes it leaves feed
 * FailureText and WriteJUnit, while Recorder samples operands through the same interface into a
 * CSV file.
 */
#include "sim/world.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "dos/dos_cp437.h"
#include "dos/dos_output.h"

namespace sim {

namespace {

int Bytes(OperandKind k) {
  switch (k) {
    case OperandKind::kWord:
      return 2;
    case OperandKind::kDword:
      return 4;
    default:
      return 1;
  }
}

bool IsBit(const Operand& o) {
  return o.kind == OperandKind::kBit || o.kind == OperandKind::kPortBit;
}

// The lowest address holds the lowest byte, so the loop starts at the top: bytes 34 12 give 0x12,
// then 0x1234 as a word. In a 64 KiB image a word at 0xFFFF takes its high byte from address 0.
// The first access uses wAddress without the modulo, so the image must reach beyond it.
std::uint32_t ReadBytes(const std::uint8_t* ab, std::size_t size, const Operand& o) {
  std::uint8_t b = ab[o.wAddress];
  if (IsBit(o)) return (b & o.bMask) != 0;
  std::uint32_t v = 0;
  for (int i = Bytes(o.kind) - 1; i >= 0; --i)
    v = v << 8 | ab[(o.wAddress + static_cast<std::size_t>(i)) % size];
  return v;
}

// For a bit, a nonzero value sets the masked bit and zero clears it, leaving its neighbours alone:
// with mask 0x04, writing 0 over 0xFF leaves 0xFB. Other kinds store the low byte first and drop
// what exceeds their width.
void WriteBytes(std::uint8_t* ab, std::size_t size, const Operand& o, std::uint32_t v) {
  std::uint8_t& b = ab[o.wAddress];
  if (IsBit(o)) {
    b = static_cast<std::uint8_t>(v ? b | o.bMask : b & ~o.bMask);
    return;
  }
  for (int i = 0; i < Bytes(o.kind); ++i, v >>= 8)
    ab[(o.wAddress + static_cast<std::size_t>(i)) % size] = static_cast<std::uint8_t>(v);
}

// Text for XML: the markup characters escaped, the listing's CP437 bytes as
// UTF-8, control characters (which XML 1.0 cannot carry) as blanks.
std::string Xml(const std::string& s) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (c == '\t' || (c >= 0x20 && c < 0x7F))
          out += ch;
        else if (c >= 0x80)
          dos::AppendUtf8(dos::Cp437ToUnicode(c), &out);
        else
          out += ' ';
    }
  }
  return out;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

std::uint32_t ReadMemoryOperand(const std::vector<std::uint8_t>& abMemory, const Operand& o) {
  return ReadBytes(abMemory.data(), abMemory.size(), o);
}

void WriteMemoryOperand(std::vector<std::uint8_t>& abMemory, const Operand& o,
                        std::uint32_t liValue) {
  WriteBytes(abMemory.data(), abMemory.size(), o, liValue);
}

std::uint32_t MemoryIo::Read(const Operand& o) const {
  bool lPort = o.kind == OperandKind::kPort || o.kind == OperandKind::kPortBit;
  return ReadMemoryOperand(lPort ? abPort_ : p_.abMemory, o);
}

void MemoryIo::Write(const Operand& o, std::uint32_t liValue) {
  bool lPort = o.kind == OperandKind::kPort || o.kind == OperandKind::kPortBit;
  WriteMemoryOperand(lPort ? abPort_ : p_.abMemory, o, liValue);
}

std::string OperandValueText(const Operand& o, std::uint32_t liValue) {
  if (IsBit(o)) return liValue ? "1" : "0";
  char buf[16];
  // Two digits per byte, padded with zeros: a word holding 0xFF gives 00FF.
  std::snprintf(buf, sizeof buf, "%0*X", 2 * Bytes(o.kind), liValue);
  return buf;
}

std::string TimeText(std::int64_t liMs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%03lld s", static_cast<long long>(liMs / 1000),
                static_cast<long long>(liMs % 1000));
  return buf;
}

World::World(const Scenario& sc, WorldIo& io) : sc_(sc), io_(io) {
  for (const Timed& t : sc.aTimed)
    if (t.kind == TimedKind::kExpect) {
      Outcome o;
      // Points into the scenario's own list, so aTimed must not change while outcomes are in use.
      o.pExpect = &t;
      aOutcome_.push_back(o);
    }
  // Reported in the file's order.
  std::stable_sort(aOutcome_.begin(), aOutcome_.end(), [](const Outcome& x, const Outcome& y) {
    return x.pExpect->iLine < y.pExpect->iLine;
  });
  // No 32-bit reading equals -1 once widened, so the first cycle counts each source as changed,
  // even one at 0.
  aliSeen_.assign(sc.aFollow.size(), -1);
}

std::size_t World::Failures() const {
  std::size_t n = 0;
  for (const Outcome& o : aOutcome_) n += o.lFailed;
  return n;
}

void World::Check(std::int64_t liNowMs, Outcome& o) {
  const Timed& t = *o.pExpect;
  // Until the first check, liUntilMs is not looked at: with both limits at 25 and cycles every 10
  // ms, the check happens at 30 and is skipped from 40 on. After a failure nothing is read again,
  // which keeps the first one.
  if (o.lFailed || liNowMs < t.liAtMs || (o.lChecked && liNowMs > t.liUntilMs)) return;
  o.lChecked = true;
  std::uint32_t found = io_.Read(t.op);
  if (found == t.liValue) return;
  o.lFailed = true;
  o.liFailMs = liNowMs;
  o.liFound = found;
  // Asked at once, because a later write to the operand could change the answer.
  o.liWriter = io_.LastWriter(t.op);
  if (o.liWriter != kWrittenByNone && o.liWriter != kWrittenOutside)
    o.sWriterText = io_.LineText(o.liWriter);
}

void World::BeginCycle(std::int64_t liNowMs, std::vector<TimedKind>& aSection) {
  for (Outcome& o : aOutcome_) Check(liNowMs, o);
  for (std::size_t i = 0; i < sc_.aFollow.size(); ++i) {
    const Follow& f = sc_.aFollow[i];
    // Sampled before this cycle's writes, so a setting applied below reaches a follow at the next
    // cycle start at the earliest.
    std::uint32_t v = io_.Read(f.source);
    // The mask keeps the complement within the operand's range: with a maximum of 0xFF, 0x0F
    // becomes 0xF0, not 0xFFFFFFF0.
    if (f.lInvert) v = ~v & OperandMax(f.source);
    if (aliSeen_[i] == static_cast<std::int64_t>(v)) continue;
    aliSeen_[i] = v;
    // The value is fixed now and written later: a change seen at 100 with a delay of 50 is due at
    // 150, and one without delay is applied in this same call. upper_bound places it behind
    // entries of equal time, which keeps their queueing order.
    Pending change{liNowMs + f.liDelayMs, &f, v};
    // Delays differ between follows: keep the queue in time order.
    auto at =
        std::upper_bound(aPending_.begin(), aPending_.end(), change,
                         [](const Pending& x, const Pending& y) { return x.liAtMs < y.liAtMs; });
    aPending_.insert(at, change);
  }
  // Settings and follow changes of the same moment go in the file's order.
  while (true) {
    // Only the next entry is looked at, so aTimed must be sorted by time.
    bool lSet = iNextSet_ < sc_.aTimed.size() && sc_.aTimed[iNextSet_].liAtMs <= liNowMs;
    bool lFollow = !aPending_.empty() && aPending_.front().liAtMs <= liNowMs;
    if (!lSet && !lFollow) break;
    // On equal times the setting is written first, so a follow change to the same operand is the
    // value that stays.
    if (lSet && (!lFollow || sc_.aTimed[iNextSet_].liAtMs <= aPending_.front().liAtMs)) {
      const Timed& t = sc_.aTimed[iNextSet_++];
      if (t.kind == TimedKind::kSet) io_.Write(t.op, t.liValue);
      // aSection is only appended to; entries from an earlier call stay until the caller removes
      // them.
      if (t.kind == TimedKind::kPisClear || t.kind == TimedKind::kPisHalt)
        aSection.push_back(t.kind);
    } else {
      io_.Write(aPending_.front().pFollow->target, aPending_.front().liValue);
      aPending_.pop_front();
    }
  }
}

std::string FailureText(const Scenario& sc, const Outcome& o) {
  const Timed& t = *o.pExpect;
  std::string s = sc.sName + ":" + std::to_string(t.iLine) + ": at " + TimeText(o.liFailMs) + " " +
                  t.op.sText + " expected " + OperandValueText(t.op, t.liValue) + ", found " +
                  OperandValueText(t.op, o.liFound) + ", ";
  if (o.liWriter == kWrittenByNone) return s + "written by no statement";
  if (o.liWriter == kWrittenOutside) return s + "last written by the scenario or the debugger";
  s += "last written by line " + std::to_string(o.liWriter);
  std::string text = Trim(o.sWriterText);
  return text.empty() ? s : s + ": " + text;
}

bool WriteJUnit(const std::string& sPath, const Scenario& sc, const std::vector<Outcome>& aOutcome,
                double dSeconds, std::string& sError) {
  // Beside it under a name no one can guess, renamed into place when whole.
  dos::OutputFile out;
  std::string sWhy;
  std::FILE* f = out.CreateHostStream(sPath, &sWhy);
  if (!f) {
    sError = sPath + ": cannot create the JUnit file: " + sWhy;
    return false;
  }
  std::size_t failures = 0;
  for (const Outcome& o : aOutcome) failures += o.lFailed;
  std::string suite = Xml(sc.sName);
  std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  std::fprintf(f, "<testsuites tests=\"%zu\" failures=\"%zu\" time=\"%.3f\">\n", aOutcome.size(),
               failures, dSeconds);
  std::fprintf(f, "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" time=\"%.3f\">\n",
               suite.c_str(), aOutcome.size(), failures, dSeconds);
  for (const Outcome& o : aOutcome) {
    const Timed& t = *o.pExpect;
    std::string name = Xml("line " + std::to_string(t.iLine) + ": " + Trim(t.sText));
    std::fprintf(f, "    <testcase classname=\"%s\" name=\"%s\" time=\"0\"", suite.c_str(),
                 name.c_str());
    if (!o.lFailed) {
      std::fprintf(f, "/>\n");
      continue;
    }
    // The same text serves as attribute and as element content, so quotes must be escaped too.
    std::string text = Xml(FailureText(sc, o));
    std::fprintf(f,
                 ">\n      <failure message=\"%s\" type=\"expect\">%s</failure>\n    </testcase>\n",
                 text.c_str(), text.c_str());
  }
  std::fprintf(f, "  </testsuite>\n</testsuites>\n");
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  // fclose stands first so that the stream is closed even when ok is already false.
  ok = std::fclose(f) == 0 && ok;
  // Commit is reached only when every write succeeded, so a partial report is not renamed into
  // place.
  if (!ok || out.Commit() != dos::kOk) {
    sError = sPath + ": write error";
    return false;
  }
  return true;
}

Recorder::~Recorder() {
  if (f_) std::fclose(f_);
}

bool Recorder::Open(const std::string& sPath, const std::vector<Operand>& aOperand, bool lOnChange,
                    std::string& sError) {
  sPath_ = sPath;
  std::string sWhy;
  f_ = out_.CreateHostStream(sPath, &sWhy);
  if (!f_) {
    sError = sPath + ": cannot create the record: " + sWhy;
    return false;
  }
  aOperand_ = aOperand;
  aliLast_.assign(aOperand.size(), 0);
  lOnChange_ = lOnChange;
  std::fputs("time_s", f_);
  for (const Operand& o : aOperand_) std::fprintf(f_, ",%s", o.sText.c_str());
  std::fputs("\n", f_);
  return true;
}

void Recorder::Sample(std::int64_t liNowMs, const WorldIo& io) {
  if (!f_) return;
  // Forces the first row even when every operand reads 0, the value aliLast_ starts with.
  bool lChanged = lFirst_;
  // No early exit on a change: the row is printed from aliLast_, which must be refreshed
  // throughout.
  for (std::size_t i = 0; i < aOperand_.size(); ++i) {
    std::uint32_t v = io.Read(aOperand_[i]);
    lChanged = lChanged || v != aliLast_[i];
    aliLast_[i] = v;
  }
  if (lOnChange_ && !lChanged) return;
  lFirst_ = false;
  std::fprintf(f_, "%lld.%03lld", static_cast<long long>(liNowMs / 1000),
               static_cast<long long>(liNowMs % 1000));
  for (std::size_t i = 0; i < aOperand_.size(); ++i)
    std::fprintf(f_, ",%s", OperandValueText(aOperand_[i], aliLast_[i]).c_str());
  std::fputs("\n", f_);
}

bool Recorder::Close(std::string& sError) {
  if (!f_) return true;
  bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
  ok = std::fclose(f_) == 0 && ok;
  // Keeps the destructor and a second Close from closing the stream again.
  f_ = nullptr;
  if (!ok || out_.Commit() != dos::kOk) {
    sError = sPath_ + ": write error";
    return false;
  }
  return true;
}

}  // namespace sim
