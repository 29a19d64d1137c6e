// The control table: the statements that build it, the buffers, the layout
// in target addresses with its checks, the consistency test, the relocation
// of segment values, the output images and the table list.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "control/echo.h"
#include "control/image_limit.h"
#include "control/messages.h"
#include "control/statements.h"
#include "dos/dos_file.h"
#include "dos/dos_path.h"
#include "locater/segloc.h"

namespace segloc {

namespace {

SeglocState& g = gSegloc;

// The GROUP statement being read.
struct GroupStatement {
  // The statement is read step by step over many calls, so what a GROUP has given so far waits
  // here. pStavSegment borrows BaseOutCfg in the same way; both reset the whole at their keyword.
  std::uint8_t BaseTyp = kBaseGroup;
  std::int32_t BaseOutCfg = 0;
  std::uint8_t SegOrd = 0;
} gGroup;

std::string Hex(std::int32_t v, std::uint8_t n) {
  return zaklad::ValToStr(v, n);
}

std::string Dec(std::int64_t v) {
  return zaklad::ValToStrD(static_cast<std::int32_t>(v));
}

// A new record of the current output; false when the table is full (said,
// and the run then replaces no output: its layout would lack the record).
bool fAddRecord(std::uint8_t bTyp, std::int32_t liBase, std::string_view sName, std::uint8_t bOrd) {
  if (g.wCtrlTabEnd >= MAX_CTRLTAB) {
    control::pOutErrorNl("*** ERROR Ridici tabulka ma nejvyse " + std::to_string(MAX_CTRLTAB) +
                         " zaznamu, segment " + std::string(sName) + " se nevejde.");
    control::pOutErrorPlace(sName);
    control::gSintax.lItemFault = true;
    return false;
  }
  CtrlTabRecord& r = g.CtrlTab[++g.wCtrlTabEnd];
  r = CtrlTabRecord{};
  r.sNameWritten = std::string(sName);
  r.sPlace = control::fPlace();
  r.BaseTyp = bTyp;
  r.BaseOutCfg = liBase;
  r.NameSeg = zaklad::Upper(sName).substr(0, LEN_NAMESEG);
  r.SegOrd = bOrd;
  r.NameOutIndex = g.wOutJobIndex;
  return true;
}

// ---- layout messages ----

enum class Kind { kError, kWarning };

// The lines behind a layout message that name record q.
std::string LayoutDetails(std::size_t q) {
  const CtrlTabRecord& r = g.CtrlTab[q];
  return "               Segment : (" + Dec(static_cast<std::int64_t>(q)) + ")  " + r.NameSegExe +
         "\r\n" + "StartSegExe StopSegExe : " + Hex(r.StartSegExe, 7) + "H " +
         Hex(r.StopSegExe, 7) + "H " + "\r\n" + "BaseOutCfg             : " + Hex(r.BaseOutCfg, 7) +
         "H" + "\r\n";
}

void pLayoutMessage(Kind kind, std::string_view sText, std::size_t q, std::size_t qOther = 0) {
  std::string details = LayoutDetails(q);
  if (qOther != 0) details += LayoutDetails(qOther);
  if (kind == Kind::kError) {
    control::pOutError(sText);
    control::pOutError_(details);
  } else {
    control::pOutWarning(sText);
    control::pOutWarning_(details);
  }
}

void pTraceLayout(std::string_view sName, std::int32_t v) {
  control::pOutDebug(zaklad::PadStr(sName, 17) + Hex(v, 7) + "H");
}

// ---- relocation messages ----

// The detail lines of a relocation message for entry i of record q.
void pReloDetails(std::size_t q, std::size_t i, const ReloEntry& e, std::uint16_t wOld,
                  std::size_t c) {
  const CtrlTabRecord& r = g.CtrlTab[q];
  control::pOutErrorNl_("    Ukzatel : Poradi " + Dec(static_cast<std::int64_t>(i)) + "  " +
                        Hex(e.wSeg, 4) + ":" + Hex(e.wOfs, 4) + "H  " + Hex(e.liAddr, 7) + "H  " +
                        Dec(e.liAddr) + "D");
  control::pOutErrorNl_("    Stara hodnota : " + Hex(wOld, 4) + "H  " + Dec(wOld) + "D");
  control::pOutErrorNl_("    Relokovany segment : (" + Dec(static_cast<std::int64_t>(q)) + ")  " +
                        r.NameSegExe + "  " + Hex(r.StartSegExe, 7) + "H " + Hex(r.StopSegExe, 7) +
                        "H ");
  if (c != 0) {
    const CtrlTabRecord& t = g.CtrlTab[c];
    control::pOutErrorNl_("    Cilovy segment     : (" + Dec(static_cast<std::int64_t>(c)) + ")  " +
                          t.NameSegExe + "  " + Hex(t.StartSegExe, 7) + "H " +
                          Hex(t.StopSegExe, 7) + "H ");
  }
  control::pOutErrorNl_("");
}

void pReportEntry(std::size_t i, std::uint16_t wPos, std::uint16_t wOld, std::size_t c,
                  std::uint16_t wNew, std::uint16_t wShift) {
  // c may be 0 when no target was found: record 0 then supplies an empty name and zero bases, and
  // wNew equals wOld with a shift of 0.
  const CtrlTabRecord& t = g.CtrlTab[c];
  control::pOutLs2Nl("");
  control::pOutLs2Nl(std::string(54, '-'));
  control::pOutLs2Nl("Poradi " + Hex(static_cast<std::int32_t>(i), 4) + "H");
  control::pOutLs2Nl("");
  control::pOutLs2Nl("Offset  OldVaule  wBaseExe   Cislo    Name");
  control::pOutLs2Nl(Hex(wPos, 4) + "H   " + Hex(wOld, 4) + "H     " + Hex(t.BaseExePara, 4) +
                     "H      " + Hex(static_cast<std::int32_t>(c), 4) + "H    " + t.NameSegExe);
  control::pOutLs2Nl("");
  control::pOutLs2Nl("        NewVaule  wBaseOut");
  control::pOutLs2Nl("        " + Hex(wNew, 4) + "H" + "     " + Hex(t.BaseOutPara, 4) + "H");
  control::pOutLs2Nl("");
  control::pOutLs2Nl("        wPosun");
  control::pOutLs2Nl("        " + Hex(wShift, 4) + "H");
  control::pOutLs2Nl("");
}

// ---- output files ----

// The three lines that name the record in load and write errors.
std::string SegmentDetails(std::size_t q) {
  return "\r\n          Segment : \"" + g.CtrlTab[q].NameSegExe + "\"\r\n" +
         "          Poradi  :  " + Dec(static_cast<std::int64_t>(q)) + "\r\n\r\n";
}

void pOpenOutFile(std::uint16_t wIndex) {
  // One output file is open at a time, and records may alternate between files. pRelocate passes
  // only indexes other than 0, since 0 stands for no open file.
  if (g.wOutOpen == wIndex) return;
  pCloseOutFile();
  OutFile& f = g.asNameOut[wIndex];
  control::EchoOutFile1(f.sName);
  control::EchoOutFile2("Open");
  zaklad::Assign(g.CanelOut, f.sName);
  g.CanelOut.wRecSize = 1;
  // Written before in this run: its temporary is reopened, to go on behind
  // what it holds.
  int rc = f.lOpened ? g.CanelOut.file.OpenHost(f.Temp.TempPath(), dos::OpenMode::kReadWrite)
                     : f.Temp.Create(f.sName, &g.CanelOut.file);
  if (rc != dos::kOk) control::pEndProgramFatal(f.sName, control::FileOp::kOpen);
  // lOpened survives pCloseOutFile, unlike lOpen, so returning to a file appends to it; a new file
  // already stands at position 0.
  if (f.lOpened) {
    std::int64_t size = 0;
    if (g.CanelOut.file.Size(&size) != dos::kOk || g.CanelOut.file.Seek(size) != dos::kOk)
      control::pEndProgramFatal(f.sName, control::FileOp::kSeek);
  }
  f.lOpened = true;
  f.lOpen = true;
  g.wOutOpen = wIndex;
  control::EchoOutFile2("Open O.K");
}

// Writes n bytes to the open output file; false when fewer were written.
bool fWriteOut(const void* p, std::size_t n) {
  // wCount goes in as the wanted length and comes back as the written one. A short write is no
  // fatal error but returns false, so that the caller can name the segment.
  OutFile& f = g.asNameOut[g.wOutOpen];
  control::EchoOutFile2("Write");
  std::size_t wCount = n;
  if (zaklad::WriteFile(g.CanelOut, p, wCount) != dos::kOk)
    control::pEndProgramFatal(f.sName, control::FileOp::kWrite);
  f.liSize += static_cast<std::int32_t>(wCount);
  return wCount == n;
}

// Writes n bytes of fill in pieces of at most MAX_BUFERVYPLN, the part of abVypln used at once.
// Zero or a negative n writes nothing.
void pWriteVypln(std::int64_t n) {
  while (n > 0) {
    std::size_t w = static_cast<std::size_t>(std::min<std::int64_t>(n, MAX_BUFERVYPLN));
    fWriteOut(g.abVypln, w);
    n -= static_cast<std::int64_t>(w);
  }
}

// Reads record q's data into the segment buffer; false when they were not
// read (the error is reported).
bool fLoadSegment(std::size_t q) {
  const CtrlTabRecord& r = g.CtrlTab[q];
  std::int32_t len = r.LengthSegExe;
  if (len < 0 || len > g.liSize_BuferSegment || len > MAX_BUFERSEGMENT) {
    control::pOutError("*** ERROR Data segmentu se nevejdou do bufferu" + SegmentDetails(q));
    return false;
  }
  std::int64_t from = static_cast<std::int64_t>(r.StartSegExe) + g.liBeginCode;
  // What the file holds is read, also behind the load image the header
  // gives: the map placed the segment there.
  std::int64_t size = 0;
  if (g.CanelExe.file.Size(&size) != dos::kOk)
    control::pEndProgramFatal(g.sNameExe, control::FileOp::kSize);
  std::int64_t avail = std::clamp<std::int64_t>(size - from, 0, len);
  std::size_t wGot = 0;
  if (avail > 0) {
    if (g.CanelExe.file.Seek(from) != dos::kOk)
      control::pEndProgramFatal(g.sNameExe, control::FileOp::kSeek);
    wGot = static_cast<std::size_t>(avail);
    if (zaklad::ReadFile(g.CanelExe, g.abBuferSegment, wGot) != dos::kOk)
      control::pEndProgramFatal(g.sNameExe, control::FileOp::kRead);
  }
  if (wGot != static_cast<std::size_t>(len)) {
    control::pOutError("*** ERROR Data se segmentu se nencetly v spravne delce" +
                       SegmentDetails(q));
    // The bytes the file lacks are written as erased EPROM, not as what the
    // previous segment left in the buffer.
    std::memset(g.abBuferSegment + wGot, CONST_VYPLN, static_cast<std::size_t>(len) - wGot);
  }
  return true;
}

// A base far from the image's first one would write that distance as fill:
// record q must end within the image limit. Once a record of an image is
// refused, so are the ones behind it, which would land at wrong places.
bool fWithinImageLimit(std::size_t q) {
  const CtrlTabRecord& r = g.CtrlTab[q];
  OutFile& f = g.asNameOut[r.NameOutIndex];
  std::int64_t limit = control::fImageLimit();
  // A setting that is no number ends the run with its message.
  if (limit < 0) control::pCheckImageLimit(f.sName, 0);
  // pRelocate asks before it opens the record's file. If that file is not open, liSize holds what
  // pCloseOutFile measured, or 0 for a new one; if it is still open, its real size is taken.
  std::int64_t written = g.wOutOpen == r.NameOutIndex ? 0 : f.liSize;
  if (g.wOutOpen == r.NameOutIndex) {
    if (g.CanelOut.file.Size(&written) != dos::kOk)
      control::pEndProgramFatal(f.sName, control::FileOp::kSize);
  }
  std::int64_t end =
      written + r.VyplnOutB + std::max<std::int32_t>(r.LengthSegExe, 0) + r.VyplnOutE;
  // 65536 bytes written, 16 of fill and 4096 of data end at 69648, which must not exceed the
  // limit. lOverLimit is kept per output file, so a refusal in one image leaves the others going.
  if (!f.lOverLimit && end <= limit) return true;
  f.lOverLimit = true;
  control::pOutError("*** ERROR Segment by v souboru " + f.sName + " lezel za limitem obrazu " +
                     std::to_string(limit) + " bajtu (" +
                     std::string(control::kImageLimitVariable) + ")" + SegmentDetails(q));
  return false;
}

// Needs record q's data in abBuferSegment and its entries in aReloTab, so fLoadSegment and
// pLoadReloTab must both have run for the same q.
void pRelocateSegment(std::size_t q) {
  const CtrlTabRecord& r = g.CtrlTab[q];
  control::EchoRezim("Relok Segment " + r.NameSegExe);
  if (control::gSet.lReportList) {
    control::pOutLs2Nl(std::string(54, '='));
    control::pOutLs2Nl("Relok Segment " + r.NameSegExe);
  }
  for (std::size_t k = 0; k < g.wReloTabEnd; ++k) {
    const ReloEntry& e = g.aReloTab[k];
    std::size_t i = k + 1;
    // The distribution gave this record only addresses from StartSegExe to StopSegExe, so the
    // difference is the word's place in the buffer: 154H in a segment from 120H gives 34H.
    auto wPos = static_cast<std::uint16_t>(e.liAddr - r.StartSegExe);
    std::uint8_t* p = g.abBuferSegment + wPos;
    auto wOld = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    std::size_t c = fFindSegment(wOld);
    std::uint16_t wNew = wOld;
    std::uint16_t wShift = 0;
    if (c != 0) {
      const CtrlTabRecord& t = g.CtrlTab[c];
      // The distance from the target's old base is kept on the new one: 0123H with old base 0120H
      // and new base F000H gives shift 3 and F003H. Scan method 0 finds equal paragraphs only, so
      // its shift is 0.
      wShift = static_cast<std::uint16_t>(wOld - t.BaseExePara);
      wNew = static_cast<std::uint16_t>(t.BaseOutPara + wShift);
      if (wShift != 0) {
        control::pOutWarningNl(
            "*** WARING relokacni uakzatel neukazuje na hranicni adresu segmentu");
        pReloDetails(q, i, e, wOld, c);
      }
      if (t.SegOrd != 1) {
        control::pOutWarningNl(
            "*** WARING relokacni uakzatel ukazuje na segment ktery neni prvni v grupe");
        pReloDetails(q, i, e, wOld, c);
      }
      p[0] = static_cast<std::uint8_t>(wNew);
      p[1] = static_cast<std::uint8_t>(wNew >> 8);
    } else {
      // No target means no new value: the buffer keeps the old word, and the run goes on after the
      // message.
      control::pOutErrorNl("*** ERROR Stary segment neukazuje do zadneho segmentu.");
      pReloDetails(q, i, e, wOld, c);
    }
    if (control::gSet.lReportList) pReportEntry(i, wPos, wOld, c, wNew, wShift);
    control::pCheckEsc();
  }
}

}  // namespace

// ---- statements ---------------------------------------------------------------------------

int pStavFileOut(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      return 0;
    case 0:
      return control::fWaitOpen(c, 0, 1);
    case 1: {
      if (c != '"') return control::fSkipItem(c, 1);
      std::string name = control::fItemFileNameAsWritten();
      // A file named again is the same image: its records go on behind what
      // it holds instead of emptying it.
      for (std::size_t k = 1; k <= g.wOutFileEnd; ++k) {
        if (dos::NamesEqual(g.asNameOut[k].sName, name)) {
          g.wOutJobIndex = static_cast<std::uint16_t>(k);
          return 2;
        }
      }
      if (g.wOutFileEnd == MAX_OUTFILE) {
        // Its records would go to the image before it.
        control::pOutErrorNl("*** ERROR Vystupnich souboru muze byt nejvyse " +
                             std::to_string(MAX_OUTFILE) + ", " + name + " se nezapise.");
        control::pOutErrorPlace(name);
        control::gSintax.lItemFault = true;
        return 2;
      }
      OutFile& f = g.asNameOut[++g.wOutFileEnd];
      f = OutFile{};
      f.sName = name;
      g.wOutJobIndex = static_cast<std::uint16_t>(g.wOutFileEnd);
      return 2;
    }
    default:
      return c == ')' ? control::kEndStatement : 2;
  }
}

