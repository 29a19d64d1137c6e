// The inputs: the executable's header and relocation table, the distribution
// of the relocation entries over the records through temporary files, the
// loading of one record's entries, and the segment list of the linker map.
#include <unistd.h>

#include <algorithm>

#include "control/echo.h"
#include "control/messages.h"
#include "control/statements.h"
#include "dos/dos_file.h"
#include "locater/segloc.h"

namespace segloc {

namespace {

// All functions here work on this one shared state. The control files fill in the names and the
// records, pReadMap gives each record its address range, and pSortReloTab can then hand out the
// relocation entries by those ranges. pLoadReloTab brings one record's entries back into
// g.aReloTab.
SeglocState& g = gSegloc;

// At four bytes an entry, a block takes 2048 bytes of stack.
constexpr std::size_t kReloBlock = 512;  // entries read from the executable at once

// Map segment list steps of START (1..9 match start words 2..10).
enum MapStep : int {
  // The steps between this one and the last start word have no names: step k waits for start word
  // k + 1. The list steps begin at 20, so the two ranges stay apart and pStavStart can tell them
  // with one comparison.
  kMapStartWord = 1,
  kMapListStart = 20,
  kMapListStop = 21,
  kMapListLength = 22,
  kMapListName = 23,
  kMapListClass = 24,
};

// The labels of the header list. ORDER HEAD.
struct HeadField {
  std::string_view sLabel;
  std::uint16_t ExeHead::*pField;
};
// clang-format off
constexpr HeadField kHeadFields[] = {
    {"  PartPag   ", &ExeHead::PartPag},
    {"  PageCnt   ", &ExeHead::PageCnt},
    {"  ReloCnt   ", &ExeHead::ReloCnt},
    {"  HdrSize   ", &ExeHead::HdrSize},
    {"  MinMem    ", &ExeHead::MinMem},
    {"  MaxMem    ", &ExeHead::MaxMem},
    {"  ReloSS    ", &ExeHead::ReloSS},
    {"  ExeSP     ", &ExeHead::ExeSP},
    {"  ChkSum    ", &ExeHead::ChkSum},
    {"  ExeIP     ", &ExeHead::ExeIP},
    {"  ReloCS    ", &ExeHead::ReloCS},
    {"  TablOff   ", &ExeHead::TablOff},
    {"  Overlay   ", &ExeHead::Overlay},
};
// clang-format on

std::string Hex(std::int32_t v, std::uint8_t n) {
  return zaklad::ValToStr(v, n);
}

// The value is cut to 32 bits. The callers here pass words, record numbers and real mode
// addresses, the largest of which is FFFFH * 16 + FFFFH = 10FFEFH.
std::string Dec(std::int64_t v) {
  return zaklad::ValToStrD(static_cast<std::int32_t>(v));
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

void Out(ListTarget to, std::string_view s) {
  if (to == kToConsole) {
    zaklad::OutConNl(s);
  } else {
    control::pOutLs2Nl(s);
  }
}

// A dot counts only behind the last separator: "DIR.X\PROG" has no extension, while "PROG." has
// one, though empty.
bool fHasExtension(std::string_view sName) {
  std::size_t dot = sName.rfind('.');
  std::size_t sep = sName.find_last_of("\\/:");
  return dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
}

// The low byte comes first, whatever the byte order of the host.
std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The offset is stored in front of the segment. The bytes 34 12 00 10 give offset 1234H and
// segment 1000H, so the address is 10000H + 1234H = 11234H, on the same scale as StartSegExe and
// StopSegExe.
ReloEntry Entry(const std::uint8_t* p) {
  ReloEntry e;
  e.wOfs = Word(p);
  e.wSeg = Word(p + 2);
  e.liAddr = static_cast<std::int32_t>(e.wSeg) * 16 + e.wOfs;
  return e;
}

// One line of the relocation lists: SSSS:OOOOH  AAAAAAAH  decimal.
std::string EntryLine(const ReloEntry& e) {
  return Hex(e.wSeg, 4) + ":" + Hex(e.wOfs, 4) + "H" + "  " + Hex(e.liAddr, 7) + "H" + "  " +
         Dec(e.liAddr);
}

// Calls pEach for every entry of the executable's table, in table order,
// read block by block from TablOff.
template <typename F>
void ForEachExeEntry(F&& pEach) {
  // ReloCnt and TablOff are valid only once the header is loaded, and this call also opens the
  // file if needed.
  pLoadHeadExe();
  std::uint8_t ab[kReloBlock * 4];
  std::size_t wLeft = g.Head.ReloCnt;
  std::size_t i = 0;
  if (wLeft == 0) return;
  // The file is positioned once and the blocks are then read in sequence, so pEach must not move
  // the position of g.CanelExe.
  if (g.CanelExe.file.Seek(g.Head.TablOff) != dos::kOk)
    control::pEndProgramFatal(g.sNameExe, control::FileOp::kSeek);
  while (wLeft > 0) {
    // A table of 1300 entries is read as 512, 512 and 276. A read that returns fewer bytes than
    // asked for counts as a failure, because a partial block would yield false entries.
    std::size_t n = std::min(wLeft, kReloBlock);
    std::size_t wGot = n * 4;
    if (zaklad::ReadFile(g.CanelExe, ab, wGot) != dos::kOk || wGot != n * 4)
      control::pEndProgramFatal(g.sNameExe, control::FileOp::kRead);
    for (std::size_t k = 0; k < n; ++k) pEach(i++, Entry(ab + 4 * k));
    wLeft -= n;
  }
}

// The record whose executable range holds the address: the last one found
// is tried first, then records 1 upwards.
std::size_t fFindRecordOfAddress(std::int32_t liAddr, std::size_t qLast) {
  // Both ends of the range belong to the record. Record 0 means "none" and must not match, which
  // matters for the first search, when qLast is still 0.
  auto holds = [&](std::size_t q) {
    return q != 0 && g.CtrlTab[q].StartSegExe <= liAddr && liAddr <= g.CtrlTab[q].StopSegExe;
  };
  if (holds(qLast)) return qLast;
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    if (holds(q)) return q;
  }
  return 0;
}

// The pending bytes belong to record g.wReloOpen, so they have to be written before another
// record's file becomes the open one.
void pFlushRelo() {
  if (g.abReloPending.empty() || g.wReloOpen == 0) return;
  const std::string name = g.sPathTemp + g.CtrlTab[g.wReloOpen].ReloFileName;
  control::EchoReloFile2("Write");
  std::size_t n = g.abReloPending.size();
  // WriteFile returns the count written in n. A short count is fatal too, since the file would
  // lack entries that ReloCount already includes.
  if (zaklad::WriteFile(g.CanelRelo, g.abReloPending.data(), n) != dos::kOk ||
      n != g.abReloPending.size())
    control::pEndProgramFatal(name, control::FileOp::kWrite);
  g.abReloPending.clear();
}

// Only one temporary file is open at a time, through g.CanelRelo. Entries for records 1, 2, 1
// therefore open file 1, close it for file 2, and reopen file 1 to append. Successive entries of
// one record return at the first test.
void pOpenReloFileFor(std::size_t q) {
  if (g.wReloOpen == q) return;
  pCloseReloFile();
  CtrlTabRecord& r = g.CtrlTab[q];
  r.ReloFileName = fReloFileName(q);
  const std::string name = g.sPathTemp + r.ReloFileName;
  control::EchoReloFile1(r.ReloFileName);
  control::EchoReloFile2("Open");
  zaklad::Assign(g.CanelRelo, name);
  g.CanelRelo.wRecSize = 1;
  // A file begun earlier in this distribution is reopened to go on behind
  // its entries; a new one replaces what an earlier distribution left.
  dos::OutputFile& temp = g.aReloTemp[q];
  // ReloFileSize tells the two cases apart: pSortReloTab sets it to 0 at the start and raises it
  // only after this call, so it is 0 exactly on a record's first visit in a distribution.
  int rc = r.ReloFileSize == 0 || !temp.IsPending()
               ? temp.CreateScratch(name, &g.CanelRelo.file)
               : g.CanelRelo.file.OpenHost(temp.TempPath(), dos::OpenMode::kReadWrite);
  if (rc != dos::kOk) control::pEndProgramFatal(name, control::FileOp::kOpen);
  // Writing goes on at the end. For a new file that is position 0; for a reopened one it is behind
  // the entries already there, which would otherwise be overwritten.
  std::int64_t size = 0;
  if (g.CanelRelo.file.Size(&size) != dos::kOk || g.CanelRelo.file.Seek(size) != dos::kOk)
    control::pEndProgramFatal(name, control::FileOp::kSeek);
  r.ReloFileOpen = true;
  g.wReloOpen = q;
}

// The map's segment list entry is complete: into the record of that name.
void pStoreMapEntry() {
  // NameSeg is held in upper case and pStavStart has put the map's name in upper case too, so a
  // plain comparison is enough. The first record of that name takes the entry. A segment of the
  // map without a record is reported, and the reading goes on.
  const CtrlTabRecord& e = g.MapEntry;
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    CtrlTabRecord& r = g.CtrlTab[q];
    if (r.NameSeg != e.NameSegExe) continue;
    r.StartSegExe = e.StartSegExe;
    r.StopSegExe = e.StopSegExe;
    r.LengthSegExe = e.LengthSegExe;
    r.NameSegExe = e.NameSegExe;
    r.ClasSegExe = e.ClasSegExe;
    return;
  }
  control::pOutErrorNl("*** ERROR Segment " + e.NameSegExe + " neni uveden v konfiguraci. ");
  control::pOutErrorPlace(e.NameSegExe);
}

// The word must already be in upper case, as fWordList stores the list that way. The lists count
// from 1; element 0 is not used.
bool fIsStopWord(const std::string& sUpper) {
  for (std::size_t i = 1; i <= g.bMapStopEnd; ++i) {
    if (g.asMapStop[i] == sUpper) return true;
  }
  return false;
}

// MAPSTART and MAPSTOP: ( "word" , ... ) into the list; a word beyond the
// tenth ends the statement.
int fWordList(char c, int iStep, std::array<std::string, MAX_MAPSTART + 1>& asList,
              std::uint8_t& bEnd, bool lRenameStart) {
  // Step 0 waits for the parenthesis, step 1 takes a quoted word and step 2 waits for the
  // separator that leads back to step 1. The count is cleared at the parenthesis, so a second
  // statement replaces the earlier list instead of adding to it.
  switch (iStep) {
    case control::kOnKeyWord:
      return 0;
    case 0:
      if (c == '(') bEnd = 0;
      return control::fWaitOpen(c, 0, 1);
    case 1: {
      if (c != '"') return control::fSkipItem(c, 1);
      std::string word = zaklad::Upper(control::fReadString()).substr(0, control::LEN_KEYWORD);
      // Element 0 is unused, so size() - 1 is the last valid index. The test must stand before the
      // increment, or the next word would be stored past the end.
      if (bEnd == asList.size() - 1) return control::kEndStatement;
      asList[++bEnd] = word;
      // The first start word becomes a keyword of the running scan. pStavStart relies on this: it
      // begins with word 2, because word 1 has already been recognised as the keyword.
      if (lRenameStart && bEnd == 1) control::gSintax.asKeyWord[kKeyWordStartSlot].sName = word;
      return 2;
    }
    default:
      return control::fWaitSeparator(c, 2, 1);
  }
}

}  // namespace

