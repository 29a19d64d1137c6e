#include "debugger/trace.h"

#include <algorithm>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/listing.h"
#include "debugger/mechanisms.h"
#include "debugger/startup.h"
#include "debugger/watch.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_text.h"
#include "dos/dos_timer.h"
#include "support/zaklad.h"

namespace pelikan {

namespace {

constexpr std::size_t kMaxLine = 255;

std::string_view BeforeComment(std::string_view line) {
  return line.substr(0, line.find(';'));
}

// The number in the first four characters, blanks dropped; -1 when they hold
// none (an error line, a head line).
int LineNumberOf(std::string_view line) {
  int value = 0;
  bool digits = false;
  for (char c : line.substr(0, std::min<std::size_t>(4, line.size()))) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    digits = true;
  }
  return digits ? value : -1;
}

bool IsStoppable(std::string_view line) {
  return line.size() >= 6 && line[5] == 'D';
}

// The label a jump line goes to: the characters behind the mnemonic without
// blanks, tabs and ";", and a colon. Empty when the line does not jump.
std::string JumpTarget(std::string_view line, bool rloState) {
  std::size_t at = line.find("JUM");
  if (at == std::string_view::npos) {
    std::size_t jl0 = line.find("JL0");
    std::size_t jl1 = line.find("JL1");
    if (jl0 != std::string_view::npos && !rloState) at = jl0;
    if (jl1 != std::string_view::npos && rloState) at = jl1;
  }
  if (at == std::string_view::npos) return {};
  std::string target;
  for (char c : line.substr(at + 3)) {
    if (c != ' ' && c != '\t' && c != ';') target += c;
  }
  return target + ":";
}

std::string Bits(std::uint32_t value, int n) {
  return zaklad::ValToStrRadix(static_cast<std::int32_t>(value), static_cast<std::uint8_t>(n), 'B');
}

}  // namespace

BreakToggle ToggleBreakInTable(std::array<std::uint16_t, MAX_BREAKS>& table, std::uint16_t line) {
  if (line == 0) {
    table.fill(0);
    return BreakToggle::kCleared;
  }
  auto it = std::find(table.begin(), table.end(), line);
  if (it != table.end()) {
    *it = 0;
    return BreakToggle::kRemoved;
  }
  auto free = std::find(table.begin(), table.end(), 0);
  if (free == table.end()) return BreakToggle::kFull;
  *free = line;
  return BreakToggle::kAdded;
}

