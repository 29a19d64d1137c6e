#include "debugger/trace.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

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

std::string Trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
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
  // Past the last D line the program goes on with the next cycle, at the
  // first D line: a line without trace code never stops it.
  int firstStoppable = 0;
  auto taken = [&](std::string_view l) {
    const bool stoppable = IsStoppable(l) && LineNumberOf(l) > 0;
    if (stoppable && firstStoppable == 0) firstStoppable = LineNumberOf(l);
    return stoppable;
  };
  bool found = false;
  while (in.ReadLine(&text, kMaxLine)) {
    taken(text);
    if (text.compare(0, 4, wanted) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return 0;

  const std::string target = JumpTarget(BeforeComment(text), rloState);
  if (!target.empty()) {
    in.Close();
    if (in.Open(listingName) != dos::kOk) return 0;
    bool atTarget = false;
    while (in.ReadLine(&text, kMaxLine)) {
      atTarget = atTarget || BeforeComment(text).find(target) != std::string_view::npos;
      if (taken(text) && atTarget) return static_cast<std::uint16_t>(LineNumberOf(text));
    }
    return static_cast<std::uint16_t>(firstStoppable);
  }
  while (in.ReadLine(&text, kMaxLine)) {
    if (taken(text)) return static_cast<std::uint16_t>(LineNumberOf(text));
  }
  return static_cast<std::uint16_t>(firstStoppable);
}

bool StatusRlo(const StatusBytes& s) {
  return protocol::StatusRecord{s.ab}.Rlo();
}

std::uint16_t StatusStopLine(const StatusBytes& s) {
  return static_cast<std::uint16_t>(protocol::StatusRecord{s.ab}.StopLine());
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
  std::string text = " STOP " + protocol::Bcd16Text(protocol::StatusRecord{s.ab}.StopLineBcd());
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

// What ShowStatus does besides writing the status line.
enum class StatusMode {
  kStopLineInView,  // the stop line to the listing's ninth row (Space)
  kLineOnly,        // nothing (the key wait's poll)
  kRedrawListing,   // the listing again from ListingTop (after F4)
  kFollowStop,      // the stop line brought into view when it is not (F5, F8, F9)
};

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
// The status line's fields while no status newer than the last request came.
constexpr std::uint8_t kAttrDarkOnBlack = dos::MakeAttr(dos::kDarkGray, dos::kBlack);
// F8 while the RLO of the line where the program stands is not known.
constexpr std::string_view kRloNotFresh = "RLO neni aktualni, krok neproveden !";
// F5 while the line where the program stands is not known.
constexpr std::string_view kStopNotFresh = "Neni znam radek, kde program stoji !";
constexpr std::string_view kAnyKeyEnds = "Konec zobrazeni promenne = libovolna klavesa";
constexpr std::string_view kLabelMissing = "Zadane navesti nebylo v listingu nalezeno";
constexpr std::string_view kTextMissing = "Hledany text nebyl v listingu nalezen";
constexpr int kAskedLineLen = 16;  // a line number or a label
constexpr int kSearchLen = 30;
constexpr std::size_t kSourceColumn = 10;  // a listing line's source starts in column 11

constexpr std::string_view kStatusLine =
    "Registry: RLO = "
    "    DR = "
    "                                  Stav interfejsu: "
    "    ";

StatusBytes StatusOf(const ControllerMirror& m) {
  StatusBytes s;
  for (int i = 0; i < LEN_STATUS_RECORD; ++i) s.ab[i] = m.StatusRecord[i];
  return s;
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

// Rows 2 and 3 blank, as the variable display leaves them.
void ClearVariableRows() {
  PutText(1, 2, std::string(dos::kScreenCols, ' '), kAttrBlackOnGray);
  PutText(1, 3, std::string(dos::kScreenCols, ' '), kAttrBlackOnGray);
}

// ---- the variable display ----------------------------------------------------

// The dialog's input; none when it was left with Esc, whose input goes to
// no machine.
std::optional<std::string> AskVariable() {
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
  if (exit == kCodeEsc) return std::nullopt;
  return text;
}

// The variable the name gives: an address typed (it begins with a digit),
// or a declaration and its address from the map (FFFFh, after the map's
// error box, when the map lacks it). A name no declaration gives but the
// map holds is its symbol, a byte unless the suffix gives the kind. None
// when neither has the name: that is said on row 2 until a key.
std::optional<ShownVariable> ResolveVariable(const Config& cfg, const VariableInput& in) {
  ShownVariable v;
  const std::string name = zaklad::Upper(in.sName);
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
    v.wAddress = static_cast<std::uint16_t>(zaklad::StrToVal(name));
  } else {
    VarRef ref = LookupDeclaration(name);
    std::int32_t address = -1;
    if (ref.sVarName.empty()) {
      if (!name.empty()) address = FindWholeSymbolAddress(ReducedMapName(cfg[kMapFileName]), name);
      if (address < 0) {
        std::string message = "Zadana promenna nebyla nalezena  v mape *.MP2 (*.MP_)";
        message.resize(78, ' ');
        PutText(1, 2, message, kAttrBlackOnGray);
        ReadKeyCode();
        return std::nullopt;
      }
      ref.sVarName = name;
    } else {
      address = LookupAddress(cfg, ref.sVarName);
    }
    v.wAddress = static_cast<std::uint16_t>(address < 0 ? kFreeAddress : address);
    v.Kind = ref.Kind == VarKind::kNone ? VarKind::kByte : ref.Kind;
    v.BitIndex = ref.BitIndex;
    v.sVarName = ref.sVarName;
    v.sBitName = ref.sBitName;
  }
  ApplyVariableSuffix(in.sSuffix, &v);
  return v;
}

// "=" and a value: a bit with 1 or 0 (any other value writes nothing), else
// the kind's bytes, lowest first. A value that is no number (its error line
// is on the screen) would otherwise write 0: it writes nothing.
void WriteVariable(MonitorLink& link, const ShownVariable& v, const std::string& sValue) {
  bool malformed = false;
  const std::uint32_t value = static_cast<std::uint32_t>(zaklad::StrToVal(sValue, &malformed));
  if (sValue.empty() || malformed) return;
  if (v.Kind == VarKind::kBit && v.BitIndex != 0) {
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (8 - v.BitIndex));
    if (value == 1) link.WriteMemoryByte(v.wAddress, 0xFF, mask);
    if (value == 0) link.WriteMemoryByte(v.wAddress, 0x00, mask);
    return;
  }
  const int bytes = v.Kind == VarKind::kWord ? 2 : v.Kind == VarKind::kDword ? 4 : 1;
  for (int i = 0; i < bytes; ++i)
    link.WriteMemoryByte(static_cast<std::uint16_t>(v.wAddress + i),
                         static_cast<std::uint8_t>(value >> (8 * i)), 0xFF);
}

// Rows 2 and 3: the description, and the value live until a key, which
// the key line says.
void ShowVariableLive(const Controller& c, const ShownVariable& v) {
  ClearVariableRows();
  PutText(1, g.wHeight, Padded(kAnyKeyEnds, dos::kScreenCols - 1), kAttrWhiteOnBlack);
  PutText(2, 2, DescribeVariable(v), kAttrBlackOnGray);
  const WatchState& w = c.watch();
  RepeatUntilKey([&] {
    c.SendWatchList();
    // The status line now predates a request: it says so.
    ShowStatusLine(c.mirror(), c.Mark(), c.Fresh());
    c.Receive(kWatchFrame);
    std::array<std::uint8_t, 4> bytes{};
    bool fresh = !c.link().Silent();
    for (int i = 0; i < 4; ++i) {
      bytes[i] = w.WatchList[i].bValue;
      fresh = fresh && !w.WatchList[i].lFailed;
    }
    // Values the line did not bring, or that failed their check, dark.
    const std::uint8_t attr = fresh ? kAttrBlackOnGray : kAttrDarkOnGray;
    PutText(2, 3, VariableValueText(v, bytes), attr);
    if (v.Kind == VarKind::kBit && v.BitIndex != 0)
      PutText(40, 3, VariableBitText(v, bytes[0]), attr);
  });
  ReadKeyCode();
}

// ---- tracing -----------------------------------------------------------------

// What a key's handler leaves to be drawn after it, in this order.
enum Redraw : unsigned {
  kRedrawNothing = 0,
  kRedrawKeyLine = 1u << 0,  // key line 3 with its arrows in column 1, the cursor shown
  kRedrawListing = 1u << 1,  // the listing from ListingTop
  kRedrawCursor = 1u << 2,   // the cursor back in its place
};

// The tracing screen on the state it is given.
class Tracer {
 public:
  Tracer(const Controller& c, Listing& listing, TraceState& t, const Config& cfg)
      : c_(c), listing_(listing), t_(t), cfg_(cfg) {}

  // Until Enter; false when the listing cannot be shown (its message is
  // on the screen).
  bool Run();

 private:
  struct Key {
    std::uint8_t code;
    void (Tracer::*handler)();
    unsigned redraw;  // Redraw flags
  };
  static const Key kKeys[];

  // The keys.
  void StatusHere();
  void GoToLine();
  void LoadList() { pLoadWatchList(c_.watch(), cfg_); }
  void BreakHere();
  void Jump();
  void Mechanisms() { ShowMechanisms(c_, cfg_, listing_.sName); }
  void ClearAll();
  void Step();
  void RunOn();
  void Signals();
  void Variable();
  void Search();
  void SearchNext();
  void BreakAsked();
  void BreakList();
  template <ListingMove kMove>
  void Move() {
    MoveListingCursor(listing_, kMove, t_.BreakTable, StopLine());
  }

  std::uint8_t ReadTraceKey();
  void ShowStatus(StatusMode mode);
  void AwaitStatusAfterRequest();
  bool ToggleBreakAtCursor();
  bool ToggleBreakLine(std::uint16_t wLine, bool lStoppable);
  std::optional<std::string> AskLine(std::string_view sTitle, int wMaxLen,
                                     std::string sOffered = {});
  std::uint16_t LineAsked(const std::string& sText);
  std::optional<std::uint16_t> AskListingLine(std::string_view sTitle);
  std::uint16_t CursorFileLine() const {
    return static_cast<std::uint16_t>(ShownTop(listing_, listing_.ListingTop) +
                                      listing_.bCursorRow - kListingFirstRow);
  }
  BreakToggle ToggleBreak(std::uint16_t line);
  void SetBreak(std::uint16_t line);
  bool NoBreakYet();
  bool StandsFresh(std::string_view sMessage);
  void MoveBreak(std::uint16_t wFrom, std::uint16_t wTo);
  // The line the program stands at by the last status; 0 while it runs or
  // no status came.
  std::uint16_t StopLine() const {
    const ControllerMirror& m = c_.mirror();
    return m.lStatusCame && !m.ExecState ? StatusStopLine(StatusOf(m)) : 0;
  }
  void CursorBack() { dos::GotoXY(listing_.bCursorCol, listing_.bCursorRow); }
  void RedrawListing() {
    ShowListing(listing_, listing_.ListingTop, t_.BreakTable, StopLine());
    CursorBack();
  }
  // The key line names tracing's own keys again (no arrows over F2).
  void TraceKeyLine() {
    ShowKeyLine(KeyLine::kTrace);
    CursorOn();
    CursorBack();
  }

  Controller c_;
  Listing& listing_;
  TraceState& t_;
  const Config& cfg_;
};

// Tracing's keys: the handler and what is drawn after it. Enter leaves;
// keys not here are ignored.
// clang-format off
const Tracer::Key Tracer::kKeys[] = {
    {kCodeSpace, &Tracer::StatusHere,                     kRedrawNothing},
    {kCodeF2,    &Tracer::GoToLine,                       kRedrawListing},
    {kCodeF3,    &Tracer::LoadList,                       kRedrawKeyLine},
    {kCodeF4,    &Tracer::BreakHere,                      kRedrawCursor},
    {kCodeF5,    &Tracer::Jump,                           kRedrawCursor},
    {kCodeF6,    &Tracer::Mechanisms,                     kRedrawKeyLine},
    {kCodeF7,    &Tracer::ClearAll,                       kRedrawListing},
    {kCodeF8,    &Tracer::Step,                           kRedrawCursor},
    {kCodeF9,    &Tracer::RunOn,                          kRedrawNothing},
    {kCodeF10,   &Tracer::Signals,                        kRedrawKeyLine | kRedrawListing},
    {kCodeUp,    &Tracer::Move<ListingMove::kUp>,         kRedrawNothing},
    {kCodeDown,  &Tracer::Move<ListingMove::kDown>,       kRedrawNothing},
    {kCodePgUp,  &Tracer::Move<ListingMove::kPageUp>,     kRedrawNothing},
    {kCodePgDn,  &Tracer::Move<ListingMove::kPageDown>,   kRedrawNothing},
    {kCodeLeft,  &Tracer::Move<ListingMove::kLeft>,       kRedrawNothing},
    {kCodeRight, &Tracer::Move<ListingMove::kRight>,      kRedrawNothing},
    {kCodeIns,   &Tracer::Variable,                       kRedrawNothing},
    {'/',        &Tracer::Search,                         kRedrawListing},
    {'n',        &Tracer::SearchNext,                     kRedrawListing},
    {'N',        &Tracer::SearchNext,                     kRedrawListing},
    {'b',        &Tracer::BreakAsked,                     kRedrawCursor},
    {'B',        &Tracer::BreakAsked,                     kRedrawCursor},
    {'l',        &Tracer::BreakList,                      kRedrawListing},
    {'L',        &Tracer::BreakList,                      kRedrawListing},
};
// clang-format on

bool Tracer::Run() {
  if (!PrepareListing(listing_)) return false;
  g.topRow = TopRow::kTraceStatus;
  listing_.bCursorCol = 1;
  listing_.bCursorRow = kListingFirstRow;
  // Back in tracing, the listing shows where the program stood last, or the
  // line of the last step.
  if (const std::uint16_t last = StopLine() != 0 ? StopLine() : t_.CurrentBreak;
      last != 0 && last != kNoBreak)
    PlaceLine(listing_, last);
  PutText(1, 1, kStatusLine, kAttrWhiteOnBlack);
  ShowStatusLine(c_.mirror(), c_.Mark(), c_.Fresh());
  ShowKeyLine(KeyLine::kTrace);
  RedrawListing();
  CursorOn();
  for (std::uint8_t key = ReadTraceKey(); key != kCodeEnter; key = ReadTraceKey()) {
    const Key* k = std::find_if(std::begin(kKeys), std::end(kKeys),
                                [key](const Key& row) { return row.code == key; });
    if (k == std::end(kKeys)) continue;
    (this->*k->handler)();
    if (k->redraw & kRedrawKeyLine) TraceKeyLine();
    if (k->redraw & kRedrawListing) RedrawListing();
    if (k->redraw & kRedrawCursor) CursorBack();
  }
  g.topRow = TopRow::kTitle;
  ClearWorkArea();
  ShowKeyLine(KeyLine::kMenu);
  ShowTitleLine(cfg_[kProjectName], c_.Mark());
  return true;
}

std::uint8_t Tracer::ReadTraceKey() {
  WaitForKey(kStatusPollMs, [this] {
    // While the line is silent, a poll would wait out the link's whole time
    // limit with the keys unread: ask again only once a byte is there.
    const bool lDataReady = c_.link().DataReady();
    if (c_.link().Silent() && !lDataReady) return;
    c_.Receive(kStatusFrame, Await::kRepeated);
    ShowStatus(StatusMode::kLineOnly);
  });
  return ReadKeyCode();
}

void Tracer::ShowStatus(StatusMode mode) {
  const int x = dos::WhereX(), y = dos::WhereY();
  const StatusBytes s = StatusOf(c_.mirror());
  t_.RloState = StatusRlo(s);
  ShowStatusLine(c_.mirror(), c_.Mark(), c_.Fresh());
  dos::GotoXY(x, y);
  if (mode == StatusMode::kLineOnly) return;
  if (mode == StatusMode::kStopLineInView) {
    const int top = static_cast<int>(StatusStopLine(s)) - 8;
    listing_.ListingTop = static_cast<std::uint16_t>(std::max(top, 1));
  }
  if (mode == StatusMode::kFollowStop && StopLine() != 0) BringIntoView(listing_, StopLine());
  RedrawListing();
}

// The status after a break or run request, from a status reply the
// controller sent after the pause it was given to act. A controller that
// does not confirm a stop within the link's time limit is taken to be
// running, as when only other frames come.
void Tracer::AwaitStatusAfterRequest() {
  dos::Delay(kPauseMs);
  if (c_.Receive(kStatusFrame, Await::kRepeated) == Outcome::kSilent) c_.mirror().ExecState = true;
}

// ToggleBreak on the table, as every key that toggles does it: a full table
// is reported in a box, line 0 clears the controller's breakpoints too.
BreakToggle Tracer::ToggleBreak(std::uint16_t line) {
  const BreakToggle result = ToggleBreakInTable(t_.BreakTable, line);
  if (result == BreakToggle::kCleared) c_.link().ClearAllBreaks();
  if (result == BreakToggle::kFull) {
    ErrorBox("Vycerpan povoleny pocet BREAKu");
    TraceKeyLine();
  }
  return result;
}

// SetBreak: the line becomes the breakpoint set last.
void Tracer::SetBreak(std::uint16_t line) {
  c_.link().SetBreak(line);
  t_.CurrentBreak = line;
}

// The cursor line in the table and the controller; false (and a beep) when
// the line carries no trace code.
bool Tracer::ToggleBreakAtCursor() {
  const CursorLine cursor = ReadCursorLine(listing_);
  return ToggleBreakLine(cursor.wLine, cursor.lStoppable);
}

bool Tracer::ToggleBreakLine(std::uint16_t wLine, bool lStoppable) {
  if (!lStoppable || wLine == 0) {
    Beep();
    return false;
  }
  switch (ToggleBreak(wLine)) {
    case BreakToggle::kRemoved:
      c_.link().ClearBreak(wLine);
      break;
    case BreakToggle::kAdded:
      SetBreak(wLine);
      break;
    case BreakToggle::kCleared:
    case BreakToggle::kFull:
      break;
  }
  return true;
}

// A breakpoint cleared from the list may have been the one set last: any
// breakpoint left is a first one.
bool Tracer::NoBreakYet() {
  if (t_.CurrentBreak != kNoBreak ||
      std::any_of(t_.BreakTable.begin(), t_.BreakTable.end(), [](std::uint16_t b) { return b; }))
    return false;
  ErrorBox("Neni zadan prvni BREJK !");
  TraceKeyLine();
  return true;
}

void Tracer::StatusHere() {
  c_.Receive(kStatusFrame, Await::kRepeated);
  ShowStatus(StatusMode::kStopLineInView);
}

// A box at the bottom right asking for a line: its number or a label (or,
// for the search, a text). None after Esc.
std::optional<std::string> Tracer::AskLine(std::string_view sTitle, int wMaxLen,
                                           std::string sOffered) {
  std::string text = std::move(sOffered);
  std::uint8_t exit = 0;
  {
    const int inner = std::max(12, wMaxLen + 2);
    const int left = 77 - inner;
    AreaGuard saved(left - 1, 20, 79, 23);
    DrawFrame(left, 20, inner, 2, dos::kBlack);
    CursorOn();
    dos::ScreenWrite(sTitle);
    dos::GotoXY(1, 2);
    dos::ScreenWrite(" ");
    exit = LineEdit(wMaxLen, CharClass::kText, kExitEnter | kExitEsc, &text);
  }
  FullScreenWindow();
  if (exit == kCodeEsc) return std::nullopt;
  return text;
}

// The listing line of what was typed: a number is that line, anything else
// a label, the line that holds it followed by ':' at the start of the
// source. 0 when the listing has no such label; a number beyond the end is
// the last line.
std::uint16_t Tracer::LineAsked(const std::string& sText) {
  const std::string text = zaklad::Upper(Trimmed(sText));
  if (text.empty()) return 1;
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    const long n = text.size() > 5 ? LastLine : std::stol(text);
    return static_cast<std::uint16_t>(
        std::clamp<long>(n, 1, std::max<int>(listing_.wLineCount, 1)));
  }
  const std::string label = text + ":";
  for (std::uint16_t k = 1; k <= listing_.wLineCount; ++k) {
    const std::string line = ListingLineText(listing_, k);
    if (line.size() > kSourceColumn &&
        zaklad::Upper(line.substr(kSourceColumn, label.size())) == label)
      return k;
  }
  return 0;
}