// ---- statements -----------------------------------------------------------------------

int pStavFileExe(char c, int iStep) {
  return control::fFileNameStatement(c, iStep, &g.sNameExe);
}

// File names are later made by simply joining g.sPathTemp and ReloFileName, so the separator has
// to be part of the path. An empty path stays empty and adds no directory, and a path already
// ending in a backslash gets no second one.
int pStavPathTemp(char c, int iStep) {
  const int next = control::fFileNameStatement(c, iStep, &g.sPathTemp);
  // The name just taken is a directory: the temporary files are put behind it.
  if (iStep == 1 && next == 2 && !g.sPathTemp.empty() && g.sPathTemp.back() != '\\')
    g.sPathTemp += '\\';
  return next;
}

int pStavLengthReloTab(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      return 0;
    case 0:
      return control::fWaitOpen(c, 0, 1);
    case 1: {
      if (!control::fMultipl(c)) return control::fSkipItem(c, 1);
      // The limit is held at FFFFH: 70000 is stored as 65535, where a bare cast would leave 4464.
      std::int32_t v = control::fCountedNumber(control::fItemWord());
      // A number beyond the word must not pass the limit as its low bits.
      g.wSize_ReloTab = v < 0 || v > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v);
      return 2;
    }
    // Whatever follows the number is passed over up to the closing parenthesis.
    default:
      return c == ')' ? control::kEndStatement : 2;
  }
}