std::uint16_t FindNextStepLine(std::string_view listingName, std::uint16_t line, bool rloState) {
  dos::TextReader in;
  if (in.Open(listingName) != dos::kOk) return 0;
  const std::string wanted = zaklad::ValToStrRadix(line, 4, 'D');
  std::string text;
  int lastNumber = 0;
  auto taken = [&](std::string_view l) {
    int n = LineNumberOf(l);
    if (n >= 0) lastNumber = n;
    return IsStoppable(l);
  };
  bool found = false;
  while (in.ReadLine(&text, kMaxLine)) {
    taken(text);  // keeps the last number for a listing that ends first
    if (text.compare(0, 4, wanted) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return static_cast<std::uint16_t>(lastNumber);

  const std::string target = JumpTarget(BeforeComment(text), rloState);
  if (!target.empty()) {
    in.Close();
    if (in.Open(listingName) != dos::kOk) return 0;
    bool atTarget = false;
    while (in.ReadLine(&text, kMaxLine)) {
      atTarget = atTarget || BeforeComment(text).find(target) != std::string_view::npos;
      if (taken(text) && atTarget) return static_cast<std::uint16_t>(LineNumberOf(text));
    }
    return static_cast<std::uint16_t>(lastNumber);
  }
  while (in.ReadLine(&text, kMaxLine)) {
    if (taken(text)) return static_cast<std::uint16_t>(LineNumberOf(text));
  }
  return static_cast<std::uint16_t>(lastNumber);
}

bool StatusRlo(const StatusBytes& s) {
  return (s.ab[3] & 0x40) != 0;
}

std::uint16_t StatusStopLine(const StatusBytes& s) {
  return BcdToLine(static_cast<std::uint16_t>(s.ab[1] << 8 | s.ab[0]));
}

std::uint16_t BcdToLine(std::uint16_t bcd) {
  // The digits read as hexadecimal text give the decimal number they show.
  std::string hex = zaklad::ValToStrRadix(bcd, 4, 'H');
  int value = 0;
  for (char c : hex) value = value * 10 + (c >= 'A' ? c - 'A' + 10 : c - '0');
  return static_cast<std::uint16_t>(value);
}

std::string StatusDrText(const StatusBytes& s) {
  const unsigned dr = static_cast<unsigned>(s.ab[5]) << 8 | s.ab[4];
  std::string text = std::to_string(dr) + "  ";
  if (dr < 100) text += ' ';
  if (dr < 10) text += ' ';
  return text + Bits(s.ab[5], 8) + " " + Bits(s.ab[4], 8) + "   ";
}

std::string StatusRunText(const StatusBytes& s, bool execState) {
  const std::string exec = " EXEC     ";
  if (execState) return exec;
  // The BCD digits without leading zeros, padded to the EXEC text's width:
  // a shorter stop line after a longer one (STOP 12, then STOP 8) must not
  // leave the old digits standing behind it.
  std::string hex = zaklad::ValToStrRadix(s.ab[1] << 8 | s.ab[0], 4, 'H');
  std::size_t first = hex.find_first_not_of('0');
  std::string text = " STOP " + (first == std::string::npos ? std::string("0") : hex.substr(first));
  text.resize(exec.size(), ' ');
  return text;
}

VariableInput ParseVariableInput(std::string_view text) {
  auto isName = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '?' ||
           c == '_';
  };
  VariableInput in;
  std::size_t i = 0;
  while (i < text.size() && !isName(text[i])) ++i;
  while (i < text.size() && isName(text[i])) in.sName += text[i++];
  // After the name: "=" a value, "/" or "." a suffix; each may go on later.
  enum class Part { kNone, kValue, kSuffix } part = Part::kNone;
  bool valueStarted = false;
  while (i < text.size()) {
    char c = text[i];
    if (c == '=') {
      part = Part::kValue;
      ++i;
      continue;
    }
    if (c == '/' || c == '.') {
      part = Part::kSuffix;
      ++i;
      // The suffix's first character counts whatever it is.
      if (i < text.size() && in.sSuffix.empty()) in.sSuffix += text[i++];
      continue;
    }
    if (part == Part::kValue && isName(c)) {
      in.sValue += c;
      valueStarted = true;
    } else if (part == Part::kValue && valueStarted) {
      part = Part::kNone;  // the value ends at its first other character
    } else if (part == Part::kSuffix && isName(c)) {
      in.sSuffix += c;
    }
    ++i;
  }
  return in;
}

void ApplyVariableSuffix(std::string_view suffix, ShownVariable* v) {
  if (suffix.empty()) return;
  char c = suffix[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'B') v->Kind = VarKind::kByte;
  if (c == 'W') v->Kind = VarKind::kWord;
  if (c == 'D') v->Kind = VarKind::kDword;
  if (c == 'I') v->Kind = VarKind::kBit;
  if (c >= '0' && c <= '7') {
    // A digit names the bit by its number: bit n is BitIndex 8 - n.
    v->Kind = VarKind::kBit;
    v->BitIndex = static_cast<std::uint8_t>(8 - (c - '0'));
  } else if (c == '8' || c == '9') {
    v->Kind = VarKind::kBit;  // no such bit: shown as the byte
    v->BitIndex = 0;
  }
}

std::string DescribeVariable(const ShownVariable& v) {
  std::string text = "____:" + zaklad::ValToStrRadix(v.wAddress, 4, 'H');
  switch (v.Kind) {
    case VarKind::kBit:
      if (v.BitIndex != 0) {
        return text + "." + zaklad::ValToStrRadix(8 - v.BitIndex, 8, 'H') + "H " + v.sVarName +
               "." + v.sBitName + " BIT";
      }
      return text + "H " + v.sVarName + " BYTE";  // BIT without a bit: the byte
    case VarKind::kWord:
      return text + "H " + v.sVarName + " WORD";
    case VarKind::kDword:
      return text + "H " + v.sVarName + " DWORD";
    default:
      return text + "H " + v.sVarName + " BYTE";
  }
}

std::string VariableValueText(const ShownVariable& v, const std::array<std::uint8_t, 4>& b) {
  auto byteText = [&](std::uint8_t x) {
    return zaklad::ValToStrRadix(x, 2, 'H') + "H " + Bits(x, 8) + "B " +
           zaklad::ValToStrRadix(x, 3, 'D') + "D";
  };
  switch (v.Kind) {
    case VarKind::kWord: {
      std::uint32_t w = b[0] | static_cast<std::uint32_t>(b[1]) << 8;
      return zaklad::ValToStrRadix(static_cast<std::int32_t>(w), 4, 'H') + "H " + Bits(w, 16) +
             "B " + zaklad::ValToStrRadix(static_cast<std::int32_t>(w), 6, 'D') + "D";
    }
    case VarKind::kDword: {
      std::uint32_t d = b[0] | static_cast<std::uint32_t>(b[1]) << 8 |
                        static_cast<std::uint32_t>(b[2]) << 16 |
                        static_cast<std::uint32_t>(b[3]) << 24;
      return zaklad::ValToStrRadix(static_cast<std::int32_t>(d), 8, 'H') + "H " + Bits(d, 32) +
             "B " + zaklad::ValToStrRadix(static_cast<std::int32_t>(d), 10, 'D') + "D";
    }
    case VarKind::kBit:
      return byteText(b[0]) + (v.BitIndex != 0 ? " " : "");
    default:
      return byteText(b[0]);
  }
}

std::string VariableBitText(const ShownVariable& v, std::uint8_t byte1) {
  if (v.Kind != VarKind::kBit || v.BitIndex == 0) return {};
  // Position BitIndex of the binary text, most significant first.
  return " Bit:: " + std::string(1, Bits(byte1, 8)[v.BitIndex - 1]);
}

namespace {

constexpr unsigned kPauseMs = 500;       // after a break or run request: let the controller act
constexpr unsigned kStatusPollMs = 300;  // the key wait asks for the status this often
constexpr unsigned kKeyPollMs = 20;      // and looks at the keyboard this often
constexpr int kRloColumn = 17;
constexpr int kDrColumn = 26;
constexpr int kRunColumn = 70;
// The silent line's mark: behind the widest DR text (DR 65535 ends in
// column 52) and before "Stav", so DR, its bits and the run state stay whole.
constexpr int kSilentColumn = 55;
constexpr std::string_view kSilentMark = "MLCI";
constexpr std::uint8_t kAttrDarkOnGray = dos::MakeAttr(dos::kDarkGray, dos::kLightGray);

constexpr std::string_view kStatusLine =
    "Registry: RLO = "
    "    DR = "
    "                                  Stav interfejsu: "
    "    ";

StatusBytes CurrentStatus() {
  StatusBytes s;
  for (int i = 0; i < LEN_STATUS_RECORD; ++i) s.ab[i] = g.controller.StatusRecord[i];
  return s;
}

std::string ListingName() {
  return ListingFileName(g.cfg[kProjectName]);
}

void CursorBack() {
  dos::GotoXY(g.listing.bCursorCol, g.listing.bCursorRow);
}

void RedrawListing() {
  ShowListing(g.listing, g.listing.ListingTop, g.BreakTable);
  CursorBack();
}

// Key line 3 with its arrows in column 1, the cursor back and shown.
void TraceKeyLine() {
  ShowKeyLine(KeyLine::kTrace);
  ShowKeyLineCornerArrows();
  CursorOn();
  CursorBack();
}

void Pause() {
  dos::Delay(kPauseMs);
}

// The status after a break or run request. A controller that does not
// confirm a stop within the link's time limit is taken to be running, as
// when only other frames come.
void AwaitStatusAfterRequest() {
  Pause();
  if (ReceiveReply(kStatusFrame) == Outcome::kSilent) g.controller.ExecState = true;
}

// Rows 2 and 3 blank, as the variable display leaves them.
void ClearVariableRows() {
  PutText(1, 2, std::string(dos::kScreenCols, ' '), kAttrBlackOnGray);
  PutText(1, 3, std::string(dos::kScreenCols, ' '), kAttrBlackOnGray);
}

// ToggleBreak on the table, as every key that toggles does it: a full table
// is reported in a box, line 0 clears the controller's breakpoints too.
BreakToggle ToggleBreak(std::uint16_t line) {
  const BreakToggle result = ToggleBreakInTable(g.BreakTable, line);
  if (result == BreakToggle::kCleared) g.link.ClearAllBreaks();
  if (result == BreakToggle::kFull) {
    ErrorBox("Vycerpan povoleny pocet BREAKu");
    TraceKeyLine();
  }
  return result;
}

// SetBreak: the line becomes the breakpoint set last.
void SetBreak(std::uint16_t line) {
  g.link.SetBreak(line);
  g.CurrentBreak = line;
}

bool NoBreakYet() {
  if (g.CurrentBreak != kNoBreak) return false;
  ErrorBox("Neni zadan prvni BREJK !");
  TraceKeyLine();
  return true;
}

void GoToLine() {
  std::string text;
  {
    AreaGuard saved(64, 20, 79, 23);
    DrawFrame(65, 20, 12, 2, dos::kBlack);
    CursorOn();
    dos::ScreenWrite(" Cis. radku");
    dos::GotoXY(1, 2);
    dos::ScreenWrite(" ");
    LineEdit(4, CharClass::kDigits, kExitEnter | kExitEsc, &text);
  }
  FullScreenWindow();
  int wanted = text.empty() ? 1 : std::stoi(text);
  int top = std::clamp(wanted - 8, static_cast<int>(FirstLine), LastLine - kListingRows);
  g.listing.ListingTop = static_cast<std::uint16_t>(top);
  g.listing.bCursorCol = 1;
  g.listing.bCursorRow = 11;
  RedrawListing();
}

void Jump() {
  g.listing.bCursorCol = 1;
  if (NoBreakYet()) return;
  const std::uint16_t old = g.CurrentBreak;
  if (!ToggleBreakAtCursor()) return;
  ToggleBreak(old);
  g.link.ClearBreak(old);
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kRedrawListing);
}

void Step() {
  g.listing.bCursorCol = 1;
  if (NoBreakYet()) return;
  const std::uint16_t old = g.CurrentBreak;
  // No line follows 9999 in a listing, and a listing that cannot be read
  // gives no line: a step then does nothing.
  const std::uint16_t next = old >= LastLine ? 0 : FindNextStepLine(ListingName(), old, g.RloState);
  if (next == 0) {
    Beep();
    return;
  }
  ToggleBreak(next);
  SetBreak(next);
  ToggleBreak(old);
  g.link.ClearBreak(old);
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kRedrawListing);
}