// The listing line of a number or a label typed in the box; none after Esc
// or for a label the listing lacks (which is said).
std::optional<std::uint16_t> Tracer::AskListingLine(std::string_view sTitle) {
  const std::optional<std::string> text = AskLine(sTitle, kAskedLineLen);
  if (!text) return std::nullopt;
  const std::uint16_t k = LineAsked(*text);
  if (k != 0) return k;
  ErrorBox(kLabelMissing);
  TraceKeyLine();
  return std::nullopt;
}

void Tracer::GoToLine() {
  // The line asked for under the cursor, also near the listing's ends.
  if (const std::optional<std::uint16_t> k = AskListingLine(" Cis. radku")) PlaceLine(listing_, *k);
}

// A text in the listing, from the line after the cursor's on, round past
// the end; the line found goes under the cursor. '/' asks (the last text
// offered again, so '/' Enter finds the next), 'n' finds the next at once.
void Tracer::Search() {
  const std::optional<std::string> text = AskLine(" Hledat text", kSearchLen, t_.sSearch);
  if (!text || Trimmed(*text).empty()) return;
  t_.sSearch = *text;
  SearchNext();
}

void Tracer::SearchNext() {
  if (t_.sSearch.empty()) {
    Beep();
    return;
  }
  const std::string wanted = zaklad::Upper(t_.sSearch);
  const int n = listing_.wLineCount;
  const int from = CursorFileLine();
  for (int i = 1; i <= n; ++i) {
    const std::uint16_t k = static_cast<std::uint16_t>((from - 1 + i) % n + 1);
    if (zaklad::Upper(ListingLineText(listing_, k)).find(wanted) != std::string::npos) {
      PlaceLine(listing_, k);
      return;
    }
  }
  ErrorBox(kTextMissing);
  TraceKeyLine();
}

