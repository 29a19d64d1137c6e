/*
 * Turns the text of a control file into calls of statement handlers. pReadSintax fills the keyword
 * table, opens the file and walks it by character; bytes pass from the buffer into sLineI, and
 * Dispatch hands the characters outside comments to the state in force. Handlers take whole items
 * from the same line and position, so one that takes a unit with fUnit must call fIndexChrLex, or
 * the loop delivers the unit's characters again. The functions share the one state gSintax, so
 * only one file can be read at a time.
 */
#include "control/sintax.h"

#include <algorithm>

#include "control/messages.h"
#include "control/scramble.h"
#include "control/texts.h"
#include "dos/dos_file.h"
#include "dos/dos_process.h"
#include "dos/dos_text.h"
#include "dos/dos_warning.h"
#include "support/zaklad.h"

namespace control {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
// The longest line the reader keeps: its text and the CR behind it fit a
// short string.
constexpr std::size_t kMaxLineText = zaklad::kMaxShortStr - 1;

SintaxState& g = gSintax;

// Character classes by byte, built from sSingl and sMultipl: the lexer asks
// for every character, so a lookup beats searching the sets.
enum : std::uint8_t { kClassSingl = 1, kClassMultipl = 2 };
// A byte in neither set, such as a blank, CR or a byte from 128 up, keeps 0 and counts as a
// delimiter. "@" is in both sets and carries both bits: fUnitIndex tests the single class first,
// so "@B" gives "@", while "A@B" stays one word.
constexpr std::array<std::uint8_t, 256> kCharClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (char c : sSingl) t[static_cast<unsigned char>(c)] |= kClassSingl;
  for (char c : sMultipl) t[static_cast<unsigned char>(c)] |= kClassMultipl;
  return t;
}();

// ---- file bytes ----------------------------------------------------------------------

bool fMoreBytes() {
  if (g.wBufferPos < g.wBufferEnd) return true;
  // Once a read has given no bytes the end is remembered, so later calls do not touch the file
  // again.
  if (g.lBufferEof) return false;
  std::size_t n = g.abBuffer.size();
  if (zaklad::ReadFile(g.CanelSintax, g.abBuffer.data(), n) != dos::kOk) {
    pEndProgramFatal(g.sNameSintax, FileOp::kRead);
  }
  g.wBufferPos = 0;
  g.wBufferEnd = n;
  if (n == 0) g.lBufferEof = true;
  return n > 0;
}

// The next byte as the reader sees it (descrambled unless plain); call only
// after fMoreBytes.
std::uint8_t PeekByte() {
  std::uint8_t b = g.abBuffer[g.wBufferPos];
  return g.lPasword ? b : static_cast<std::uint8_t>(b ^ g.abPasword[g.bPaswordIndex - 1]);
}

// The key position moves with each descrambled byte, line ends included: 1, 2, 3, 4, then 4 % 4 +
// 1 = 1. Skipping a byte of a scrambled file by any other route would put the key out of step for
// the rest.
std::uint8_t TakeByte() {
  std::uint8_t b = PeekByte();
  ++g.wBufferPos;
  if (!g.lPasword) g.bPaswordIndex = static_cast<std::uint8_t>(g.bPaswordIndex % MAX_PASWORD + 1);
  return b;
}