void ClearAll() {
  g.link.ClearAllBreaks();
  g.CurrentBreak = kNoBreak;
  g.BreakTable.fill(0);
  RedrawListing();
}

void Run() {
  g.link.RunProgram();
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kRedrawListing);
}

void SignalsFromTrace() {
  ClearWorkArea();
  {
    AreaGuard rows(1, 1, g.wWidth - 1, 2);
    pSignals();
  }
  TraceKeyLine();
  RedrawListing();
}

// Polls until a key waits; calls poll() about every pollMs meanwhile. A key
// input that has ended goes on to ReadKey, which ends the program.
template <typename Poll>
void WaitForKey(unsigned pollMs, Poll poll) {
  std::uint32_t last = dos::BiosTicks();
  unsigned waited = 0;
  while (!dos::KeyPressed()) {
    if (dos::KeyInputEnded()) return;
    dos::Delay(kKeyPollMs);
    waited += kKeyPollMs;
    // The tick count moves only 18.2 times a second: count the waits too.
    std::uint32_t now = dos::BiosTicks();
    if (waited >= pollMs || (now - last) * 55 >= pollMs) {
      poll();
      waited = 0;
      last = dos::BiosTicks();
    }
  }
}

// The live displays: poll, show, until a key waits (at least once, so a
// key typed ahead still shows one reply).
template <typename Poll>
void RepeatUntilKey(Poll poll) {
  do {
    poll();
  } while (!dos::KeyPressed() && !dos::KeyInputEnded());
}

}  // namespace