int pStavNoInit(char, int) {
  // Records that follow are still laid out and still serve as targets of relocation; they are only
  // left out of the images until the next output file is named.
  g.wOutJobIndex = 0;
  return control::kEndStatement;
}

int pStavNoTest(char, int) {
  g.lNoTest = true;
  return control::kEndStatement;
}

int pStavGroup(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      gGroup = GroupStatement{};
      return 0;
    case 0:
      return control::fWaitOpen(c, 0, 1);
    case 1: {
      if (!control::fMultipl(c)) return control::fSkipItem(c, 1);
      std::string word = control::fItemWord();
      if (zaklad::Upper(word) == "NEXT") {
        gGroup.BaseTyp = kBaseNext;
        gGroup.BaseOutCfg = g.liBaseOutCfgLast;
      } else {
        gGroup.BaseTyp = kBaseGroup;
        gGroup.BaseOutCfg = control::fCountedNumber(word);
        g.liBaseOutCfgLast = gGroup.BaseOutCfg;
      }
      return 2;
    }
    case 2:
      return control::fWaitSeparator(c, 2, 3);
    case 3: {
      if (!control::fMultipl(c)) return control::fSkipItem(c, 3);
      std::string name = control::fItemWord();
      ++gGroup.SegOrd;
      if (!fAddRecord(gGroup.BaseTyp, gGroup.BaseOutCfg, name, gGroup.SegOrd))
        return control::kEndStatement;
      return 4;
    }
    default:
      return control::fWaitSeparator(c, 4, 3);
  }
}