int pStavMapStart(char c, int iStep) {
  return fWordList(c, iStep, g.asMapStart, g.bMapStartEnd, true);
}

int pStavMapStop(char c, int iStep) {
  return fWordList(c, iStep, g.asMapStop, g.bMapStopEnd, false);
}

// Works in two phases. First the words after the keyword must equal start words 2, 3 and so on;
// with five start words, steps 1 to 4 check words 2 to 5 and the match of word 5 opens the list.
// Then the words are taken in groups of five: start, stop, length, name, class. With a single
// start word the list opens at once.
int pStavStart(char c, int iStep) {
  if (iStep == control::kOnKeyWord) {
    if (g.bMapStartEnd >= 2) return kMapStartWord;
    g.lMapListFound = true;
    return kMapListStart;
  }
  // Characters that do not begin an item leave the step as it is, so spacing and line ends between
  // the columns do not matter.
  if (!control::fMultipl(c)) return iStep;
  std::string word = control::fItemWord();
  std::string upper = zaklad::Upper(word);
  if (iStep < kMapListStart) {
    // Matching start word iStep + 1.
    std::size_t k = static_cast<std::size_t>(iStep) + 1;
    // One differing word gives up this attempt. The heading is tried afresh when the first start
    // word turns up again as a keyword.
    if (upper != g.asMapStart[k]) return control::kEndStatement;
    if (k < g.bMapStartEnd) return iStep + 1;
    g.lMapListFound = true;
    return kMapListStart;
  }
  // Stop words are looked for at every step of the list, before the word is taken as a column. A
  // segment or class named like a stop word would therefore end the list too.
  if (fIsStopWord(upper)) {
    control::gSintax.lMapStop = true;
    return control::kEndStatement;
  }
  bool lDigit = word[0] >= '0' && word[0] <= '9';
  switch (iStep) {
    case kMapListStart:
      // An entry must begin with a digit. Any other word here ends the statement, but unlike a
      // stop word it does not set lMapStop.
      if (!lDigit) return control::kEndStatement;
      // A fresh record, so that nothing of the previous entry is carried over.
      g.MapEntry = CtrlTabRecord{};
      g.MapEntry.StartSegExe = control::fCountedNumber(word);
      return kMapListStop;
    case kMapListStop:
      if (!lDigit) return control::kEndStatement;
      g.MapEntry.StopSegExe = control::fCountedNumber(word);
      return kMapListLength;
    case kMapListLength:
      g.MapEntry.LengthSegExe = control::fCountedNumber(word);
      return kMapListName;
    case kMapListName:
      g.MapEntry.NameSegExe = upper.substr(0, LEN_NAMESEG);
      return kMapListClass;
    // The class is the last column: only now is the entry complete and stored, and the next word
    // is expected to be a start address. An entry broken off earlier never reaches a record.
    default:
      g.MapEntry.ClasSegExe = upper.substr(0, LEN_NAMESEG);
      pStoreMapEntry();
      return kMapListStart;
  }
}

