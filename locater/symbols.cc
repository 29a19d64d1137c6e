#include "locater/symbols.h"

#include <array>

#include "control/messages.h"
#include "control/sintax.h"
#include "dos/dos_path.h"
#include "support/zaklad.h"

namespace segloc {

Mp2State gMp2;

namespace {

using zaklad::PadStr;
using zaklad::ValToStr;

// Where the scan of a listing stands.
enum class Scan {
  kFindTable,  // before the "Symbol Table" line
  kFindTitle,  // before the next page title of the table
  // From this state on every line is tested as a heading first. The heading picks the next state,
  // so the later sections may come in any order, but nothing leads back to kSymbols.
  kSymbols,
  kRecords,
  kStructures,
  kMacros,
};

// Section headings by the first characters of a line (at most 11).
enum class Heading { kNone, kIgnored, kRecords, kStructures, kMacros, kEnd };

struct HeadingRow {
  std::string_view sStart;
  Heading heading;
};

// clang-format off
constexpr HeadingRow kHeadings[] = {
    {"Symbol Name", Heading::kIgnored},
    {"\fTurbo Asse", Heading::kIgnored},
    {"Record Name", Heading::kRecords},
    {"Structure N", Heading::kStructures},
    {"Macro Name", Heading::kMacros},
    {"Groups & Se", Heading::kEnd},
};
// clang-format on

enum class Kind { kAddress, kValue, kNone };

struct TypeRow {
  std::string_view sType;  // upper case
  Kind kind;
};

// Types of symbol lines; any other type (DataPtr, CodePtr, a word of a page
// title taken for a symbol) writes no line.
// clang-format off
constexpr TypeRow kTypes[] = {
    {"BYTE", Kind::kAddress},
    {"WORD", Kind::kAddress},
    {"DWORD", Kind::kAddress},
    {"FWORD", Kind::kAddress},
    {"PWORD", Kind::kAddress},
    {"QWORD", Kind::kAddress},
    {"TBYTE", Kind::kAddress},
    {"ABS", Kind::kAddress},
    {"NEAR", Kind::kAddress},
    {"FAR", Kind::kAddress},
    {"STRUCT", Kind::kAddress},
    {"NUMBER", Kind::kValue},
    {"TEXT", Kind::kValue},
    {"ALIAS", Kind::kValue},
};
// clang-format on

Heading fHeading(std::string_view sLine) {
  std::string_view sStart = sLine.substr(0, 11);
  for (const HeadingRow& row : kHeadings) {
    // The comparison uses the row's own length, so the ten characters of "Macro Name" match
    // whatever follows them. No entry is a prefix of another, so the table order does not matter.
    if (sStart.substr(0, row.sStart.size()) == row.sStart) return row.heading;
  }
  return Heading::kNone;
}

Kind fKind(std::string_view sType) {
  for (const TypeRow& row : kTypes) {
    if (dos::NamesEqual(row.sType, sType)) return row.kind;
  }
  return Kind::kNone;
}

// The characters of words, as a table: the scan looks at every character.
constexpr std::array<bool, 256> kWordChr = [] {
  std::array<bool, 256> t{};
  for (char c : control::sMultipl) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool fWordChr(char c) {
  // The cast keeps characters above 127 from becoming a negative index where char is signed.
  return kWordChr[static_cast<unsigned char>(c)];
}

// The words of a symbol line, as the control-file lexer sees them: runs of
// word characters, everything else skipped; a value in double quotes is
// one word with its spaces.
class Words {
 public:
  // Holds a view, not a copy: the words returned are valid only while the caller's line buffer
  // stays unchanged, that is until the next ReadLine.
  explicit Words(std::string_view sLine) : s_(sLine) {}

  // Returns an empty view once the line is used up; callers take that as a missing field.
  std::string_view Next() {
    while (pos_ < s_.size() && !fWordChr(s_[pos_])) ++pos_;
    std::size_t start = pos_;
    while (pos_ < s_.size() && fWordChr(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // A value: a quoted text (without its quotes) or the next word.
  std::string_view NextValue() {
    while (pos_ < s_.size() && s_[pos_] != '"' && !fWordChr(s_[pos_])) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '"') {
      std::size_t start = ++pos_;
      std::size_t end = s_.find('"', start);
      // Without a closing quote the value runs to the end of the line. The next position then
      // stays at the size, which keeps later substr calls in range.
      if (end == std::string_view::npos) end = s_.size();
      pos_ = end < s_.size() ? end + 1 : end;
      return s_.substr(start, end - start);
    }
    return Next();
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// The spaces that pad a text to its column (at most 32); a longer text is
// kept whole.
std::string_view Pad(std::string_view s, std::size_t n) {
  constexpr std::string_view kSpaces = "                                ";
  // The size test comes before the subtraction because the lengths are unsigned. A 5-character
  // name in a 32 column gets 27 spaces, a 40-character name none; callers add a separate space so
  // that long texts do not run together.
  return kSpaces.substr(0, s.size() < n ? n - s.size() : 0);
}

// Writes the pieces as one line of the map.
template <typename... Pieces>
void WriteLine(const Pieces&... pieces) {
  (gMp2.Mp2.Write(std::string_view(pieces)), ...);
  gMp2.Mp2.WriteLine("");
  // The result is tested once per line, after all pieces and the line end, so single writes need
  // no check of their own.
  if (gMp2.Mp2.Result() != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameMp2, control::FileOp::kWrite);
}

// Exact match on the linker map's name, the first record winning. A name without a record gives 0,
// so its symbols are still listed, with base 0.
std::uint16_t fBaseOutPara(std::span<const SegmentView> aSeg, std::string_view sNameSegExe) {
  for (const SegmentView& seg : aSeg) {
    if (seg.sNameSegExe == sNameSegExe) return seg.wBaseOutPara;
  }
  return 0;
}

void WriteSymbol(std::string_view sLine, std::span<const SegmentView> aSeg,
                 std::uint8_t bModeList) {
  // Words must be taken in the order name, type, value, since each call moves the position on. For
  // BUF, BYTE, DATA, 0010 the base comes from DATA's record, while 0010 is copied as text: only
  // the segment value changes.
  Words words(sLine);
  std::string_view sName = words.Next();
  if (sName.empty()) return;
  std::string_view sType = words.Next();
  switch (fKind(sType)) {
    case Kind::kAddress: {
      std::string_view sSegment = words.Next();
      std::string_view sOffset = words.Next();
      if (sOffset.empty()) return;  // no value to place
      std::string sBase = ValToStr(fBaseOutPara(aSeg, sSegment), 4);
      if (bModeList == MODELIST_VELO) {
        WriteLine(sName, Pad(sName, 32), " ", sType, Pad(sType, 10), " ", sBase, ":", sOffset, "H");
      } else {
        WriteLine(sBase, "H   ", sOffset, "H  SYM  ", sName);
      }
      return;
    }
    case Kind::kValue:
      // INTEL drops constants and texts, as they have no address; VELO prints the quoted text or
      // the first word of the value.
      if (bModeList == MODELIST_VELO) {
        WriteLine(sName, Pad(sName, 32), " ", sType, Pad(sType, 10), " ", words.NextValue());
      }
      return;
    case Kind::kNone:
      return;
  }
}

// A line of the Record, Structure or Macro section: its first word.
void WriteSectionName(std::string_view sLine, Scan scan) {
  std::string_view sName = Words(sLine).Next();
  if (sName.empty()) return;
  if (scan == Scan::kRecords) WriteLine(sName, Pad(sName, 32), " Record");
  if (scan == Scan::kStructures) WriteLine(sName, " Structure");
  if (scan == Scan::kMacros) WriteLine(sName, Pad(sName, 32), "  Macro");
}

}  // namespace

// Close results are ignored, so this can run from any state, also after a failure. The writer is
// closed before its temporary file is discarded.
void ResetMp2() {
  gMp2.Lst.Close();
  gMp2.Mp2.Close();
  gMp2.Mp2Temp.Discard();
  gMp2.lOpenLst = false;
  gMp2.lOpenMp2 = false;
  gMp2.sNameLst.clear();
  gMp2.sNameMp2.clear();
}

// The directory goes first, so a dot in a directory name cannot cut the result. The first dot of
// the file name ends it: "C:\SRC.X\MAINPROG1.A.LST" gives MAINPROG.
std::string fModuleName(std::string_view sNameLst) {
  std::size_t slash = sNameLst.find_last_of("\\/:");
  std::string_view sFile = slash == std::string_view::npos ? sNameLst : sNameLst.substr(slash + 1);
  std::size_t dot = sFile.find('.');
  if (dot != std::string_view::npos) sFile = sFile.substr(0, dot);
  return zaklad::Upper(sFile.substr(0, 8));
}

void pOpenMp2(std::string_view sNameMp2) {
  // Stored before the file is created, so that a failure can be reported with the name. lOpenMp2
  // is set last, which makes pCloseMp2 skip a map that was never opened.
  gMp2.sNameMp2 = std::string(sNameMp2);
  dos::File file;
  if (gMp2.Mp2Temp.Create(sNameMp2, &file) != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameMp2, control::FileOp::kOpen);
  gMp2.Mp2.Attach(std::move(file));
  gMp2.lOpenMp2 = true;
}

void pWriteSegmentMap(std::span<const SegmentView> aSeg) {
  WriteLine("");
  WriteLine(" Start  Stop   Length Name               Class");
  WriteLine("");
  for (const SegmentView& seg : aSeg) {
    // The widths follow the title line: the ranges take 22 columns, and padding the name to 19
    // puts the class under "Class".
    WriteLine(" " + ValToStr(seg.liStartSegOut, 5) + "H " + ValToStr(seg.liStopSegOut, 5) + "H " +
              ValToStr(seg.liLengthSegExe, 5) + "H " + PadStr(seg.sNameSeg, 19) +
              std::string(seg.sClasSegExe));
  }
  WriteLine("");
}

void pWriteModule(std::string_view sNameLst, std::span<const SegmentView> aSeg,
                  std::uint8_t bModeList) {
  gMp2.sNameLst = std::string(sNameLst);
  if (gMp2.Lst.Open(sNameLst) != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameLst, control::FileOp::kOpen);
  gMp2.lOpenLst = true;

  std::string sModule = fModuleName(sNameLst);
  if (bModeList == MODELIST_VELO) {
    // The text carries its own line break and WriteLine adds another, which leaves an empty line
    // below the title.
    WriteLine("MODULE = " + sModule + "\r\n");
  } else {
    WriteLine("\fMODULE = " + sModule + "\r\n");
    WriteLine("BASE    OFFSET TYPE SYMBOL       \r\n");
  }

  const bool lVelo = bModeList == MODELIST_VELO;
  Scan scan = Scan::kFindTable;
  std::string sLine;
  while (gMp2.Lst.ReadLine(&sLine, zaklad::kMaxShortStr)) {
    if (scan == Scan::kFindTable) {
      // Needs the whole line to be equal, unlike the title test below, which compares only 11
      // characters and also copes with shorter or empty lines.
      if (sLine == "Symbol Table") scan = Scan::kFindTitle;
      continue;
    }
    if (scan == Scan::kFindTitle) {
      if (sLine.compare(0, 11, "Symbol Tabl") == 0) {
        scan = Scan::kSymbols;
        if (lVelo) WriteLine("Symbol Table");
      }
      continue;
    }
    // Here continue goes on to the next line of the listing, while break only leaves the switch
    // and lets the line be handled as an entry.
    switch (fHeading(sLine)) {
      case Heading::kIgnored:
        continue;
      case Heading::kRecords:
        scan = Scan::kRecords;
        if (lVelo) WriteLine("\r\nRecord Name");
        continue;
      case Heading::kStructures:
        scan = Scan::kStructures;
        if (lVelo) WriteLine("\r\nStructure");
        continue;
      case Heading::kMacros:
        scan = Scan::kMacros;
        if (lVelo) WriteLine("\r\nMacro Name");
        continue;
      // The rest of the listing is not read. A listing that ends without this heading is accepted
      // too, and one without a symbol table yields just the module title.
      case Heading::kEnd:
        WriteLine("");
        pCloseLst();
        return;
      case Heading::kNone:
        break;
    }
    if (scan == Scan::kSymbols) {
      // A repeated "Symbol Table" page title also arrives here; it reads as name Symbol with type
      // Table, which is not in kTypes, so nothing is written.
      WriteSymbol(sLine, aSeg, bModeList);
    } else if (lVelo) {
      WriteSectionName(sLine, scan);
    }
  }
  // ReadLine ends the loop on a read error as well as at the end of the file; only the result
  // tells them apart.
  if (gMp2.Lst.Result() != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameLst, control::FileOp::kRead);
  pCloseLst();
}

void pWriteMp2(std::string_view sNameMp2, std::span<const SegmentView> aSeg,
               std::span<const std::string> aFileList, std::uint8_t bModeList) {
  pOpenMp2(sNameMp2);
  pWriteSegmentMap(aSeg);
  for (const std::string& sNameLst : aFileList) pWriteModule(sNameLst, aSeg, bModeList);
}

void pCloseLst() {
  if (!gMp2.lOpenLst) return;
  // Cleared before closing, so a further call, even after a failed close, returns at once.
  gMp2.lOpenLst = false;
  if (gMp2.Lst.Close() != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameLst, control::FileOp::kClose);
}

void pCloseMp2() {
  if (!gMp2.lOpenMp2) return;
  gMp2.lOpenMp2 = false;
  if (gMp2.Mp2.Flush() != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameMp2, control::FileOp::kWrite);
  if (gMp2.Mp2.Close() != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameMp2, control::FileOp::kClose);
}

void pCommitMp2() {
  if (gMp2.Mp2Temp.Commit() != dos::kOk)
    control::pEndProgramFatal(gMp2.sNameMp2, control::FileOp::kRename);
}

// Ignores the open flags and all results, since the run is already ending and must not raise
// another fatal error. Clearing the flags turns later pCloseLst and pCloseMp2 calls into no-ops.
void pDiscardMp2() {
  gMp2.Lst.Close();
  gMp2.lOpenLst = false;
  gMp2.Mp2.Close();
  gMp2.lOpenMp2 = false;
  gMp2.Mp2Temp.Discard();
}

}  // namespace segloc