void ShowStatusLine() {
  const StatusBytes s = CurrentStatus();
  PutText(kRloColumn, 1, StatusRlo(s) ? "1" : "0", kAttrWhiteOnBlack);
  // After ten failed passes DR is no news: the message stands in its place,
  // up to the silent mark's last column.
  if (CurrentLinkMark() == LinkMark::kCommError) {
    PutText(kDrColumn, 1, Padded(kCommError, kSilentColumn + kSilentMark.size() - kDrColumn),
            kAttrWhiteOnBlack);
  } else {
    PutText(kDrColumn, 1, Padded(StatusDrText(s), kSilentColumn - kDrColumn), kAttrWhiteOnBlack);
    PutText(kSilentColumn, 1, g.link.Silent() ? kSilentMark : std::string_view("    "),
            kAttrWhiteOnBlack);
  }
  PutText(kRunColumn, 1, StatusRunText(s, g.controller.ExecState), kAttrWhiteOnBlack);
}

void ShowSignalsMark() {
  PutText(kDrColumn, 1,
          CurrentLinkMark() == LinkMark::kCommError ? std::string(kCommError)
                                                    : std::string(kCommError.size(), ' '),
          kAttrWhiteOnBlack);
}

void ShowStatus(StatusMode mode) {
  const int x = dos::WhereX(), y = dos::WhereY();
  const StatusBytes s = CurrentStatus();
  g.RloState = StatusRlo(s);
  ShowStatusLine();
  dos::GotoXY(x, y);
  if (mode == StatusMode::kLineOnly) return;
  if (mode == StatusMode::kStopLineInView) {
    int top = static_cast<int>(StatusStopLine(s)) - 8;
    g.listing.ListingTop = static_cast<std::uint16_t>(std::max(top, 1));
  }
  RedrawListing();
}