int pStavSegment(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      gGroup = GroupStatement{};
      return 0;
    case 0:
      return control::fWaitOpen(c, 0, 1);
    case 1:
      if (!control::fMultipl(c)) return control::fSkipItem(c, 1);
      gGroup.BaseOutCfg = control::fCountedNumber(control::fItemWord());
      return 2;
    case 2:
      return control::fWaitSeparator(c, 2, 3);
    case 3:
      if (!control::fMultipl(c)) return control::fSkipItem(c, 3);
      fAddRecord(kBaseSegment, gGroup.BaseOutCfg, control::fItemWord(), 1);
      return 4;
    default:
      return c == ')' ? control::kEndStatement : 4;
  }
}

int pStavTypeScanSeg(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      return 0;
    case 0:
      // The setting is rebuilt as a two-part number: the digit goes into the tens and R adds 1. 2R
      // gives 21, which fFindSegment splits into method 2, searched from the last record.
      if (c == '(') g.bTypeScanSeg = 0;
      return control::fWaitOpen(c, 0, 1);
    default:
      if (c == 'R' || c == 'r') g.bTypeScanSeg = static_cast<std::uint8_t>(g.bTypeScanSeg + 1);
      if (c >= '0' && c <= '4')
        g.bTypeScanSeg = static_cast<std::uint8_t>(g.bTypeScanSeg + 10 * (c - '0'));
      return c == ')' ? control::kEndStatement : 1;
  }
}