// Without start words the slot keeps the name it has.
void pFillKeyWordSegloc() {
  if (g.bMapStartEnd >= 1) control::gSintax.asKeyWord[kKeyWordStartSlot].sName = g.asMapStart[1];
  // NEXT repeats the last explicit base of the same file.
  g.liBaseOutCfgLast = 0;
}

// ---- the executable ---------------------------------------------------------------------

std::string fReloFileName(std::size_t q) {
  // The record number is written as four hexadecimal digits, so record 26 gets "FRT001A.$$$" and
  // each record has a name of its own.
  return "FRT" + Hex(static_cast<std::int32_t>(q), 4) + ".$$$";
}

// Applying this twice changes nothing, since the result already has an extension. pOpenExe can
// therefore store it back into g.sNameExe.
std::string fExeFileName() {
  return fHasExtension(g.sNameExe) ? g.sNameExe : g.sNameExe + ".EXE";
}

std::string fMapFileName() {
  const std::string& name = control::gSet.sNameMap;
  return fHasExtension(name) ? name : name + ".MAP";
}

// May be called repeatedly: with the file already open it returns at once, so the "Locate file"
// line is not listed again. From here on g.sNameExe holds the name with its extension, which the
// messages and lists show.
void pOpenExe() {
  if (zaklad::IsOpen(g.CanelExe)) return;
  g.sNameExe = fExeFileName();
  if (!dos::FileExists(g.sNameExe)) {
    control::gMsg.upOutErrorNl(control::fText<control::Text::kFileNotFound>(g.sNameExe));
    control::pEndProgram();
  }
  control::EchoExeFile1(g.sNameExe);
  control::EchoExeFile2("Open");
  zaklad::Assign(g.CanelExe, g.sNameExe);
  // With a record size of 1, the counts given to ReadFile are bytes.
  if (zaklad::Reset(g.CanelExe, 1) != dos::kOk)
    control::pEndProgramFatal(g.sNameExe, control::FileOp::kOpen);
  control::EchoExeFile2("Open O.K");
  control::pOutLs2Nl("Locate file:       " + g.sNameExe);
  control::pOutLs2Nl("");
}

