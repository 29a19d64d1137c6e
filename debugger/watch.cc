#include "debugger/watch.h"

#include <algorithm>
#include <cstdio>

#include "debugger/controller.h"
#include "debugger/listing.h"
#include "debugger/pelikan.h"
#include "debugger/project.h"
#include "debugger/startup.h"
#include "debugger/trend.h"
#include "debugger/windows.h"
#include "dos/dos_dir.h"
#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "dos/dos_screen.h"
#include "support/zaklad.h"

namespace pelikan {

namespace {

constexpr std::size_t MAX_DECL_LINE = 255;  // a declaration line is cut here

// The trend's key, beside "Konec sledovani = ENTER".
constexpr int kTrendKeyCol = 41;
constexpr std::string_view kTrendKeyText = "Prubeh hodnot = G";

// Values of a silent line: still readable, but plainly not live.
constexpr std::uint8_t kAttrStale = dos::MakeAttr(dos::kDarkGray, dos::kBlack);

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
      s.lFailed = false;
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
    w.WatchList[i].lFailed = values[i].lFailed;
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
  // Written beside the old list and renamed over it: a failed save leaves
  // the list that was there.
  dos::OutputFile pending;
  dos::File out;
  if (int rc = pending.Create(dosName, &out)) return rc;
  int rc = out.Write(bytes);
  int closeRc = out.Close();
  if (rc == dos::kOk) rc = closeRc;
  if (rc == dos::kOk) rc = pending.Commit();
  if (rc != dos::kOk) pending.Discard();
  return rc;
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
    PutText(1, row, Padded(labels.sName, LEN_WATCH_NAME), nameAttr);
    for (int j = 1; j <= MAX_WATCH_BITS; ++j) {
      PutText(9 * j, row, " ", workAttr);
      PutText(9 * j + 1, row, Padded(labels.asBits[j - 1], LEN_WATCH_NAME), bitAttr);
    }
  }
}

void ShowWatchValues(const WatchState& w, int count, bool lStale) {
  for (int i = 1; i <= std::min(count, MAX_WATCH); ++i) {
    const WatchSlot& s = w.WatchList[i - 1];
    const std::uint8_t attr = lStale || (s.lReceived && s.lFailed) ? kAttrStale : kAttrWhiteOnBlack;
    int row = 2 * i + 2;
    bool known = s.lReceived || !lStale;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", s.bValue);
    PutText(2, row, known ? std::string(hex) + "H" : std::string(" ?H"), attr);
    PutText(6, row, "   ", attr);
    PutText(6, row, known ? std::to_string(s.bValue) : std::string("?"), attr);
    for (int j = 1; j <= MAX_WATCH_BITS; ++j) {
      char bit = !known ? '?' : (s.bValue >> (j - 1) & 1) ? '1' : '0';
      PutText(9 * j + 1, row, std::string(" ") + bit + " ", attr);
    }
  }
}

namespace {

// The build's window on the declaration extract: 21 rows from `top`.
struct ExtractWindow {
  Listing extract;        // "$$$I_O_", indexed once
  std::uint16_t top = 1;  // line in row 3
  int row = kListingFirstRow;