int pStavSizeBuferSeg(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      return 0;
    case 0:
      return control::fWaitOpen(c, 0, 1);
    case 1:
      if (!control::fMultipl(c)) return control::fSkipItem(c, 1);
      g.liSize_BuferSegment = control::fCountedNumber(control::fItemWord());
      return 2;
    default:
      return c == ')' ? control::kEndStatement : 2;
  }
}

// ---- buffers ---------------------------------------------------------------------------------

namespace {

void* HeapAllocate(std::size_t n) {
  return std::malloc(n);
}

// Two bytes beyond the largest segment: a segment word in its last byte reads
// them instead of memory that is not the buffer's.
constexpr std::size_t kSegmentBufferBytes = MAX_BUFERSEGMENT + 2;

}  // namespace

// The raw buffers are obtained through this pointer, so another allocator can be put in. What it
// returns must be acceptable to std::free, and null stands for failure.
void* (*upAllocate)(std::size_t) = HeapAllocate;

bool fAllocateBuffers() {
  if (g.liSize_BuferSegment > MAX_BUFERSEGMENT) {
    zaklad::OutConNl("*** ERROR Definovana prilis velka delka bufferu segmentu. ");
    return false;
  }
  g.abBuferSegment = static_cast<std::uint8_t*>(upAllocate(kSegmentBufferBytes));
  g.abVypln = static_cast<std::uint8_t*>(upAllocate(LEN_BUFERVYPLN));
  // A trial: the relocation table is a vector, whose allocation would throw instead of giving
  // null. The block is released at once and the vector takes its place.
  void* pRelo = upAllocate(DIFOLT_RELOTAB * sizeof(ReloEntry));
  if (g.abBuferSegment != nullptr && g.abVypln != nullptr && pRelo != nullptr) {
    std::free(pRelo);
    std::memset(g.abBuferSegment, CONST_VYPLN, kSegmentBufferBytes);
    std::memset(g.abVypln, CONST_VYPLN, LEN_BUFERVYPLN);
    g.aReloTab.assign(DIFOLT_RELOTAB, ReloEntry{});
    return true;
  }
  std::free(pRelo);
  pFreeBuffers();
  control::pReportSmallHeap(
      kSegmentBufferBytes + LEN_BUFERVYPLN + DIFOLT_RELOTAB * sizeof(ReloEntry), upAllocate);
  return false;
}