std::uint8_t ReadTraceKey() {
  WaitForKey(kStatusPollMs, [] {
    // While the line is silent, a poll would wait out the link's whole time
    // limit with the keys unread: ask again only once a byte is there.
    const bool lDataReady = g.link.DataReady();
    if (g.link.Silent() && !lDataReady) return;
    ReceiveReply(kStatusFrame);
    ShowStatus(StatusMode::kLineOnly);
  });
  return ReadKeyCode();
}

bool ToggleBreakAtCursor() {
  CursorLine c = ReadCursorLine(g.listing);
  if (!c.lStoppable) {
    Beep();
    return false;
  }
  switch (ToggleBreak(c.wLine)) {
    case BreakToggle::kRemoved:
      g.link.ClearBreak(c.wLine);
      break;
    case BreakToggle::kAdded:
      SetBreak(c.wLine);
      break;
    case BreakToggle::kCleared:
    case BreakToggle::kFull:
      break;
  }
  return true;
}

void pTrace() {
  g.topRow = TopRow::kTraceStatus;
  g.listing.bCursorCol = 1;
  g.listing.bCursorRow = kListingFirstRow;
  PutText(1, 1, kStatusLine, kAttrWhiteOnBlack);
  ShowKeyLine(KeyLine::kTrace);
  RedrawListing();
  CursorOn();
  for (;;) {
    const std::uint8_t key = ReadTraceKey();
    if (key == kCodeEnter) break;
    switch (key) {
      case kCodeSpace:
        ReceiveReply(kStatusFrame);
        ShowStatus(StatusMode::kStopLineInView);
        break;
      case kCodeF2:
        GoToLine();
        break;
      case kCodeF3:
        pLoadWatchList();
        TraceKeyLine();
        break;
      case kCodeF4:
        g.listing.bCursorCol = 1;
        if (ToggleBreakAtCursor()) {
          AwaitStatusAfterRequest();
          ShowStatus(StatusMode::kRedrawListing);
        }
        CursorBack();
        break;
      case kCodeF5:
        Jump();
        CursorBack();
        break;
      case kCodeF6:
        ShowMechanisms();
        TraceKeyLine();
        break;
      case kCodeF7:
        ClearAll();
        break;
      case kCodeF8:
        Step();
        CursorBack();
        break;
      case kCodeF9:
        Run();
        break;
      case kCodeF10:
        SignalsFromTrace();
        break;
      case kCodeUp:
        MoveListingCursor(g.listing, ListingMove::kUp, g.BreakTable);
        break;
      case kCodeDown:
        MoveListingCursor(g.listing, ListingMove::kDown, g.BreakTable);
        break;
      case kCodePgUp:
        MoveListingCursor(g.listing, ListingMove::kPageUp, g.BreakTable);
        break;
      case kCodePgDn:
        MoveListingCursor(g.listing, ListingMove::kPageDown, g.BreakTable);
        break;
      case kCodeLeft:
        MoveListingCursor(g.listing, ListingMove::kLeft, g.BreakTable);
        break;
      case kCodeRight:
        MoveListingCursor(g.listing, ListingMove::kRight, g.BreakTable);
        break;
      case kCodeIns:
        pShowVariable();
        break;
      default:
        break;
    }
  }
  g.topRow = TopRow::kTitle;
  ClearWorkArea();
  ShowKeyLine(KeyLine::kMenu);
  ShowTitleLine(g.cfg[kProjectName]);
}

