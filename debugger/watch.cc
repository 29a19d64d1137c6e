#include "debugger/watch.h"

#include <algorithm>
#include <cstdio>

#include "debugger/pelikan.h"
#include "debugger/windows.h"
#include "dos/dos_file.h"
#include "dos/dos_screen.h"

namespace pelikan {

namespace {

constexpr std::size_t MAX_DECL_LINE = 255;  // a declaration line is cut here

// Values of a silent line: still readable, but plainly not live.
constexpr std::uint8_t kAttrStale = dos::MakeAttr(dos::kDarkGray, dos::kBlack);

void Put(int col, int row, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= dos::kScreenCols; ++i) {
    dos::WriteScreenCell(col + static_cast<int>(i), row,
                         {static_cast<std::uint8_t>(text[i]), attr});
  }
}

std::string Field(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// Reads a file byte by byte through a small buffer: the address lines are
// raw bytes, so no text reader may look at them.
class ByteReader {
 public:
  int Open(std::string_view dosName) { return file_.Open(dosName, dos::OpenMode::kRead); }
  void Close() { file_.Close(); }
  int Result() const { return result_; }

  // The next byte, or -1 at the end (or after a read error).
  int Next() {
    if (pos_ == got_) {
      if (result_ != dos::kOk || atEnd_) return -1;
      result_ = file_.Read(buf_, sizeof buf_, &got_);
      pos_ = 0;
      if (result_ != dos::kOk || got_ == 0) {
        atEnd_ = true;
        got_ = 0;
        return -1;
      }
    }
    return buf_[pos_++];
  }

  // The rest of the line: up to and with its LF. False at the end.
  bool SkipLine() {
    for (int c = Next(); c >= 0; c = Next()) {
      if (c == '\n') return true;
    }
    return false;
  }

  // A text line without its CR LF (or LF), cut at maxLen. False when the
  // file has no more bytes.
  bool ReadLine(std::string* line, std::size_t maxLen) {
    line->clear();
    int c = Next();
    if (c < 0) return false;
    for (; c >= 0 && c != '\n'; c = Next()) {
      if (line->size() < maxLen + 1) line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (line->size() > maxLen) line->resize(maxLen);
    return true;
  }

 private:
  dos::File file_;
  unsigned char buf_[4096];
  std::size_t pos_ = 0;
  std::size_t got_ = 0;
  bool atEnd_ = false;
  int result_ = dos::kOk;
};

// Drops slot i, moving the slots behind it up one place; slot 10 gets free.
template <typename T>
void Close(std::array<T, MAX_WATCH>& a, int i, T freeValue) {
  for (int k = i; k + 1 < MAX_WATCH; ++k) a[k] = a[k + 1];
  a[MAX_WATCH - 1] = freeValue;
}

}  // namespace

void ClearWatchList(WatchState& w) {
  for (WatchSlot& s : w.WatchList) s = WatchSlot{};
  w.MarkedLines.fill(0);
  w.WatchCount = 0;
}

bool IsMarked(const WatchState& w, std::uint16_t lineNumber) {
  return lineNumber != 0 &&
         std::find(w.MarkedLines.begin(), w.MarkedLines.end(), lineNumber) != w.MarkedLines.end();
}

bool AddWatch(WatchState& w, std::uint16_t lineNumber, std::string_view declLine,
              std::uint16_t address) {
  if (w.WatchCount >= MAX_WATCH) return false;
  auto freeMark = std::find(w.MarkedLines.begin(), w.MarkedLines.end(), 0);
  if (freeMark != w.MarkedLines.end()) *freeMark = lineNumber;
  for (WatchSlot& s : w.WatchList) {
    if (s.sDeclLine.empty()) {
      s.sDeclLine = std::string(declLine.substr(0, std::min(declLine.size(), MAX_DECL_LINE)));
      break;
    }
  }
  for (WatchSlot& s : w.WatchList) {
    if (s.wAddress == kFreeAddress) {
      s.wAddress = address;
      s.lReceived = false;
      break;
    }
  }
  ++w.WatchCount;
  return true;
}

void RemoveWatch(WatchState& w, std::uint16_t lineNumber, std::string_view declLine,
                 std::uint16_t address) {
  auto mark = std::find(w.MarkedLines.begin(), w.MarkedLines.end(), lineNumber);
  if (mark != w.MarkedLines.end()) *mark = 0;
  // The texts and the addresses move separately, as two lists kept in step.
  std::array<std::string, MAX_WATCH> texts;
  std::array<WatchSlot, MAX_WATCH> values;
  for (int i = 0; i < MAX_WATCH; ++i) {
    texts[i] = w.WatchList[i].sDeclLine;
    values[i] = w.WatchList[i];
  }
  for (int i = 0; i < MAX_WATCH; ++i) {
    if (!texts[i].empty() && texts[i] == declLine) {
      Close(texts, i, std::string());
      break;
    }
  }
  for (int i = 0; i < MAX_WATCH; ++i) {
    if (values[i].wAddress == address) {
      Close(values, i, WatchSlot{});
      break;
    }
  }
  for (int i = 0; i < MAX_WATCH; ++i) {
    w.WatchList[i].sDeclLine = texts[i];
    w.WatchList[i].wAddress = values[i].wAddress;
    w.WatchList[i].bValue = values[i].bValue;
    w.WatchList[i].lReceived = values[i].lReceived;
  }
  if (w.WatchCount > 0) --w.WatchCount;
}

int WriteWatchFile(std::string_view dosName, const WatchState& w) {
  std::string bytes;
  for (const WatchSlot& s : w.WatchList) bytes += s.sDeclLine + "\r\n";
  for (const WatchSlot& s : w.WatchList) {
    bytes += static_cast<char>(s.wAddress & 0xFF);
    bytes += "\r\n";
    bytes += static_cast<char>(s.wAddress >> 8);
    bytes += "\r\n";
  }
  dos::File out;
  if (int rc = out.Create(dosName)) return rc;
  int rc = out.Write(bytes);
  int closeRc = out.Close();
  return rc != dos::kOk ? rc : closeRc;
}

int ReadWatchFile(std::string_view dosName, WatchState& w) {
  ClearWatchList(w);
  ByteReader in;
  if (int rc = in.Open(dosName)) return rc;
  std::string line;
  bool more = true;
  for (WatchSlot& s : w.WatchList) {
    more = more && in.ReadLine(&line, MAX_DECL_LINE);
    s.sDeclLine = more ? line : std::string();
  }
  for (WatchSlot& s : w.WatchList) {
    int low = more ? in.Next() : -1;
    more = low >= 0 && in.SkipLine();
    int high = more ? in.Next() : -1;
    // A high byte on the file's last line needs no line end after it.
    if (high >= 0) more = in.SkipLine() || in.Result() == dos::kOk;
    s.wAddress = low >= 0 && high >= 0 ? static_cast<std::uint16_t>(high << 8 | low) : kFreeAddress;
    more = more && high >= 0;
  }
  int rc = in.Result();
  in.Close();
  if (rc != dos::kOk) {
    ClearWatchList(w);
    return rc;
  }
  for (const WatchSlot& s : w.WatchList) {
    if (s.wAddress != kFreeAddress) ++w.WatchCount;
  }
  return dos::kOk;
}

std::string WatchVariableName(std::string_view declLine) {
  std::size_t colon = declLine.find(':');
  if (colon == std::string_view::npos) return {};
  std::string name;
  for (char c : declLine.substr(0, colon)) {
    if (c == ' ' || c == '\t') continue;
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name;
}

WatchLabels ParseWatchDeclaration(std::string_view declLine) {
  // Blanks and tabs dropped alike: a source indented with tabs
  // ("VSTUP1:<TAB>DFM<TAB>A,B,...") shows its bit names as one indented
  // with blanks does. A comment is no bit name.
  std::string text;
  for (char c : declLine) {
    if (c == ';') break;
    if (c == ' ' || c == '\t') continue;
    text += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  WatchLabels labels;
  std::size_t colon = text.find(':');
  std::string_view name = text;
  std::string_view rest;
  if (colon != std::string::npos) {
    name = std::string_view(text).substr(0, colon);
    rest = std::string_view(text).substr(colon + 1);
  }
  labels.sName = std::string(name.substr(0, std::min(name.size(), LEN_WATCH_NAME)));
  if (rest.substr(0, 3) != "DFM") return labels;
  rest.remove_prefix(3);
  for (std::size_t at = 0; labels.wBits < MAX_WATCH_BITS;) {
    std::size_t comma = rest.find(',', at);
    std::string_view bit =
        rest.substr(at, comma == std::string_view::npos ? rest.npos : comma - at);
    labels.asBits[labels.wBits++] =
        std::string(bit.substr(0, std::min(bit.size(), LEN_WATCH_NAME)));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return labels;
}

void DrawWatchWindow(const WatchState& w, int count) {
  const std::uint8_t nameAttr = dos::MakeAttr(dos::kWhite, g.colors.bNameBack);
  const std::uint8_t bitAttr = dos::MakeAttr(dos::kWhite, g.colors.bBitBack);
  const std::uint8_t workAttr = dos::MakeAttr(dos::kBlack, g.colors.bWorkBack);
  for (int i = 1; i <= std::min(count, MAX_WATCH); ++i) {
    WatchLabels labels = ParseWatchDeclaration(w.WatchList[i - 1].sDeclLine);
    int row = 2 * i + 1;
    Put(1, row, Field(labels.sName, LEN_WATCH_NAME), nameAttr);
    for (int j = 1; j <= MAX_WATCH_BITS; ++j) {
      Put(9 * j, row, " ", workAttr);
      Put(9 * j + 1, row, Field(labels.asBits[j - 1], LEN_WATCH_NAME), bitAttr);
    }
  }
}

void ShowWatchValues(const WatchState& w, int count, bool lStale) {
  const std::uint8_t attr = lStale ? kAttrStale : kAttrWhiteOnBlack;
  for (int i = 1; i <= std::min(count, MAX_WATCH); ++i) {
    const WatchSlot& s = w.WatchList[i - 1];
    int row = 2 * i + 2;
    bool known = s.lReceived || !lStale;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", s.bValue);
    Put(2, row, known ? std::string(hex) + "H" : std::string(" ?H"), attr);
    Put(6, row, "   ", attr);
    Put(6, row, known ? std::to_string(s.bValue) : std::string("?"), attr);
    for (int j = 1; j <= MAX_WATCH_BITS; ++j) {
      char bit = !known ? '?' : (s.bValue >> (j - 1) & 1) ? '1' : '0';
      Put(9 * j + 1, row, std::string(" ") + bit + " ", attr);
    }
  }
}

}  // namespace pelikan