// A breakpoint set or cleared by line or label; the cursor stays.
void Tracer::BreakAsked() {
  const std::optional<std::uint16_t> k = AskListingLine(" BREAK na radek");
  if (!k) return;
  const std::string line = ListingLineText(listing_, *k);
  if (!ToggleBreakLine(static_cast<std::uint16_t>(std::max(LineNumberOf(line), 0)),
                       IsStoppable(line)))
    return;
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kRedrawListing);
}

// The breakpoints set, in a box: line, statement, '>' at the one the
// program stands at; Del clears the one chosen, Enter or Esc closes.
void Tracer::BreakList() {
  constexpr int kLeft = 15, kTop = 5, kInner = 50;
  AreaGuard saved(kLeft - 1, kTop, kLeft + kInner + 2, kTop + MAX_BREAKS + 3);
  int chosen = 0;
  for (;;) {
    std::vector<std::uint16_t> lines;
    for (std::uint16_t b : t_.BreakTable)
      if (b != 0) lines.push_back(b);
    std::sort(lines.begin(), lines.end());
    chosen = std::clamp(chosen, 0, std::max(static_cast<int>(lines.size()) - 1, 0));
    DrawFrame(kLeft, kTop, kInner, MAX_BREAKS + 2, dos::kBlack);
    CursorOff();
    dos::ScreenWrite(" Seznam BREAKu");
    for (int i = 0; i < MAX_BREAKS; ++i) {
      std::string row;
      if (i < static_cast<int>(lines.size())) {
        const std::string text = ListingLineText(listing_, lines[i]);
        row = std::string(lines[i] == StopLine() ? ">" : " ") + ListingRowText(text).substr(0, 4) +
              " " + ListingRowText(text.size() > kSourceColumn ? text.substr(kSourceColumn) : "");
      } else if (i == 0) {
        row = " Neni zadan zadny BREAK";
      }
      row.resize(kInner, ' ');
      PutText(kLeft + 1, kTop + 2 + i, row,
              i == chosen && !lines.empty() ? kAttrBlackOnGray : kAttrWhiteOnBlack);
    }
    PutText(kLeft + 1, kTop + MAX_BREAKS + 2, Padded(" DEL=Zrus BREAK   ENTR=Konec", kInner),
            kAttrWhiteOnBlack);
    const std::uint8_t key = ReadKeyCode();
    if (key == kCodeEnter || key == kCodeEsc) break;
    if (key == kCodeUp) --chosen;
    if (key == kCodeDown) ++chosen;
    if (key == kCodeDel && !lines.empty()) {
      const std::uint16_t line = lines[static_cast<std::size_t>(chosen)];
      ToggleBreakInTable(t_.BreakTable, line);
      c_.link().ClearBreak(line);
      if (t_.CurrentBreak == line) t_.CurrentBreak = kNoBreak;
    }
  }
  FullScreenWindow();
  CursorOn();
}