// The pointers are set to null, so a second call does no harm. Swapping with an empty vector gives
// up the table's memory, which clear() would not.
void pFreeBuffers() {
  std::free(g.abBuferSegment);
  std::free(g.abVypln);
  g.abBuferSegment = nullptr;
  g.abVypln = nullptr;
  std::vector<ReloEntry>().swap(g.aReloTab);
}

// Replaces the table and its contents, so it has to run before entries are loaded. At least one
// element is kept; a configured size of 0 still admits no entry, because pLoadReloTab also
// compares with wSize_ReloTab.
void pSizeReloTab() {
  if (g.wSize_ReloTab > MAX_RELOTAB) {
    control::pEndProgramError("*** ERROR Definovana prilis velka delka relokacni tabulky. ");
  }
  g.aReloTab.assign(std::max<std::size_t>(g.wSize_ReloTab, 1), ReloEntry{});
}

// ---- layout ------------------------------------------------------------------------------------

void pLayout() {
  // These variables carry the state from record to record, which is why the records are laid out
  // strictly in table order. P is where the image would continue, E where the target memory does;
  // they part when a new output file begins or a record is refused.
  std::int32_t liStartSegOut = 0;   // target start of the current record
  std::int32_t liBaseOut = 0;       // its target base
  std::uint16_t wBaseOutPara = 0;   // its new segment value
  std::int32_t liEndOut = 0;        // E: end of the record just laid out
  std::int32_t liPosOut = 0;        // P: target address of the output file's position
  std::uint16_t bNameOutIndex = 0;  // output of the previous record
  std::size_t qInFile = 0;          // last record that advanced P
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    CtrlTabRecord& r = g.CtrlTab[q];
    const CtrlTabRecord& prev = g.CtrlTab[q - 1];
    r.lOverlap = false;
    if (r.LengthSegExe != 0 && r.StopSegExe - r.StartSegExe + 1 != r.LengthSegExe)
      pLayoutMessage(Kind::kError, "*** ERROR Nschoda delky segmentu z mapy.", q);
    if (r.LengthSegExe > g.liSize_BuferSegment)
      pLayoutMessage(Kind::kWarning, "*** WARING Delka dat segmentu je vetsi nes delku bufferu", q);
    r.StartSegExePara = static_cast<std::uint16_t>(r.StartSegExe / 16);
    r.StopSegExePara = static_cast<std::uint16_t>(r.StopSegExe / 16);
    r.BaseExe = r.StartSegExe & ~15;
    r.BaseExePara = static_cast<std::uint16_t>(r.StartSegExe / 16);
    // The place within the paragraph must survive the move, because offsets in the code count from
    // the paragraph base: a segment at 1234H has base 1230H and keeps the 4.
    std::int32_t wVyplnExe0 = r.StartSegExe % 16;
    if (q == 1) {
      r.VyplnExeB = static_cast<std::uint16_t>(r.StartSegExe % 16);
    } else {
      r.VyplnExeB = static_cast<std::uint16_t>(
          r.StartSegExe > prev.StopSegExe ? r.StartSegExe - prev.StopSegExe - 1 : 0);
    }
    if (r.BaseOutCfg % 16 != 0)
      pLayoutMessage(Kind::kWarning, "*** WARNING Neparagrafova adresa BaseOut.", q);
    // The conversion to unsigned makes a negative base trip this test as well. Nothing is
    // corrected here; the record is laid out with the value given.
    if (static_cast<std::uint32_t>(r.BaseOutCfg) > 0xFFFF0)
      pLayoutMessage(Kind::kWarning, "*** WARNING BaseOutCfg pretejka 1 Mbyte.", q);
    switch (r.BaseTyp) {
      case kBaseGroup:
        // BaseOutCfg F0008H is rounded down to F0000H; with StartSegExe 1234H the segment starts
        // at F0004H.
        liBaseOut = r.BaseOutCfg & ~15;
        liStartSegOut = liBaseOut + wVyplnExe0;
        liEndOut = liBaseOut;
        break;
      case kBaseNext:
        // Rounds up: an end at 10123H gives the base 10130H, and an end already on a paragraph is
        // used as it is. For the first record the end is 0.
        liBaseOut = (liEndOut + 15) & ~15;
        liStartSegOut = liBaseOut + wVyplnExe0;
        break;
      default:
        // A previous start of 100H placed at F0000H puts a segment from 180H at F0080H. liBaseOut
        // is not changed, so the record shares the base of the record before it.
        liStartSegOut += r.StartSegExe - prev.StartSegExe;
        break;
    }
    if (r.BaseTyp != kBaseSegment) wBaseOutPara = static_cast<std::uint16_t>(liBaseOut / 16);
    // A new image begins at the base, so bytes below the segment's start in its paragraph become
    // fill; an image that begins with a SEGMENT record starts right at its data.
    if (r.NameOutIndex != bNameOutIndex || q == 1) {
      liPosOut = r.BaseTyp != kBaseSegment ? liBaseOut : liStartSegOut;
      qInFile = 0;
    }
    bNameOutIndex = r.NameOutIndex;
    r.StartSegOut = liStartSegOut;
    r.BaseOut = liBaseOut;
    r.BaseOutPara = wBaseOutPara;
    // With the file at F0100H and the segment due at F0110H, 16 fill bytes go between them. A
    // negative value means the place is already taken.
    r.VyplnOutB = liStartSegOut - liPosOut;
    r.StopSegOut = r.LengthSegExe != 0 ? liStartSegOut + r.LengthSegExe - 1 : liStartSegOut;
    r.StartSegOutPara = static_cast<std::uint16_t>(r.StartSegOut / 16);
    r.StopSegOutPara = static_cast<std::uint16_t>(r.StopSegOut / 16);
    if (r.VyplnOutB < 0 && r.NameOutIndex != 0) {
      // An image must never hold one segment written over another.
      pLayoutMessage(Kind::kError,
                     "*** ERROR Segment prekryva predchozi segment ve vystupnim souboru.", q,
                     qInFile);
      r.lOverlap = true;
      r.VyplnOutB = 0;
    } else {
      // The sum equals liStartSegOut + LengthSegExe. A refused record does not get here, so P
      // still tells where the written data ends.
      liPosOut += r.LengthSegExe + r.VyplnOutB;
      qInFile = q;
    }
    // Moves on even for a refused record, so a NEXT base is counted from where that record would
    // have ended.
    liEndOut = liStartSegOut + r.LengthSegExe;
    if (control::gSet.aDebug[1]) {
      pTraceLayout("Zaznam", static_cast<std::int32_t>(q));
      pTraceLayout("wVyplnExe0", wVyplnExe0);
      pTraceLayout("liStartSegOut", liStartSegOut);
      pTraceLayout("liBaseOut", liBaseOut);
      pTraceLayout("wBaseOutPara", wBaseOutPara);
      pTraceLayout("liEndOut", liEndOut);
      pTraceLayout("liPosOut", liPosOut);
      pTraceLayout("bNameOutIndex", bNameOutIndex);
      pTraceLayout("VyplnOutB", r.VyplnOutB);
      pTraceLayout("StopSegOut", r.StopSegOut);
    }
  }
}

