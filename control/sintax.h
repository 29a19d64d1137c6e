// The reader of the control-file language that drives the locater and the
// EPROM image builder (and that the locater also runs over the linker's map).
//
// Principles of operation. A file is read line by line; every line ends with
// a CR. A character-by-character lexer runs over it, and a statement machine
// hands every character to the handler of the current state. In state 0 a
// word starts a statement: it is looked up in the program's keyword table and
// the state becomes the keyword's state code. A statement is a keyword,
// optionally followed by a parenthesised list, KEYWORD ( item , item ... ); it
// may span lines and spacing is free. ";" hides the rest of a line.
//
// One engine serves both programs. A program declares its table one row per
// slot, and a Grammar over the two views the reader takes of it:
//
//   // ORDER SLOT: slot numbers are those of the program.
//   constexpr control::Slot kSlots[] = {
//       /*  1 */ {"FILEMAP", 10, control::pStavFileMap},  // shared, see statements.h
//       /*  2 */ {"", 0},                                 // empty slot
//       /*  3 */ {"FILEOUT", 30},                         // no handler: rest ignored
//       /*  4 */ {"FILEEPROM", 300, pStavFileEprom},      // the program's own
//   };
//   constexpr auto kKeyWords = control::fKeyWords(kSlots);
//   constexpr auto kStatements = control::fStatements<control::fHandledSlots(kSlots)>(kSlots);
//   constexpr control::Grammar kGrammar = {
//       .asKeyWord = kKeyWords, .wMaxStav = 0xFFFF, .aStatement = kStatements,
//       .lReportUnknown = true};
//   static_assert(control::fGrammarValid(kGrammar));
//
// and reads a file with
// control::pReadSintax(kGrammar, name). A statement handler is called once
// with step kOnKeyWord when its keyword is read (an immediate keyword acts
// here), then with every further character and the
// step it returned last time; it returns the next step, or kEndStatement to
// go back to state 0. Handlers read items with fUnit, fIndexChrLex and
// fReadString at the current position (statements.h has the shared
// statements and the common steps). A state code with no statement row
// ignores the rest of the file.
//
// A program's run: ResetControl (state.h), RunProgram (messages.h) around
// everything, then fReadCommandLine, fReadDefaultConfig and pReadUserControl
// (startup.h) with its grammar and its StartupRules.
//
// Legend: s string, as array of strings, ac array of short strings, b byte,
// w word, i integer, l boolean, f function, p procedure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/scramble.h"
#include "support/zaklad.h"

namespace control {

inline constexpr std::size_t LEN_KEYWORD = 32;
inline constexpr std::size_t MAX_KEYWORD_SLOTS = 40;  // the larger of the two programs' tables
inline constexpr std::size_t MAX_VNORENI = 10;
inline constexpr std::size_t MAX_PASWORD = std::tuple_size_v<ScrambleKey>;
inline constexpr std::size_t MAX_FILEPARAM = 30;
inline constexpr std::size_t LEN_FILEPARAM = 64;
inline constexpr std::size_t MAX_DOSPARAM = 10;
inline constexpr std::size_t LEN_DOSPARAM = 32;
inline constexpr std::size_t LEN_NAMESINTAX = 64;

// The one-character tokens and the characters of words.
inline constexpr std::string_view sSingl = "!\"#&()*+,-./:;<=>@[\\]^`{|}~";
inline constexpr std::string_view sMultipl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@$%?'";

inline constexpr int kOnKeyWord = -1;     // the step of the call made at the keyword
inline constexpr int kEndStatement = -1;  // returned: back to state 0

// A statement handler: the current character and step, the next step back.
using StatementFn = int (*)(char c, int iStep);

struct KeyWord {
  std::string_view sName;  // upper case, at most LEN_KEYWORD; empty = free slot
  std::uint16_t wStav;     // state code (0 = none)
};

struct Statement {
  std::uint16_t wStav;  // the state code of its keyword
  StatementFn pHandler;
};

// One slot of a program's table in one row: its keyword, its state code and
// the handler of its statement; a row without a handler ignores the rest of
// the file. A program that writes its table so derives the reader's two
// views from it with fKeyWords and fStatements.
struct Slot {
  constexpr Slot(std::string_view sName, std::uint16_t wStav) : sName(sName), wStav(wStav) {}
  constexpr Slot(std::string_view sName, std::uint16_t wStav, StatementFn pHandler)
      : sName(sName), wStav(wStav), pHandler(pHandler), lHandled(true) {}
  Slot(std::string_view, std::uint16_t, std::nullptr_t) = delete;