  std::uint16_t Count() const { return extract.wLineCount; }
  std::uint16_t Current() const { return static_cast<std::uint16_t>(top + row - kListingFirstRow); }
};

void DrawExtract(const WatchState& w, ExtractWindow& x) {
  dos::ScreenBatch batch;
  for (int r = 0; r < kListingRows; ++r) {
    const std::uint16_t line = static_cast<std::uint16_t>(x.top + r);
    const bool real = line <= x.Count();
    std::string text = ListingRowText(real ? ListingLineText(x.extract, line) : "");
    std::size_t colon = text.find(':');
    std::size_t nameEnd = colon == std::string::npos ? 0 : colon;
    const std::uint8_t nameAttr = real && IsMarked(w, line) ? kAttrWhiteOnBlack : kAttrBlackOnGray;
    for (int c = 0; c < kListingCols; ++c) {
      std::uint8_t attr = static_cast<std::size_t>(c) < nameEnd ? nameAttr : kAttrBlackOnGray;
      dos::WriteScreenCell(c + 1, kListingFirstRow + r, {static_cast<std::uint8_t>(text[c]), attr});
    }
  }
  dos::GotoXY(1, x.row);
  CursorOn();  // an error box hides it
}

void ExtractDown(ExtractWindow& x) {
  if (x.Current() >= x.Count()) return;  // the cursor stays on a line of the extract
  if (x.row < kListingLastRow) {
    ++x.row;
  } else if (x.Count() - x.top >= kListingRows) {
    ++x.top;
  }
}

void ExtractUp(ExtractWindow& x) {
  if (x.row > kListingFirstRow) {
    --x.row;
  } else if (x.top > 1) {
    --x.top;
  }
}

void ExtractPageUp(ExtractWindow& x) {
  if (x.top > kListingRows + 1) {
    x.top = static_cast<std::uint16_t>(x.top - kListingRows);
  } else {
    x.top = 1;
    x.row = kListingFirstRow;
  }
}

void ExtractPageDown(ExtractWindow& x) {
  const int count = x.Count();
  if (x.top + kListingRows < count - kListingRows) {
    x.top = static_cast<std::uint16_t>(x.top + kListingRows);
  } else {
    x.top = static_cast<std::uint16_t>(std::max(1, count - (kListingRows - 1)));
    x.row = kListingFirstRow;
  }
}

// The variable of the cursor row, read off the screen: the characters up
// to the first ":", blanks dropped; empty when the row has none.
std::string NameOnCursorRow(int row) {
  std::string name;
  for (int c = 1; c <= kListingCols; ++c) {
    char ch = static_cast<char>(dos::ReadScreenCell(c, row).ch);
    if (ch == ':') return name;
    if (ch != ' ' && ch != '\t') name += ch;
  }
  return {};
}

// Marks or unmarks the cursor's line; true when its variable was found.
bool ToggleCursorLine(WatchState& w, const Config& cfg, ExtractWindow& x) {
  std::string name = NameOnCursorRow(x.row);
  if (name.empty()) return false;
  std::int32_t address = LookupAddress(cfg, name);
  if (address < 0) {
    // The box's "Stisknete libovolnou klavesu ..." would stay on the bottom
    // row while the build goes on: its keys are shown again, as after the
    // box of the eleventh variable.
    ShowKeyLine(KeyLine::kBuildList);
    return false;
  }
  const std::uint16_t line = x.Current();
  std::string decl = ListingLineText(x.extract, line);
  if (IsMarked(w, line)) {
    RemoveWatch(w, line, decl, static_cast<std::uint16_t>(address));
  } else if (!AddWatch(w, line, decl, static_cast<std::uint16_t>(address))) {
    ErrorBox("Vycerpan povoleny pocet oznacenych polozek");
    ShowKeyLine(KeyLine::kBuildList);
  }
  return true;
}

// The dialog in its mode; the current directory is put back afterwards.
// Without keys in PELIKAN.KNF a save offers the current directory and the
// project's list, which waits in its field to be confirmed; a load offers
// every list.
std::string ChooseListFile(const Config& cfg, DialogMode mode, ConfigKey nameKey) {
  std::string before;
  dos::GetCurrentDir(&before);
  std::string path = cfg[kWatchDir];
  std::string name = cfg[nameKey];
  bool takeDefaults = true;
  if (mode == DialogMode::kLoad) {
    if (name.empty()) name = "*.PLK";
  } else if (path.empty()) {
    path = before;
  }
  if (name.empty()) {
    std::string project = ProjectModuleName(cfg[kProjectName]).substr(0, 8);
    name = (project.empty() ? std::string("PLAKETA") : zaklad::Upper(project)) + ".PLK";
    takeDefaults = false;
  }
  std::string chosen;
  {
    // The list dialogs cover this area and give it back.
    AreaGuard saved(4, 8, g.wWidth - 4, g.wHeight - 3);
    chosen = PathNameDialog(mode, 0, 0, path, name, takeDefaults);
  }
  if (!before.empty()) dos::SetCurrentDir(before);
  return chosen;
}

}  // namespace