// g.lExeHeadLoad stays set, and while it is set pLoadHeadExe does not open the file again. Close
// only after the last pass of ForEachExeEntry.
void pCloseExe() {
  if (!zaklad::IsOpen(g.CanelExe)) return;
  if (zaklad::CloseFile(g.CanelExe) != dos::kOk)
    control::pEndProgramFatal(g.sNameExe, control::FileOp::kClose);
}

// Reads the header once; later calls return at the flag. Every function that needs g.Head calls
// this first instead of relying on an order among its callers.
void pLoadHeadExe() {
  if (g.lExeHeadLoad) return;
  pOpenExe();
  control::EchoRezim("Load Head Exe");
  std::uint8_t ab[LEN_EXEHEAD];
  std::size_t wGot = sizeof ab;
  if (g.CanelExe.file.Seek(0) != dos::kOk)
    control::pEndProgramFatal(g.sNameExe, control::FileOp::kSeek);
  // A file too short for the header cannot be an executable at all.
  if (zaklad::ReadFile(g.CanelExe, ab, wGot) != dos::kOk || wGot != sizeof ab)
    control::pEndProgramFatal(g.sNameExe, control::FileOp::kRead);
  // The pointers stand in the order of the words in the file, since word i is read from byte 2 *
  // i: IdentExe at 0, Overlay at 26. Changing their order would put values into the wrong fields.
  std::uint16_t* apWord[] = {&g.Head.IdentExe, &g.Head.PartPag, &g.Head.PageCnt, &g.Head.ReloCnt,
                             &g.Head.HdrSize,  &g.Head.MinMem,  &g.Head.MaxMem,  &g.Head.ReloSS,
                             &g.Head.ExeSP,    &g.Head.ChkSum,  &g.Head.ExeIP,   &g.Head.ReloCS,
                             &g.Head.TablOff,  &g.Head.Overlay};
  for (std::size_t i = 0; i < std::size(apWord); ++i) *apWord[i] = Word(ab + 2 * i);
  // HdrSize counts paragraphs of 16 bytes: a value of 20H puts the start of the program image at
  // byte 512 of the file.
  g.liBeginCode = static_cast<std::int32_t>(g.Head.HdrSize) * 16;
  g.lExeHeadLoad = true;
  control::EchoRezim("Load Head Exe O.K");
}

void pListHeadExe(ListTarget to) {
  pLoadHeadExe();
  Out(to, "Vypis hlavicky Exe souboru:");
  Out(to, "");
  Out(to, "  Name      " + Quoted(g.sNameExe));
  // The identification is shown as two characters, low byte first, so 5A4DH appears as "MZ". That
  // is why it is not in kHeadFields, whose values are printed as numbers.
  Out(to, std::string("  IdentExe  ") + static_cast<char>(g.Head.IdentExe & 0xFF) +
              static_cast<char>(g.Head.IdentExe >> 8));
  for (const HeadField& f : kHeadFields) {
    std::uint16_t v = g.Head.*f.pField;
    Out(to, std::string(f.sLabel) + Hex(v, 4) + "H  " + Dec(v));
  }
  Out(to, "");
}