// Position 0 (none yet) reads as the first character, and a position behind the line reads as CR,
// so callers need no range check.
char CurrentChar() {
  std::size_t i = std::max<std::size_t>(g.bIndexChr, 1) - 1;
  return i < g.sLineI.size() ? g.sLineI[i] : kCr;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The directory and name of a file name, without its extension.
std::string WithoutExtension(std::string_view s) {
  std::size_t dot = s.rfind('.');
  std::size_t sep = s.find_last_of("\\/:");
  // A dot before the last separator belongs to a directory: "C:\A.B\FILE" is returned unchanged.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
    return std::string(s);
  return std::string(s.substr(0, dot));
}

// The first line of a file, or nothing when it cannot be read.
std::string FirstLineOf(std::string_view sName) {
  if (!dos::FileExists(sName)) return {};
  dos::TextReader r;
  std::string line;
  if (r.Open(sName) != dos::kOk || !r.ReadLine(&line, zaklad::kMaxShortStr)) line.clear();
  r.Close();
  return line;
}

// What the part of a line beyond kMaxLineText holds: lost text, or only
// blanks and a comment. The state at the cut comes from the kept part.
class CutLine {
 public:
  // Runs only for characters that did not fit. Inside a string even a blank is lost text, and so
  // is the closing quote; outside one, blanks, tabs and what follows ";" are not.
  void Drop(char c) {
    if (!started_) Start();
    if (comment_) return;
    if (string_) {
      lost_ = true;
      if (c == '"') string_ = false;
      return;
    }
    if (c == ';') {
      comment_ = true;
    } else if (c != ' ' && c != '\t') {
      lost_ = true;
    }
  }
  bool Lost() const { return lost_; }

 private:
  void Start() {
    started_ = true;
    // A string may have begun on an earlier line, so the scan of the kept part starts from the
    // reader's own string state and not from "outside".
    string_ = g.lInString;
    for (char c : g.sLineI) {
      if (c == '"') {
        string_ = !string_;
      } else if (c == ';' && !string_) {
        comment_ = true;
        return;
      }
    }
  }

  bool started_ = false;
  bool string_ = false;   // inside a quoted string
  bool comment_ = false;  // behind a ";" outside strings
  bool lost_ = false;     // a character that counts was dropped
};

const Statement* FindStatement(std::uint16_t wStav) {
  for (const Statement& s : g.pGrammar->aStatement) {
    if (s.wStav == wStav) return &s;
  }
  return nullptr;
}

// Turns a handler's returned step into a state code: with keyword code 30, step 2 gives state 32,
// and Dispatch subtracts the base again to hand the handler its 2. Any negative step ends the
// statement.
void ApplyStep(int iStep) {
  if (iStep < 0 || g.pHandler == nullptr) {
    g.pHandler = nullptr;
    pStav(0);
  } else {
    pStav(static_cast<std::uint16_t>(g.wStavBase + iStep));
  }
}

// A word that is no keyword, at 1-based column iColumn: a mistyped keyword
// (near one) or a statement of its own form ("WORD (") is warned of; the
// items inside its parentheses are not.
void pWarnUnknown(std::string_view sWord, std::size_t iColumn) {
  if (!g.lControlFile || g.bUnknownDepth > 0 || sWord.empty() || IsDigit(sWord[0])) return;
  std::string upper = zaklad::Upper(sWord);
  dos::NearestName nearest(upper);
  for (std::size_t i = 1; i <= g.wKeyWordEnd; ++i) nearest.Consider(g.asKeyWord[i].sName);
  // bEndLex is the 1-based position behind the word, hence the minus 1 for the string index. Only
  // the current line is searched, so a "(" on the next line does not count as an opening.
  std::size_t next = g.sLineI.find_first_not_of(" \t", g.bEndLex > 0 ? g.bEndLex - 1 : 0);
  bool lOpens = next != std::string::npos && g.sLineI[next] == '(';
  std::string text = "'" + std::string(sWord) + "' is not a statement";
  if (!nearest.Best().empty()) {
    text += "; did you mean " + nearest.Best() + "?";
  } else if (!lOpens) {
    return;
  }
  dos::WriteWarning(g.sNameSintax, static_cast<std::size_t>(g.iLine), iColumn, "unknown", text);
}

// A word in state 0 starts a statement.
void StartStatement() {
  std::string sWord = fUnit();
  // Taken from the lexeme in the line, not from sWord, which may be an expanded parameter of
  // another length. A 7-letter word from column 3 leaves bEndLex 10, and 10 - 7 = 3.
  const std::size_t iColumn = static_cast<std::size_t>(g.bEndLex - g.bLenLex);
  fIndexChrLex();
  int slot = fFindKeyWord(sWord);
  g.pHandler = nullptr;
  if (slot == 0) {
    if (g.pGrammar->lReportUnknown) {
      gMsg.upOutErrorNl(fText<Text::kUnknownWord>(fPlace(), sWord));
    }
    pWarnUnknown(sWord, iColumn);
    pStav(0);
    return;
  }
  g.bUnknownDepth = 0;
  std::uint16_t wStav = g.asKeyWord[static_cast<std::size_t>(slot)].wStav;
  pStav(wStav);
  // fGrammarValid pairs code 0 with an empty name; an empty word, which a parameter can expand to,
  // finds such a slot and starts nothing.
  if (wStav == 0) return;
  // A state code without a handler stays set: the rest of the file is ignored.
  const Statement* s = FindStatement(wStav);
  if (s == nullptr) return;
  g.pHandler = s->pHandler;
  g.wStavBase = wStav;
  // The handler and base must be set before this call, since ApplyStep reads both. An immediate
  // keyword returns kEndStatement here and the state is 0 again at once.
  ApplyStep(g.pHandler('\0', kOnKeyWord));
}

void Dispatch(char c) {
  if (g.wStav == 0) {
    if (fMultipl(c)) {
      StartStatement();
    } else if (c == '(') {
      // Stops at 255 instead of wrapping to 0, which would make items deep inside an unknown
      // word's parentheses look like statements.
      if (g.bUnknownDepth < 255) ++g.bUnknownDepth;
    } else if (c == ')' && g.bUnknownDepth > 0) {
      --g.bUnknownDepth;
    }
    return;
  }
  if (g.pHandler != nullptr) ApplyStep(g.pHandler(c, g.wStav - g.wStavBase));
}

}  // namespace