void Tracer::BreakHere() {
  listing_.bCursorCol = 1;
  if (!ToggleBreakAtCursor()) return;
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kRedrawListing);
}

// F5 and F8 move the program on from the line where it stands, known from
// a status the controller sent after the last break request (an older one
// is of a line the program may have left). One more status is waited for;
// without it nothing is guessed and nothing sent.
bool Tracer::StandsFresh(std::string_view sMessage) {
  if (!StateAfterBreakRequest(c_.link(), c_.mirror())) {
    c_.Receive(kStatusFrame, Await::kRepeated);
    ShowStatus(StatusMode::kLineOnly);
  }
  if (StateAfterBreakRequest(c_.link(), c_.mirror()) && StopLine() != 0) return true;
  ErrorBox(sMessage);
  TraceKeyLine();
  return false;
}

// The breakpoint the program stands at goes to wTo; the others stay. The
// table and the controller change together: wTo is set first (so the
// program cannot run free between), then wFrom cleared, which lets it go
// on. A full table that cannot take wTo changes nothing and sends nothing.
void Tracer::MoveBreak(std::uint16_t wFrom, std::uint16_t wTo) {
  auto& table = t_.BreakTable;
  auto from = std::find(table.begin(), table.end(), wFrom);
  const bool haveTo = std::find(table.begin(), table.end(), wTo) != table.end();
  if (!haveTo) {
    auto slot = from != table.end() ? from : std::find(table.begin(), table.end(), 0);
    if (slot == table.end()) {
      ErrorBox("Vycerpan povoleny pocet BREAKu");
      TraceKeyLine();
      return;
    }
    *slot = wTo;
    c_.link().SetBreak(wTo);
  } else if (from != table.end()) {
    *from = 0;
  }
  // The controller holds the breakpoint it stopped at even when the table
  // lacks it: clearing it is what lets the program go on.
  c_.link().ClearBreak(wFrom);
  t_.CurrentBreak = wTo;
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kFollowStop);
}