// ---- consistency test ----------------------------------------------------------------------

void pTestCtrlTab(bool lCfgRead) {
  if (g.lNoTest || !g.lMapRead || !lCfgRead) return;
  control::pOutReportNl("Test spravnosti ridici tabulky.");
  std::int32_t n = 0;
  auto error = [&](const std::string& s) {
    control::pOutError(s);
    ++n;
  };
  if (g.wCtrlTabEnd == 0) {
    error("*** ERROR Nulova delka tabulky z konfigurace.\r\n    wCtrlTabEnd: " +
          Dec(static_cast<std::int64_t>(g.wCtrlTabEnd)) + "\r\n");
  }
  for (std::size_t i = 1; i <= g.wCtrlTabEnd; ++i) {
    const CtrlTabRecord& r = g.CtrlTab[i];
    const std::string zaznam = "    Zaznam       : " + Dec(static_cast<std::int64_t>(i)) + "\r\n";
    if (r.NameSeg.empty()) error("*** ERROR Chybi jmeno segmentu z konfigurace.\r\n" + zaznam);
    if (r.NameSegExe.empty()) error("*** ERROR Chybi jmeno segmentu z mapy.\r\n" + zaznam);
    if (r.NameSeg != r.NameSegExe) {
      error("*** ERROR Neschoda jemn segmentu.\r\n" + zaznam + "    <NameSegCfg> : " + r.NameSeg +
            "\r\n" + "    <NameSegExe> : " + r.NameSegExe + "\r\n");
    }
    if (i < 2) continue;
    const CtrlTabRecord& p = g.CtrlTab[i - 1];
    auto order = [&](std::string_view sText, std::int32_t liPrev, std::int32_t liCur) {
      error(std::string(sText) + "\r\n" + zaznam + "    Predesli     : " + Hex(liPrev, 5) +
            "H\r\n" + "    Aktualni     : " + Hex(liCur, 5) + "H\r\n");
    };
    if (r.StartSegExe < p.StartSegExe)
      order("*** ERROR Segmet Exe zacian niz nez predesli segmet", p.StartSegExe, r.StartSegExe);
    // Bases ascend within one image; another image starts where it will.
    std::size_t j = i - 1;
    while (j >= 1 && g.CtrlTab[j].NameOutIndex != r.NameOutIndex) --j;
    if (j >= 1 && r.BaseOutCfg < g.CtrlTab[j].BaseOutCfg)
      order("*** ERROR BaseOutCfg zacian niz nez predesla baze", g.CtrlTab[j].BaseOutCfg,
            r.BaseOutCfg);
  }
  control::pOutReportNl("");
  control::pOutReportNl("Pocet chyb v ridici tabulce : " + Dec(n));
  control::pOutReportNl("End");
  control::pOutReportNl("");
}