void pListReloTab(ListTarget to) {
  pLoadHeadExe();
  // A table longer than the configured size is not listed at all, rather than in part; one of
  // exactly that size still is. The entries come straight from the executable, so g.aReloTab is
  // left untouched.
  if (g.wSize_ReloTab < g.Head.ReloCnt) return;
  Out(to, "Vypis relokacni tabulky:");
  if (to == kToConsole) {
    Out(to, "File: " + g.sNameExe);
    Out(to, "");
  }
  Out(to, "");
  ForEachExeEntry([&](std::size_t, const ReloEntry& e) { Out(to, EntryLine(e)); });
  if (to == kToConsole) Out(to, "End");
  Out(to, "");
}

// ---- distribution ----------------------------------------------------------------------------

void pSortReloTab() {
  // Distributes the entries in one pass over the executable's table, keeping their order within
  // each record. The address ranges must already have come from the map, because they alone decide
  // where an entry goes.
  pLoadHeadExe();
  if (!zaklad::TestDir(g.sPathTemp)) {
    control::pEndProgramError("*** ERROR Nenalezen adresar : " + g.sPathTemp);
  }
  // A file still open from before is closed while its record's fields are intact. The zeroed sizes
  // below then make pOpenReloFileFor start each file anew.
  pCloseReloFile();
  for (CtrlTabRecord& r : g.CtrlTab) {
    r.ReloFileSize = 0;
    r.ReloCount = 0;
  }
  control::EchoRezim("Sort Relo Tab");
  std::size_t qLast = 0;
  ForEachExeEntry([&](std::size_t i, const ReloEntry& e) {
    control::EchoExeFile4(static_cast<std::int32_t>(i * 4));
    std::size_t q = fFindRecordOfAddress(e.liAddr, qLast);
    if (q != 0) {
      qLast = q;
      // This has to come before the bytes are appended: switching files flushes the pending
      // entries, and they must all belong to the previous record.
      pOpenReloFileFor(q);
      // Same layout as in the executable, offset then segment, low byte first, so that Entry can
      // decode the temporary files as well.
      std::uint8_t ab[4] = {
          static_cast<std::uint8_t>(e.wOfs), static_cast<std::uint8_t>(e.wOfs >> 8),
          static_cast<std::uint8_t>(e.wSeg), static_cast<std::uint8_t>(e.wSeg >> 8)};
      g.abReloPending.insert(g.abReloPending.end(), ab, ab + 4);
      // 4096 bytes are 1024 entries. What is left below that is written by pCloseReloFile.
      if (g.abReloPending.size() >= 4096) pFlushRelo();
      CtrlTabRecord& r = g.CtrlTab[q];
      // The count cannot overflow, as the whole table has at most 65535 entries. Size and count
      // run ahead of the file, since they include entries still pending.
      ++r.ReloCount;
      r.ReloFileSize += 4;
      control::EchoReloFile4(r.ReloCount);
    } else {
      // Such an entry goes into no file, so no record will load it; the distribution continues
      // with the next one.
      control::pOutWarning(
          "*** WARING V relokacni tabulce nalezen ukazatel \r\n"
          "             ktery neukazuje do zadneho segmentu.\r\n"
          "             " +
          Hex(e.wSeg, 4) + ":" + Hex(e.wOfs, 4) + "H\r\n" + "     " + Hex(e.liAddr, 7) + "H\r\n" +
          "     " + Dec(e.liAddr) + "\r\n");
    }
    control::pCheckEsc();
  });
  // Needed to write the last pending entries, which rarely fill a whole block.
  pCloseReloFile();
  control::EchoRezim("Sort Relo End");
}

// The flush must come first, as it finds its file through g.wReloOpen. The record is marked closed
// before the result of CloseFile is tested, so the state no longer names an open file when the
// fatal path is taken.
void pCloseReloFile() {
  if (g.wReloOpen == 0) return;
  pFlushRelo();
  CtrlTabRecord& r = g.CtrlTab[g.wReloOpen];
  const std::string name = g.sPathTemp + r.ReloFileName;
  control::EchoReloFile2("Close");
  r.ReloFileOpen = false;
  g.wReloOpen = 0;
  if (zaklad::CloseFile(g.CanelRelo) != dos::kOk)
    control::pEndProgramFatal(name, control::FileOp::kClose);
  control::EchoReloFile2("Close O.K");
}