// Assigns in place, so the reference g stays valid.
void ResetSintax() {
  gSintax = SintaxState{};
}

// ---- file bytes and lines ----------------------------------------------------------

void pOpenInputFile(std::string_view sName) {
  // The file before is closed, its lines and statement forgotten.
  static_cast<SintaxFile&>(g) = SintaxFile{};
  // The cut name serves messages only; the full name is kept in asInputFile for comparison with
  // outputs.
  g.sNameSintax = std::string(sName.substr(0, LEN_NAMESINTAX));
  g.asInputFile.emplace_back(sName);
  zaklad::Assign(g.CanelSintax, sName);
  if (zaklad::Reset(g.CanelSintax, 1) != dos::kOk) pEndProgramFatal(g.sNameSintax, FileOp::kOpen);
  // The marker is the byte as stored.
  if (fMoreBytes() && g.abBuffer[g.wBufferPos] == '_') {
    g.lPasword = true;
    // Steps over the marker without TakeByte, as it is no part of the text.
    ++g.wBufferPos;
  }
  if (!g.lPasword && !fScrambleKey(&g.abPasword)) {
    pEndProgramError(fText<Text::kBadScrambleKey>(kScrambleKeyVariable));
  }
  // Loads the first line, so the position is 1 when pReadSintax starts its loop.
  ReadLine();
}

void pCloseInputFile() {
  if (zaklad::CloseFile(g.CanelSintax) != dos::kOk) pEndProgramFatal(g.sNameSintax, FileOp::kClose);
}