// Break at the cursor and let the program run on from where it stands.
void Tracer::Jump() {
  listing_.bCursorCol = 1;
  if (NoBreakYet()) return;
  const CursorLine cursor = ReadCursorLine(listing_);
  if (!cursor.lStoppable) {
    Beep();
    return;
  }
  if (!StandsFresh(kStopNotFresh)) return;
  if (cursor.wLine == StopLine()) {
    Beep();
    return;
  }
  MoveBreak(StopLine(), cursor.wLine);
}

void Tracer::ClearAll() {
  c_.link().ClearAllBreaks();
  t_.CurrentBreak = kNoBreak;
  t_.BreakTable.fill(0);
}

// One statement on: the line the program reaches next from where it
// stands, by the RLO the controller reported there.
void Tracer::Step() {
  listing_.bCursorCol = 1;
  if (NoBreakYet()) return;
  if (!StandsFresh(kRloNotFresh)) return;
  const StatusBytes s = StatusOf(c_.mirror());
  t_.RloState = StatusRlo(s);
  const std::uint16_t stand = StopLine();
  const std::uint16_t next =
      FindNextStepLine(ListingFileName(cfg_[kProjectName]), stand, t_.RloState);
  if (next == 0 || next == stand) {
    Beep();
    return;
  }
  MoveBreak(stand, next);
}