// Fills g.aReloTab with the entries of record q, replacing those of the record loaded before.
// Returns true with g.wReloTabEnd = 0 for a record without entries, and false when the table is
// too small; the entries that did fit are then still in it.
bool pLoadReloTab(std::size_t q) {
  g.wReloTabEnd = 0;
  CtrlTabRecord& r = g.CtrlTab[q];
  if (r.ReloFileName.empty() || r.ReloCount == 0) return true;
  // Entries of this record may still be pending in memory; closing writes them before the file is
  // read.
  pCloseReloFile();
  const std::string name = g.sPathTemp + r.ReloFileName;
  const std::string details = "          Segment : " + Quoted(r.NameSegExe) + "\r\n" +
                              "          Poradi  :  " + Dec(static_cast<std::int64_t>(q)) +
                              "\r\n\r\n";
  const dos::OutputFile& temp = g.aReloTemp[q];
  zaklad::UntypedFile f;
  zaklad::Assign(f, name);
  f.wRecSize = 1;
  // Without a pending temporary file there is nothing to open, and the case is reported like a
  // missing file.
  int rc = temp.IsPending() ? f.file.OpenHost(temp.TempPath(), dos::OpenMode::kRead)
                            : dos::kFileNotFound;
  if (rc == dos::kFileNotFound) {
    control::pOutError(
        "*** ERROR Nenalezen docasny soubor relokacni tabulky \r\n"
        "          Soubor  : " +
        Quoted(name) + "\r\n" + details);
    control::pEndProgram();
  }
  if (rc != dos::kOk) control::pEndProgramFatal(name, control::FileOp::kOpen);
  std::int64_t size = 0;
  if (f.file.Size(&size) != dos::kOk) control::pEndProgramFatal(name, control::FileOp::kSize);
  // From here the actual file decides, not the counters of the distribution. A file of 10 bytes
  // gives the error below and a count of 2; the odd 2 bytes are not read.
  r.ReloFileSize = static_cast<std::int32_t>(size);
  r.ReloCount = static_cast<std::uint16_t>(std::min<std::int64_t>(size / 4, 0xFFFF));
  if (size % 4 != 0) {
    control::pOutError(
        "*** ERROR Soubor pro relokaci neni delitelna 4 bezezbitku\r\n"
        "          Soubor  : " +
        Quoted(r.ReloFileName) + "\r\n" + details);
  }
  control::EchoReloFile2("Load");
  bool lComplete = true;
  std::size_t wLeft = r.ReloCount;
  std::uint8_t ab[kReloBlock * 4];
  while (wLeft > 0) {
    std::size_t n = std::min(wLeft, kReloBlock);
    std::size_t wGot = n * 4;
    if (zaklad::ReadFile(f, ab, wGot) != dos::kOk || wGot != n * 4)
      control::pEndProgramFatal(name, control::FileOp::kRead);
    for (std::size_t k = 0; k < n && lComplete; ++k) {
      // The limit is the smaller of the configured size and the array itself, so a large
      // configured value cannot lead past the array. Testing before storing lets a record with
      // exactly that many entries load completely.
      if (g.wReloTabEnd >= std::min<std::size_t>(g.wSize_ReloTab, g.aReloTab.size())) {
        control::pOutError("*** ERROR Pole pro relokacni tabuliku je kratke\r\n" + details);
        lComplete = false;
        break;
      }
      g.aReloTab[g.wReloTabEnd++] = Entry(ab + 4 * k);
    }
    if (!lComplete) break;
    wLeft -= n;
  }
  if (zaklad::CloseFile(f) != dos::kOk) control::pEndProgramFatal(name, control::FileOp::kClose);
  return lComplete;
}