  std::string_view sName;
  std::uint16_t wStav;
  StatementFn pHandler = nullptr;
  // Said by the row, not found by comparing pHandler: a sanitizer build does
  // not take a function's address as a constant to compare.
  bool lHandled = false;
};

template <std::size_t N>
constexpr std::array<KeyWord, N> fKeyWords(const Slot (&aSlot)[N]) {
  std::array<KeyWord, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = {aSlot[i].sName, aSlot[i].wStav};
  return a;
}

template <std::size_t N>
constexpr std::size_t fHandledSlots(const Slot (&aSlot)[N]) {
  std::size_t n = 0;
  for (const Slot& s : aSlot) n += s.lHandled ? 1 : 0;
  return n;
}

// The rows with a handler, in slot order; M is fHandledSlots of the table.
template <std::size_t M, std::size_t N>
constexpr std::array<Statement, M> fStatements(const Slot (&aSlot)[N]) {
  std::array<Statement, M> a{};
  std::size_t m = 0;
  for (const Slot& s : aSlot) {
    if (s.lHandled) a[m++] = {s.wStav, s.pHandler};
  }
  return a;
}

struct Grammar {
  std::span<const KeyWord> asKeyWord;     // slots 1.. in order
  std::uint16_t wMaxStav = 0xFFFF;        // 0xFF for 8-bit state codes
  std::span<const Statement> aStatement;  // handlers by state code
  bool lReportUnknown = false;            // an unknown word is an error (else silent)
  // Adjusts the table after it is filled for a file (the locater's START word).
  void (*pFillKeyWord)() = nullptr;
  // A line cut at its 255th character loses text: an error unless what is
  // lost is blanks or a comment. (A reader of files other than control
  // files, such as a linker map, may turn it off.)
  bool lReportCutLine = true;
};

// A keyword table as the reader holds it while reading: names may change.
struct KeyWordSlot {
  std::string sName;  // at most LEN_KEYWORD
  std::uint16_t wStav = 0;
};

// The reader's state of the file being read; a fresh one for every file.
struct SintaxFile {
  std::string sNameSintax;          // file being read (at most 64), for messages
  zaklad::UntypedFile CanelSintax;  // the open file
  std::string sLineI = "\r";        // the current line, always ending with CR
  std::int32_t iLine = 0;           // its number, from 1 per file
  std::uint8_t bLenLine = 1;        // its length including the CR
  std::uint8_t bIndexChr = 0;       // current position, 1-based (0 = none yet)
  bool lLineRead = false;           // a line has been read from the file
  bool lEndLine = false;            // at or past the end of the line
  bool lEndFile = false;            // no more bytes in the file
  std::uint8_t bEndLex = 0;         // position behind the last lexeme
  std::uint8_t bLenLex = 0;         // its length
  bool lCommentMode = false;        // between ";" and the end of the line
  bool lMapStop = false;            // stop reading now (map parser, END)
  bool lInString = false;           // fReadString is reading a string
  std::uint8_t bUnknownDepth = 0;   // parentheses open behind an unknown word

  std::uint16_t wStav = 0;                              // state of the statement machine
  std::array<std::uint16_t, MAX_VNORENI + 1> awStav{};  // state per nesting level
  std::uint8_t bVnoreni = 1;                            // nesting level (always 1)

  std::uint8_t bPaswordIndex = 1;  // descrambling key position, 1..4
  StatementFn pHandler = nullptr;  // handler of the current statement
  std::uint16_t wStavBase = 0;     // state code of the current statement's keyword