void ReadLine() {
  g.sLineI.clear();
  CutLine cut;
  while (fMoreBytes()) {
    if (g.lPasword) {
      // Plain bytes up to the next line end are taken as a run.
      const std::uint8_t* p = g.abBuffer.data() + g.wBufferPos;
      std::size_t avail = g.wBufferEnd - g.wBufferPos;
      std::size_t n = 0;
      while (n < avail && p[n] != kCr && p[n] != kLf) ++n;
      // With 250 characters kept and a run of 10, room is 4: four are appended and six go to the
      // CutLine.
      std::size_t room = kMaxLineText - std::min(g.sLineI.size(), kMaxLineText);
      g.sLineI.append(reinterpret_cast<const char*>(p), std::min(n, room));
      for (std::size_t i = room; i < n; ++i) cut.Drop(static_cast<char>(p[i]));
      g.wBufferPos += n;
      // The run reached the end of the buffer without a line end, so the same line goes on after a
      // refill. Otherwise the next byte is the CR or LF taken below.
      if (n == avail) continue;
    }
    char c = static_cast<char>(TakeByte());
    if (c == kCr) {
      // An LF right behind the CR belongs to the same line end.
      if (fMoreBytes() && PeekByte() == kLf) TakeByte();
      break;
    }
    // A bare LF ends a line too: host text files end their lines so.
    if (c == kLf) break;
    if (g.sLineI.size() < kMaxLineText) {
      g.sLineI.push_back(c);
    } else {
      cut.Drop(c);
    }
  }
  g.sLineI.push_back(kCr);
  // Counted before the cut is reported, so that fPlace names this line. pGrammar is null if a file
  // is opened without pReadSintax, and a cut is then reported.
  ++g.iLine;
  if (cut.Lost() && (g.pGrammar == nullptr || g.pGrammar->lReportCutLine)) {
    gMsg.upOutErrorNl(fText<Text::kLineCut>(fPlace(), std::to_string(kMaxLineText)));
  }
  g.lLineRead = true;
  g.bLenLine = static_cast<std::uint8_t>(g.sLineI.size());
  g.bIndexChr = 1;
  g.lEndLine = g.bLenLine == 1;
  // Looks ahead past the line end, so a final line end adds no empty line: "A" CR LF is one line.
  // An empty file still gives one line holding just CR.
  g.lEndFile = !fMoreBytes();
}

// ---- lexer ---------------------------------------------------------------------------

bool fIndexChrInc() {
  if (!g.lLineRead) {
    ReadLine();
  } else if (g.bIndexChr < g.bLenLine) {
    ++g.bIndexChr;
  } else if (!g.lEndFile) {
    ReadLine();
  } else {
    return false;
  }
  g.lEndLine = g.bIndexChr >= g.bLenLine;
  return true;
}

std::string fChr() {
  if (!g.lLineRead) ReadLine();
  return std::string(1, CurrentChar());
}

bool fSingl(char c) {
  return kCharClass[static_cast<unsigned char>(c)] & kClassSingl;
}

bool fMultipl(char c) {
  return kCharClass[static_cast<unsigned char>(c)] & kClassMultipl;
}

bool fDelimit(char c) {
  return kCharClass[static_cast<unsigned char>(c)] == 0;
}

// Finds the lexeme at or after bStart without moving the current position. In "AB (C)", start 1
// gives "AB" with bEndLex 3, and start 3 skips the blank and gives "(" with bEndLex 5. The search
// never leaves the line: the closing CR stops both loops, and with nothing left the result is
// empty with length 0.
std::string fUnitIndex(std::uint8_t bStart) {
  const std::string& line = g.sLineI;
  std::size_t p = std::clamp<std::size_t>(bStart, 1, g.bLenLine);
  auto at = [&](std::size_t pos) { return line[pos - 1]; };
  if (!fSingl(at(p))) {
    while (p < g.bLenLine && fDelimit(at(p))) ++p;
  }
  if (fSingl(at(p))) {
    g.bEndLex = static_cast<std::uint8_t>(p + 1);
    g.bLenLex = 1;
    return std::string(1, at(p));
  }
  std::size_t q = p;
  while (q <= g.bLenLine && fMultipl(at(q))) ++q;
  g.bEndLex = static_cast<std::uint8_t>(q);
  g.bLenLex = static_cast<std::uint8_t>(q - p);
  return line.substr(p - 1, q - p);
}

std::string fUnit() {
  if (!g.lLineRead) ReadLine();
  return fDosParam(fUnitIndex(g.bIndexChr));
}

// Puts the position on the lexeme's last character, not behind it, because the main loop steps
// once more after each dispatch.
void fIndexChrLex() {
  g.bIndexChr = static_cast<std::uint8_t>(g.bEndLex > 0 ? g.bEndLex - 1 : 0);
}