void pShowVariable() {
  const int x = dos::WhereX(), y = dos::WhereY();
  std::string text;
  std::uint8_t exit = 0;
  {
    AreaGuard saved(24, 20, 79, 23);
    DrawFrame(25, 20, 52, 2, dos::kBlack);
    CursorOn();
    dos::ScreenWrite(" Zadejte nazev promenne, kterou chcete zobrazit:");
    dos::GotoXY(1, 2);
    exit = LineEdit(50, CharClass::kText, kExitEnter | kExitEsc, &text);
  }
  FullScreenWindow();
  dos::GotoXY(1, 11);

  VariableInput in = ParseVariableInput(text);
  ShownVariable v;
  const std::string name = zaklad::Upper(in.sName);
  // Esc leaves the input unused: a value typed there goes to no machine.
  bool show = exit != kCodeEsc;
  if (show && !name.empty() && name[0] >= '0' && name[0] <= '9') {
    v.wAddress = static_cast<std::uint16_t>(zaklad::StrToVal(name));
  } else if (show) {
    VarRef ref = LookupDeclaration(name);
    if (ref.sVarName.empty()) {
      std::string message = "Zadana promenna nebyla nalezena  v mape *.MP2 (*.MP_)";
      message.resize(78, ' ');
      PutText(1, 2, message, kAttrBlackOnGray);
      ReadKeyCode();
      show = false;
    } else {
      std::int32_t address = LookupAddress(ref.sVarName);
      v.wAddress = static_cast<std::uint16_t>(address < 0 ? kFreeAddress : address);
      v.Kind = ref.Kind == VarKind::kNone ? VarKind::kByte : ref.Kind;
      v.BitIndex = ref.BitIndex;
      v.sVarName = ref.sVarName;
      v.sBitName = ref.sBitName;
    }
  }
  if (show) {
    ApplyVariableSuffix(in.sSuffix, &v);
    WatchState& w = g.watch;
    ClearWatchList(w);
    for (int i = 0; i < 4; ++i)
      w.WatchList[i].wAddress = static_cast<std::uint16_t>(v.wAddress + i);
    w.WatchCount = 4;
    w.WatchValid = false;
    bool malformed = false;
    const std::uint32_t value = static_cast<std::uint32_t>(zaklad::StrToVal(in.sValue, &malformed));
    // A value that is no number (its error line is on the screen) would
    // otherwise write 0: it writes nothing.
    if (!in.sValue.empty() && !malformed) {
      const bool bit = v.Kind == VarKind::kBit && v.BitIndex != 0;
      if (bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (8 - v.BitIndex));
        if (value == 1) g.link.WriteMemoryByte(v.wAddress, 0xFF, mask);
        if (value == 0) g.link.WriteMemoryByte(v.wAddress, 0x00, mask);
      } else {
        int bytes = v.Kind == VarKind::kWord ? 2 : v.Kind == VarKind::kDword ? 4 : 1;
        for (int i = 0; i < bytes; ++i) {
          g.link.WriteMemoryByte(static_cast<std::uint16_t>(v.wAddress + i),
                                 static_cast<std::uint8_t>(value >> (8 * i)), 0xFF);
        }
      }
    }
    ClearVariableRows();
    PutText(2, 2, DescribeVariable(v), kAttrBlackOnGray);
    RepeatUntilKey([&] {
      SendWatchList(w);
      ReceiveReply(kWatchFrame);
      std::array<std::uint8_t, 4> bytes{};
      bool fresh = !g.link.Silent();
      for (int i = 0; i < 4; ++i) {
        bytes[i] = w.WatchList[i].bValue;
        fresh = fresh && !w.WatchList[i].lFailed;
      }
      // Values the line did not bring, or that failed their check, dark.
      const std::uint8_t attr = fresh ? kAttrBlackOnGray : kAttrDarkOnGray;
      PutText(2, 3, VariableValueText(v, bytes), attr);
      if (v.Kind == VarKind::kBit && v.BitIndex != 0) {
        PutText(40, 3, VariableBitText(v, bytes[0]), attr);
      }
    });
    ReadKeyCode();
  }
  ClearVariableRows();
  CursorOn();
  dos::GotoXY(x, y);
  FullScreenWindow();
}