// ---- relocation ----------------------------------------------------------------------------

std::size_t fFindSegment(std::uint16_t wOld) {
  // The tens choose what is compared, the units the direction; methods above 2 match no record.
  const std::uint8_t bMethod = g.bTypeScanSeg / 10;
  const bool lBackward = g.bTypeScanSeg % 10 == 1;
  auto matches = [&](const CtrlTabRecord& r) {
    switch (bMethod) {
      case 0:
        return wOld == r.StartSegExePara;
      case 1:
        return wOld == r.StopSegExePara;
      case 2:
        return r.StartSegExePara <= wOld && wOld <= r.StopSegExePara;
      default:
        return false;
    }
  };
  // The first match wins, so the direction matters when records share a paragraph: segments from
  // 120H to 123H and from 124H to 15FH both start in paragraph 12H, and forward finds the first,
  // backward the second.
  for (std::size_t k = 1; k <= g.wCtrlTabEnd; ++k) {
    std::size_t q = lBackward ? g.wCtrlTabEnd + 1 - k : k;
    if (matches(g.CtrlTab[q])) return q;
  }
  return 0;
}

// Needs the layout, for the fill and the new bases, and the distributed entries. Each image grows
// in table order, so a record's place in the file rests on everything written for it before.
void pRelocate() {
  control::EchoRezim("Relok");
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    const CtrlTabRecord& r = g.CtrlTab[q];
    control::EchoRezim("Load");
    control::EchoSegment0("(" + Dec(static_cast<std::int64_t>(q)) + ")  " + r.NameSegExe);
    const bool lWritten =
        r.NameOutIndex != 0 && !g.asNameOut[r.NameOutIndex].sName.empty() && !r.lOverlap;
    // A record that is not written is not relocated either: the buffer does
    // not hold its data.
    if (!lWritten || !fWithinImageLimit(q)) continue;
    // The data are loaded before the entries are applied, and the whole is patched in memory; the
    // file receives the segment in its final form.
    bool lLoaded = fLoadSegment(q);
    if (lLoaded) {
      pLoadReloTab(q);
      pRelocateSegment(q);
    }
    pOpenOutFile(r.NameOutIndex);
    pWriteVypln(r.VyplnOutB);
    if (lLoaded) {
      std::size_t n = static_cast<std::size_t>(r.LengthSegExe);
      if (!fWriteOut(g.abBuferSegment, n)) {
        control::pOutError(
            "*** ERROR Do vystupniho souboru se nepodarilo zapsat data ve spravner delce" +
            SegmentDetails(q));
      }
    } else {
      // The segment keeps its place as erased EPROM, so that the records
      // behind it still stand at their target addresses.
      pWriteVypln(r.LengthSegExe);
    }
    pWriteVypln(r.VyplnOutE);
    control::pCheckEsc();
  }
  control::EchoRezim("Relok End");
  pCloseOutFile();
  // Set only when the loop has run through. An end before this point leaves it false, and
  // pCommitOutFiles then discards the images.
  g.lRelocated = true;
}