void Tracer::RunOn() {
  c_.link().RunProgram();
  AwaitStatusAfterRequest();
  ShowStatus(StatusMode::kFollowStop);
}

void Tracer::Signals() {
  ClearWorkArea();
  AreaGuard rows(1, 1, g.wWidth - 1, 2);
  pSignals(c_, cfg_);
}

void Tracer::Variable() {
  const int x = dos::WhereX(), y = dos::WhereY();
  if (std::optional<std::string> text = AskVariable()) {
    const VariableInput in = ParseVariableInput(*text);
    if (std::optional<ShownVariable> v = ResolveVariable(cfg_, in)) {
      // The display asks for the four bytes from the address: that is the
      // watch list now (one has to be loaded again for F10 and SLEDOVANI
      // STAVU).
      WatchState& w = c_.watch();
      ClearWatchList(w);
      for (int i = 0; i < 4; ++i)
        w.WatchList[i].wAddress = static_cast<std::uint16_t>(v->wAddress + i);
      w.WatchCount = 4;
      w.WatchValid = false;
      WriteVariable(c_.link(), *v, in.sValue);
      ShowVariableLive(c_, *v);
    }
  }
  ClearVariableRows();
  ShowKeyLine(KeyLine::kTrace);
  CursorOn();
  FullScreenWindow();
  dos::GotoXY(x, y);
}

}  // namespace