// Loads each record in turn into g.aReloTab, so a table loaded before this call is gone
// afterwards. Records without entries get no heading, and one that does not fit is left out after
// pLoadReloTab has reported it.
void pListReloTabSort(ListTarget to) {
  Out(to, "Vypis relokacni tabulky:");
  if (to == kToConsole) Out(to, "File: " + g.sNameExe);
  Out(to, "");
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    bool lComplete = pLoadReloTab(q);
    if (!lComplete || g.wReloTabEnd == 0) continue;
    const CtrlTabRecord& r = g.CtrlTab[q];
    Out(to,
        "   Segment : " + Quoted(r.NameSegExe) + "  (" + Dec(static_cast<std::int64_t>(q)) + ")");
    Out(to, "");
    for (std::size_t i = 0; i < g.wReloTabEnd; ++i) Out(to, EntryLine(g.aReloTab[i]));
  }
  if (to == kToConsole) Out(to, "End");
  Out(to, "");
}

void pDeleteReloFiles() {
  pCloseReloFile();
  // Goes through all possible records and not just those in use; the ones without a temporary file
  // are skipped.
  for (std::size_t q = 1; q <= MAX_CTRLTAB; ++q) {
    dos::OutputFile& temp = g.aReloTemp[q];
    if (!temp.IsPending()) continue;
    // The path is copied before Discard because it is needed afterwards to see whether the file is
    // really gone. If it still exists, the erasing has failed.
    const std::string host = temp.TempPath();
    temp.Discard();
    if (::access(host.c_str(), F_OK) == 0)
      control::pEndProgramFatal(g.sPathTemp + g.CtrlTab[q].ReloFileName, control::FileOp::kErase);
  }
}

// Unlike pDeleteReloFiles, this neither flushes nor ends the program: the result of the closing is
// dropped, and whether the files are gone is not checked.
void pDiscardReloFiles() {
  zaklad::CloseFile(g.CanelRelo);
  zaklad::TakeIoResult();
  g.wReloOpen = 0;
  for (dos::OutputFile& temp : g.aReloTemp) temp.Discard();
}

// ---- the map ------------------------------------------------------------------------------

void pReadMap() {
  // Without a map name g.lMapRead stays as it was, and pCheckMap reports the missing map.
  if (control::gSet.sNameMap.empty()) return;
  // A reference, so the completed name is stored back and later messages show it with its
  // extension.
  std::string& name = control::gSet.sNameMap;
  name = fMapFileName();
  if (!dos::FileExists(name)) {
    control::gMsg.upOutErrorNl(control::fText<control::Text::kFileNotFound>(name));
    control::pEndProgram();
  }
  control::EchoOut(control::kRowMapFile, 1, 0, "");
  control::EchoOut(control::kRowMapFile, 1, 1, name);
  control::gSintax.lPasword = true;
  control::pReadSintax(kSeglocGrammar, name, false);
  g.lMapRead = true;
}

// Reports everything it finds before ending the program, so one run shows all segments that lack
// an address.
void pCheckMap() {
  const std::string& map = control::gSet.sNameMap;
  bool lFault = false;
  if (!g.lMapRead) {
    control::pOutErrorNl("*** ERROR Neni zadana mapa (FILEMAP), zadny segment se neumisti.");
    lFault = true;
  } else if (!g.lMapListFound) {
    control::pOutErrorNl("*** ERROR V mape " + map +
                         " se nenasel seznam segmentu (MAPSTART), zadny segment se neumisti.");
    lFault = true;
  }
  std::size_t nPlaced = 0;
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    const CtrlTabRecord& r = g.CtrlTab[q];
    // pStoreMapEntry is what fills NameSegExe from the map, so an empty name means that the map
    // had no entry for this record.
    if (!r.NameSegExe.empty()) {
      ++nPlaced;
      continue;
    }
    // Without a segment list every record would be missing; the one message above already says so.
    if (!g.lMapListFound) continue;
    control::pOutErrorNl("*** ERROR Segment " + r.sNameWritten + " neni v mape " + map + ".");
    control::pOutErrorNl_(control::fText<control::Text::kPlaceLine>(r.sPlace, r.sNameWritten));
    lFault = true;
  }
  // This also catches a configuration without any records, for which the loop reports nothing.
  if (g.lMapListFound && nPlaced == 0) {
    control::pOutErrorNl("*** ERROR Z mapy " + map + " se neumistil zadny segment.");
    lFault = true;
  }
  if (lFault || control::gSintax.lItemFault) control::pEndProgram();
}

}  // namespace segloc