void pCloseOutFile() {
  if (g.wOutOpen == 0) return;
  OutFile& f = g.asNameOut[g.wOutOpen];
  control::EchoOutFile2("Close");
  // The real size replaces the running sum, and fWithinImageLimit relies on it while the file is
  // closed.
  std::int64_t size = 0;
  if (g.CanelOut.file.Size(&size) != dos::kOk)
    control::pEndProgramFatal(f.sName, control::FileOp::kSize);
  f.liSize = static_cast<std::int32_t>(size);
  f.lOpen = false;
  g.wOutOpen = 0;
  if (zaklad::CloseFile(g.CanelOut) != dos::kOk)
    control::pEndProgramFatal(f.sName, control::FileOp::kClose);
  control::EchoOutFile2("Close O.K");
}

// The images have been written to temporaries until now; Commit gives them their names. After an
// unfinished relocation the temporaries are thrown away instead.
void pCommitOutFiles() {
  if (!g.lRelocated) {
    pDiscardOutFiles();
    return;
  }
  for (std::size_t k = 1; k <= g.wOutFileEnd; ++k) {
    OutFile& f = g.asNameOut[k];
    if (f.Temp.Commit() != dos::kOk) control::pEndProgramFatal(f.sName, control::FileOp::kRename);
  }
}

// Ends an abandoned run without raising further errors: the result of the close is taken and
// ignored. Temporaries of all slots are discarded, also of files already closed.
void pDiscardOutFiles() {
  zaklad::CloseFile(g.CanelOut);
  zaklad::TakeIoResult();
  g.wOutOpen = 0;
  for (OutFile& f : g.asNameOut) {
    f.lOpen = false;
    f.Temp.Discard();
  }
}

// ---- the table list ----------------------------------------------------------------------------

void pListCtrlTab() {
  auto out = [](std::string_view s) { zaklad::OutConNl(s); };
  auto words = [](std::string_view sLabel, const auto& asList, std::size_t n) {
    std::string line(sLabel);
    for (std::size_t i = 1; i <= n; ++i) line += "\"" + asList[i] + "\" ";
    return line;
  };
  out("Vypis ridici tabulky CtrlTab:");
  out("");
  out("  sNameExe \"" + g.sNameExe + "\"");
  out("  sNameMap \"" + control::gSet.sNameMap + "\"");
  out(words("  MapStart ", g.asMapStart, g.bMapStartEnd));
  out(words("  MapStop  ", g.asMapStop, g.bMapStopEnd));
  out("");
  for (std::size_t q = 1; q <= g.wCtrlTabEnd; ++q) {
    const CtrlTabRecord& r = g.CtrlTab[q];
    auto field = [&](std::string_view sName, const std::string& sValue) {
      out(zaklad::PadStr(sName, 18) + sValue);
    };
    auto number = [&](std::string_view sName, std::int64_t v) {
      field(sName, Hex(static_cast<std::int32_t>(v), 8));
    };
    out("");
    out("Skupina : " + Hex(static_cast<std::int32_t>(q), 2) + "H");
    // ORDER FIELD
    field("NameSegExe", r.NameSegExe);
    number("StartSegExe", r.StartSegExe);
    number("StopSegExe", r.StopSegExe);
    number("LengthSegExe", r.LengthSegExe);
    field("ClasSegExe", r.ClasSegExe);
    number("StartSegExePara", r.StartSegExePara);
    number("StopSegExePara", r.StopSegExePara);
    number("BaseExe", r.BaseExe);
    number("BaseExePara", r.BaseExePara);
    number("IndexExe", r.IndexExe);
    number("VyplnExeB", r.VyplnExeB);
    number("SegOrd", r.SegOrd);
    field("NameSeg", r.NameSeg);
    number("StartSegOut", r.StartSegOut);
    number("StopSegOut", r.StopSegOut);
    number("StartSegOutPara", r.StartSegOutPara);
    number("StopSegOutPara", r.StopSegOutPara);
    number("IndexOut", r.IndexOut);
    number("VyplnOutB", r.VyplnOutB);
    number("VyplnOutE", r.VyplnOutE);
    number("BaseTyp", r.BaseTyp);
    number("BaseOutCfg", r.BaseOutCfg);
    number("BaseOut", r.BaseOut);
    number("BaseOutPara", r.BaseOutPara);
    number("NameOutIndex", r.NameOutIndex);
    field("ReloFileName", r.ReloFileName);
    field("ReloFileOpen", "");
    number("ReloFileSize", r.ReloFileSize);
    number("ReloCount", r.ReloCount);
    out("");
  }
  out("End");
  out("");
}

}  // namespace segloc