void ShowStatusLine(const ControllerMirror& m, LinkMark mark, bool lFresh) {
  const StatusBytes s = StatusOf(m);
  // A status older than the last request is dark, and "?" follows the run
  // state (monochrome shows no dark); without any status the stop line is "?".
  const std::uint8_t attr = lFresh ? kAttrWhiteOnBlack : kAttrDarkOnBlack;
  PutText(kRloColumn, 1, !m.lStatusCame ? " " : StatusRlo(s) ? "1" : "0", attr);
  // After ten failed passes DR is no news: the message stands in its place,
  // up to the silent mark's last column.
  if (mark == LinkMark::kCommError) {
    PutText(kDrColumn, 1, Padded(kCommError, kSilentColumn + kSilentMark.size() - kDrColumn),
            kAttrWhiteOnBlack);
  } else {
    PutText(kDrColumn, 1, Padded(m.lStatusCame ? StatusDrText(s) : "", kSilentColumn - kDrColumn),
            attr);
    PutText(kSilentColumn, 1, mark == LinkMark::kSilent ? kSilentMark : std::string_view("    "),
            kAttrWhiteOnBlack);
  }
  const bool lNoStopLine = !m.lStateKnown && !m.ExecState;
  std::string run = lNoStopLine ? std::string(" STOP ?") : StatusRunText(s, m.ExecState);
  if (!lNoStopLine && !lFresh) run = run.substr(0, run.find_last_not_of(' ') + 1) + "?";
  PutText(kRunColumn, 1, Padded(run, dos::kScreenCols + 1 - kRunColumn), attr);
}