void pBuildWatchList(WatchState& w, const Config& cfg) {
  ClearWorkArea();
  ShowKeyLine(KeyLine::kBuildList);
  w.MarkedLines.fill(0);
  bool cleared = false;  // the first Insert of this build empties the list
  ExtractWindow x;
  x.extract.sName = std::string(kDeclExtractName);
  if (OpenFileList(x.extract) != OpenListResult::kOk) {
    DosErrorBox(dos::kFileNotFound);
    ShowKeyLine(KeyLine::kMenu);
    return;
  }
  DrawExtract(w, x);
  for (;;) {
    const std::uint8_t key = ReadKeyCode();
    if (key == kCodeEnter) break;
    switch (key) {
      case kCodeUp:
        ExtractUp(x);
        break;
      case kCodeDown:
        ExtractDown(x);
        break;
      case kCodePgUp:
        ExtractPageUp(x);
        break;
      case kCodePgDn:
        ExtractPageDown(x);
        break;
      case kCodeIns:
        if (x.Count() == 0) break;
        if (!cleared) {
          ClearWatchList(w);
          cleared = true;
        }
        if (ToggleCursorLine(w, cfg, x)) ExtractDown(x);
        break;
      default:
        continue;
    }
    DrawExtract(w, x);
  }
  x.extract.CanelListing.Close();

  ClearWorkArea();
  w.WatchValid = std::any_of(w.WatchList.begin(), w.WatchList.end(),
                             [](const WatchSlot& s) { return s.wAddress != kFreeAddress; });
  if (w.WatchValid) {
    std::string file = ChooseListFile(cfg, DialogMode::kSave, kWatchSaveName);
    if (!file.empty()) {
      if (int rc = WriteWatchFile(file, w)) DosErrorBox(rc);
    }
  }
  ShowKeyLine(KeyLine::kMenu);
}

void pLoadWatchList(WatchState& w, const Config& cfg) {
  // A load left with Esc, or a file that cannot be read, keeps the list
  // there was: the screens that show it would otherwise show nothing.
  std::string file = ChooseListFile(cfg, DialogMode::kLoad, kWatchLoadName);
  if (file.empty()) {
    ShowKeyLine(KeyLine::kMenu);
    return;
  }
  WatchState loaded;
  if (int rc = ReadWatchFile(file, loaded)) {
    DosErrorBox(rc);
    ShowKeyLine(KeyLine::kMenu);
    return;
  }
  w = loaded;
  w.WatchValid = w.WatchCount > 0;
  MessageBox(0, 18, w.WatchValid ? "Nactena plaketa " + file : "Plaketa neobsahuje zadna data");
  if (w.WatchValid) {
    const std::string reduced = ReducedMapName(cfg[kMapFileName]);
    std::vector<int> changed = ChangedWatchSlots(
        w, [&](const std::string& name) -> long { return FindSymbolAddress(reduced, name); });
    if (!changed.empty()) {
      std::string slots;
      for (int slot : changed) slots += (slots.empty() ? "" : ",") + std::to_string(slot);
      MessageBox(
          0, 18,
          "Pozor: adresa v mape se zmenila u polozek " + slots + " (plaketa je z jineho prekladu)");
    }
  }
  ShowKeyLine(KeyLine::kMenu);
}

void pShowWatchStates(const Controller& c) {
  WatchState& w = c.watch();
  if (!HasWatchList(w)) {
    ErrorBox("Neni zvolena zadna plaketa");
    ShowKeyLine(KeyLine::kMenu);
    return;
  }
  c.SendWatchList();
  auto draw = [&] {
    DrawWatchWindow(w, w.WatchCount);
    ShowKeyLine(KeyLine::kWatchStates);
    PutText(kTrendKeyCol, g.wHeight, kTrendKeyText, kAttrWhiteOnBlack);
    CursorOff();
  };
  draw();
  for (;;) {
    RepeatUntilKey([&] {
      c.Receive(kWatchFrame, Await::kRepeated);
      ShowWatchValues(w, w.WatchCount, c.link().Silent());
    });
    const std::uint8_t key = ReadKeyCode();
    if (key == kCodeEnter) break;
    if (key == 'G' || key == 'g') {
      ShowTrend(c);
      draw();
    }
    // other keys are read and dropped
  }
  CursorOn();
  ClearWorkArea();
  ShowKeyLine(KeyLine::kMenu);
}

}  // namespace pelikan