// Expands a parameter only at the start of s, once, and keeps the text behind it: "%1X" is
// argument 1 and "X", "%01" drops the argument's extension, "%NAME%" is an environment variable,
// "$FILE$" the file's first line. Without the closing sign the text comes back as it was.
std::string fDosParam(std::string_view s) {
  if (s.size() < 2) return std::string(s);
  std::string out;
  switch (s[0]) {
    case '%': {
      if (s[1] >= '1' && s[1] <= '9') {
        out = g.acParamDos[static_cast<std::size_t>(s[1] - '0')];
        out.append(s.substr(2));
      } else if (s[1] == '0' && s.size() >= 3 && s[2] >= '1' && s[2] <= '9') {
        out = WithoutExtension(g.acParamDos[static_cast<std::size_t>(s[2] - '0')]);
        out.append(s.substr(3));
      } else {
        std::size_t close = s.find('%', 1);
        if (close == std::string_view::npos) return std::string(s);
        out = dos::GetEnv(s.substr(1, close - 1)).value_or("");
        out.append(s.substr(close + 1));
      }
      break;
    }
    case '$': {
      std::size_t close = s.find('$', 1);
      if (close == std::string_view::npos) return std::string(s);
      out = FirstLineOf(s.substr(1, close - 1));
      out.append(s.substr(close + 1));
      break;
    }
    case '#': {
      std::size_t digits = 0;
      std::size_t index = 0;
      while (digits < 2 && 1 + digits < s.size() && IsDigit(s[1 + digits])) {
        index = index * 10 + static_cast<std::size_t>(s[1 + digits] - '0');
        ++digits;
      }
      if (digits == 0 || index < 1 || index > MAX_FILEPARAM) {
        pOutWarningNl_(std::string_view(g.sLineI).substr(0, g.sLineI.size() - 1));
        pOutWarningNl(fText<Text::kParamIndex>());
        return std::string(s);
      }
      out = g.asFileParam[index];
      out.append(s.substr(1 + digits));
      break;
    }
    default:
      return std::string(s);
  }
  return zaklad::ShortStr(out);
}

// A character that is no hexadecimal digit counts as 0, and so do small a to f; fReadString
// therefore raises its codes to upper case first. '4' and '1' give 0x41.
std::uint8_t ValHex(char c1, char c2) {
  auto digit = [](char c) -> std::uint8_t {
    std::uint8_t d = zaklad::ScanChr(c);
    return (d > 15 || (c >= 'a' && c <= 'f')) ? 0 : d;
  };
  return static_cast<std::uint8_t>(digit(c1) << 4 | digit(c2));
}

// Skips to the next quote, over line ends if need be, and leaves the position on the closing one.
// Text beyond the short string limit is dropped, but reading goes on to the quote so that the rest
// is not taken for statements.
std::string fReadString() {
  if (!g.lLineRead) ReadLine();
  while (CurrentChar() != '"') {
    if (!fIndexChrInc()) return {};
  }
  // Kept because iLine has moved to the end of the file by the time a missing quote is noticed.
  const std::int32_t iStartLine = g.iLine;
  std::string out;
  auto add = [&](std::string_view t) {
    out.append(t.substr(0, zaklad::kMaxShortStr - std::min(out.size(), zaklad::kMaxShortStr)));
  };
  bool lClosed = false;
  g.lInString = true;
  while (fIndexChrInc()) {
    char c = CurrentChar();
    if (c == '"') {
      lClosed = true;
      break;
    }
    if (c == '\\') {
      if (!fIndexChrInc()) break;
      char c1 = CurrentChar();
      if (c1 == '\\') {
        add("\\");
        continue;
      }
      if (!fIndexChrInc()) break;
      std::string code = zaklad::Upper(std::string{c1, CurrentChar()});
      if (code == "NL") {
        add("\r\n");
      } else if (code == "BR") {
        add("\x1b");
      } else {
        add(std::string(1, static_cast<char>(ValHex(code[0], code[1]))));
      }
      continue;
    }
    // Drops line ends and tabs, so a string over two lines is joined without a gap. Control
    // characters can come in through the escapes above, which skip this test.
    if (static_cast<unsigned char>(c) < 32) continue;
    add(std::string_view(&c, 1));
  }
  g.lInString = false;
  if (!lClosed) {
    // Without its closing quote the string took the rest of the file.
    gMsg.upOutErrorNl(fText<Text::kStringOpen>(fPlace(iStartLine)));
  }
  std::string s = fDosParam(out);
  g.bLenLex = static_cast<std::uint8_t>(std::min(s.size(), zaklad::kMaxShortStr));
  return s;
}