  // The file buffer: bytes are taken one at a time from here.
  std::array<std::uint8_t, 4096> abBuffer{};
  std::size_t wBufferPos = 0;
  std::size_t wBufferEnd = 0;
  bool lBufferEof = false;
};

// The reader's state; part of the run's ControlState (control/state.h). What
// belongs to the file being read is its SintaxFile part, reset by one
// assignment when the next file is opened; the rest holds for the run.
struct SintaxState : SintaxFile {
  std::array<KeyWordSlot, MAX_KEYWORD_SLOTS + 1> asKeyWord;  // slot 0 stays empty
  std::size_t wKeyWordEnd = 0;                               // slots in use

  bool lPasword = false;                        // bytes read as they stand (else descrambled)
  ScrambleKey abPasword = kDefaultScrambleKey;  // descrambling key

  std::array<std::string, MAX_FILEPARAM + 1> asFileParam;  // #1..#30
  std::array<std::string, MAX_DOSPARAM + 1> acParamDos;    // %1..%9 (10 stored)
  std::size_t wDosParamEnd = 0;                            // plain arguments stored

  const Grammar* pGrammar = nullptr;  // the table being used
  bool lControlFile = true;           // a control file, not a map: unknown words are warned of
  // A statement's item was in error (a number, a name too long): what the
  // statement was to do is not done, and a program ends before its outputs.
  bool lItemFault = false;
  std::vector<std::string> asInputFile;  // every file read by the reader, for outputs to avoid
};

extern SintaxState& gSintax;  // gControl.sintax

// Restores the reader's start of a run (definition lines, arguments,
// descrambling), the reader alone.
void ResetSintax();

// ---- file bytes and lines ----------------------------------------------------------

void pOpenInputFile(std::string_view sName);
void pCloseInputFile();
void ReadLine();
// "NAME(LINE)": the file being read and its current line (or the line given),
// where a message says it stands.
std::string fPlace();
std::string fPlace(std::int32_t iLine);

// ---- lexer ---------------------------------------------------------------------------

bool fIndexChrInc();
std::string fChr();
bool fSingl(char c);
bool fMultipl(char c);
bool fDelimit(char c);
std::string fUnitIndex(std::uint8_t bStart);
std::string fUnit();
void fIndexChrLex();
std::string fDosParam(std::string_view s);
std::string fReadString();
std::uint8_t ValHex(char c1, char c2);

// ---- statements ----------------------------------------------------------------------

int fFindKeyWord(std::string_view sWord);
void pStav(std::uint16_t wStav);
// Fills the table, opens the file and runs the statement machine to its end.
// In a control file a word that is no keyword is warned of on standard
// error (dos/dos_warning.h), with the keyword it is near; not in a map.
void pReadSintax(const Grammar& grammar, std::string_view sName, bool lControlFile = true);
// Loads the definition file's lines as #1..#30.
void pReadFileParam(std::string_view sName);
// The file read so far (asInputFile) that sOut is, by the file or by the
// name the DOS layer resolves (dos::SameFile); empty when none is.
std::string fInputFileOf(std::string_view sOut);

// A grammar's table fits the reader: names upper case and not too long, state
// codes within the program's width, no name twice, every handler's state a
// keyword's.
constexpr bool fGrammarValid(const Grammar& g) {
  if (g.asKeyWord.size() > MAX_KEYWORD_SLOTS) return false;
  for (std::size_t i = 0; i < g.asKeyWord.size(); ++i) {
    const KeyWord& k = g.asKeyWord[i];
    if (k.sName.size() > LEN_KEYWORD || k.wStav > g.wMaxStav) return false;
    if (k.sName.empty() != (k.wStav == 0)) return false;
    for (char c : k.sName) {
      if (c >= 'a' && c <= 'z') return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!k.sName.empty() && g.asKeyWord[j].sName == k.sName) return false;
    }
  }
  for (const Statement& s : g.aStatement) {
    bool found = false;
    for (const KeyWord& k : g.asKeyWord) found = found || (k.wStav == s.wStav && s.wStav != 0);
    if (!found) return false;
  }
  return true;
}

}  // namespace control