void pSignals() {
  WatchState& w = g.watch;
  if (!w.WatchValid) {
    ErrorBox("Neni zvolena zadna plaketa");
    return;
  }
  const TopRow before = g.topRow;
  g.topRow = TopRow::kSignalsMode;
  auto showMode = [](std::string_view mode) {
    PutText(1, 1, Padded(mode, 58), kAttrWhiteOnBlack);
    ShowSignalsMark();
  };
  SendWatchList(w);
  DrawWatchWindow(w, w.WatchCount);
  ShowKeyLine(KeyLine::kSignals);
  int item = 1, column = 1;
  dos::GotoXY(11, 4);
  for (;;) {
    // Reading: the values live until a key waits (it is read below).
    showMode("Rezim snimani signalu");
    CursorOff();
    RepeatUntilKey([&] {
      const int x = dos::WhereX(), y = dos::WhereY();
      ReceiveReply(kWatchFrame);
      ShowWatchValues(w, w.WatchCount, g.link.Silent());
      dos::GotoXY(x, y);
    });
    // Setting: keys move the cursor over the bits; Space writes one.
    showMode("Rezim nastaveni signalu");
    CursorOn();
    bool reading = false;
    while (!reading) {
      const std::uint8_t key = ReadKeyCode();
      if (key == kCodeEsc || key == kCodeF10) {
        ClearWorkArea();
        ShowKeyLine(KeyLine::kMenu);
        g.topRow = before;
        return;
      }
      if (key == kCodeSpace) {
        // A load that found nothing leaves no item on the screen: the old
        // slot's address has no bit under the cursor to write.
        if (item <= w.WatchCount) {
          const WatchSlot& s = w.WatchList[item - 1];
          const bool set = ((s.bValue >> (column - 1)) & 1) == 0;
          g.link.WriteSignalBit(s.wAddress, column, set);
        }
        reading = true;
      } else if (key == kCodeF3) {
        pLoadWatchList();
        SendWatchList(w);
        ClearWorkArea();
        DrawWatchWindow(w, w.WatchCount);
        ShowKeyLine(KeyLine::kSignals);
        item = column = 1;
        reading = true;
      } else if (key == kCodeUp) {
        item = std::max(item - 1, 1);
      } else if (key == kCodeDown) {
        item = std::min(item + 1, std::max(w.WatchCount, 1));
      } else if (key == kCodeLeft) {
        column = std::max(column - 1, 1);
      } else if (key == kCodeRight) {
        column = std::min(column + 1, MAX_WATCH_BITS);
      }
      dos::GotoXY(9 * column + 2, 2 * item + 2);
    }
  }
}

void pShowWatchStates() {
  WatchState& w = g.watch;
  if (!w.WatchValid) {
    ErrorBox("Neni zvolena zadna plaketa");
    ShowKeyLine(KeyLine::kMenu);
    return;
  }
  SendWatchList(w);
  DrawWatchWindow(w, w.WatchCount);
  ShowKeyLine(KeyLine::kWatchStates);
  CursorOff();
  for (;;) {
    RepeatUntilKey([&] {
      ReceiveReply(kWatchFrame);
      ShowWatchValues(w, w.WatchCount, g.link.Silent());
    });
    if (ReadKeyCode() == kCodeEnter) break;  // other keys are read and dropped
  }
  CursorOn();
  ClearWorkArea();
  ShowKeyLine(KeyLine::kMenu);
}

}  // namespace pelikan