void ShowSignalsMark(LinkMark mark) {
  PutText(
      kDrColumn, 1,
      mark == LinkMark::kCommError ? std::string(kCommError) : std::string(kCommError.size(), ' '),
      kAttrWhiteOnBlack);
}

bool pTrace(const Controller& c, Listing& listing, TraceState& t, const Config& cfg) {
  return Tracer(c, listing, t, cfg).Run();
}

void pSignals(const Controller& c, const Config& cfg) {
  WatchState& w = c.watch();
  if (!HasWatchList(w)) {
    ErrorBox("Neni zvolena zadna plaketa");
    return;
  }
  const TopRow before = g.topRow;
  g.topRow = TopRow::kSignalsMode;
  auto showMode = [&c](std::string_view mode) {
    PutText(1, 1, Padded(mode, 58), kAttrWhiteOnBlack);
    ShowSignalsMark(c.Mark());
  };
  c.SendWatchList();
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
      c.Receive(kWatchFrame, Await::kRepeated);
      ShowWatchValues(w, w.WatchCount, c.link().Silent());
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
          c.link().WriteSignalBit(s.wAddress, column, set);
        }
        reading = true;
      } else if (key == kCodeF3) {
        pLoadWatchList(w, cfg);
        c.SendWatchList();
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

}  // namespace pelikan