// ---- statements ----------------------------------------------------------------------

int fFindKeyWord(std::string_view sWord) {
  std::string upper = zaklad::Upper(sWord);
  for (std::size_t i = 1; i <= g.wKeyWordEnd; ++i) {
    if (g.asKeyWord[i].sName == upper) return static_cast<int>(i);
  }
  return 0;
}

// The level's entry in awStav is kept equal to wStav, so change the state through here.
void pStav(std::uint16_t wStav) {
  g.wStav = wStav;
  g.awStav[g.bVnoreni] = wStav;
}

void pReadSintax(const Grammar& grammar, std::string_view sName, bool lControlFile) {
  g.lControlFile = lControlFile;
  for (KeyWordSlot& k : g.asKeyWord) k = KeyWordSlot{};
  g.wKeyWordEnd = std::min(grammar.asKeyWord.size(), MAX_KEYWORD_SLOTS);
  for (std::size_t i = 0; i < g.wKeyWordEnd; ++i) {
    g.asKeyWord[i + 1].sName = std::string(grammar.asKeyWord[i].sName);
    g.asKeyWord[i + 1].wStav = grammar.asKeyWord[i].wStav;
  }
  // Set before the file is opened, since opening reads the first line and may already report a
  // cut. The table survives opening because it lies outside the SintaxFile part.
  g.pGrammar = &grammar;
  if (grammar.pFillKeyWord != nullptr) grammar.pFillKeyWord();
  pOpenInputFile(sName);
  for (;;) {
    char c = CurrentChar();
    // The ";" and all up to and including the CR are withheld from Dispatch; the CR then ends the
    // comment. A ";" in a string does not get here, as fReadString consumes it.
    if (c == ';') g.lCommentMode = true;
    if (!g.lCommentMode) Dispatch(c);
    if (c == kCr) g.lCommentMode = false;
    // Tested after the dispatch, so a handler still sees the CR of the last line.
    if ((g.lEndFile && g.bIndexChr >= g.bLenLine) || g.lMapStop) break;
    fIndexChrInc();
  }
  pCloseInputFile();
}

void pReadFileParam(std::string_view sName) {
  if (sName.empty()) return;
  std::string name(sName);
  if (!dos::FileExists(name)) {
    gMsg.upOutErrorNl(fText<Text::kFileNotFound>(name));
    pEndProgram();
  }
  g.asInputFile.push_back(name);
  dos::TextReader r;
  if (r.Open(name) != dos::kOk) pEndProgramFatal(name, FileOp::kOpen);
  std::string line;
  std::size_t i = 0;
  while (r.ReadLine(&line, LEN_FILEPARAM)) {
    // Reached only when a 31st line has been read: a file of exactly 30 gives no warning.
    if (i == MAX_FILEPARAM) {
      pOutWarningNl(fText<Text::kParamFileTooLong>(name));
      break;
    }
    g.asFileParam[++i] = line;
  }
  // ReadLine returns false at the end of the file and on a failure alike; the result tells them
  // apart.
  if (r.Result() != dos::kOk) pEndProgramFatal(name, FileOp::kRead);
  if (r.Close() != dos::kOk) pEndProgramFatal(name, FileOp::kClose);
}

std::string fInputFileOf(std::string_view sOut) {
  for (const std::string& in : g.asInputFile) {
    if (dos::SameFile(sOut, in)) return in;
  }
  return {};
}

std::string fPlace() {
  return fPlace(gSintax.iLine);
}

std::string fPlace(std::int32_t iLine) {
  return fText<Text::kPlace>(gSintax.sNameSintax, zaklad::ValToStrD(iLine));
}

}  // namespace control
