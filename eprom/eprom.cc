// The image: FILEEPROM, ORG, FILEFRAGMENT, SUM, STRING, BYTE, WORD, DWORD and
// CLOSEEPROM, and the file operations they share with the checksums.
//
// A statement acts as soon as its item is read: each value of BYTE, WORD,
// DWORD and STRING is written at once, FILEEPROM, ORG and FILEFRAGMENT act
// at their ")". Handlers are switches over the step of the statement
// machine (control/sintax.h), named per statement.
#include <algorithm>

#include "control/echo.h"
#include "control/image_limit.h"
#include "control/messages.h"
#include "control/statements.h"
#include "eprom/sumka.h"

namespace sumka {

namespace {

SumkaState& g = gSumka;

// What the word of an ORG waits for before its ")".
enum OrgArgument : std::int32_t { kOrgNone = 0, kOrgAlign = 1, kOrgAdd = 2 };

// ORG ( word [, n] ): the "(", the word, the "," behind ALIGN or ADD, their
// number, the ")".
enum OrgStep : int { kOrgOpen = 0, kOrgWord = 1, kOrgComma = 2, kOrgNumber = 3, kOrgClose = 4 };

// FILEFRAGMENT ( "name" [, start [, length]] ): behind each item a "," or
// the ")"; a "," behind the length reads the length again.
enum FragmentStep : int {
  kFragmentOpen = 0,
  kFragmentName = 1,
  kFragmentBehindName = 2,
  kFragmentStart = 3,
  kFragmentBehindStart = 4,
  kFragmentLength = 5,
  kFragmentBehindLength = 6,
};

// A list ( item , item ... ) of BYTE, WORD, DWORD and STRING.
enum ListStep : int { kListOpen = 0, kListItem = 1, kListComma = 2 };

// ( v , v ... ): the values are written by pWrite at the ")", all of them,
// or none when one was in error: written at once, the values before it
// would stand where the statement meant the whole list.
template <void (*pWrite)(std::int32_t)>
int ValueList(char c, int iStep) {
  auto end = [&] {
    if (!fStatementFault()) {
      for (const auto& [v, sWord] : g.aiValues) {
        g.sLastWord = sWord;  // where a value cut to its width is said to stand
        pWrite(v);
      }
    }
    g.aiValues.clear();
    return control::kEndStatement;
  };
  switch (iStep) {
    case control::kOnKeyWord:
      pBeginStatement();
      g.aiValues.clear();
      return kListOpen;
    case kListOpen:
      return c == ')' ? end() : control::fWaitOpen(c, kListOpen, kListItem);
    case kListItem:
      if (!control::fMultipl(c)) return c == ')' ? end() : kListItem;
      g.aiValues.emplace_back(fItemValue(), g.sLastWord);
      return kListComma;
    case kListComma:
    default:
      if (c == ')') return end();
      return c == ',' ? kListItem : kListComma;
  }
}

// A statement that works on the image while none is open ends the run with
// that said, not with an I/O error on a file without a name.
void pRequireImage() {
  if (zaklad::IsOpen(g.CanelFileEprom)) return;
  control::pOutErrorNl("*** ERROR Obraz EPROM neni otevren: chybi FILEEPROM");
  control::pOutErrorPlace(control::fLineText());
  control::pEndProgram();
}

void pWriteImage(const void* p, std::size_t n) {
  pRequireImage();
  pWriteBlock(g.CanelFileEprom, g.sEpromFileName, p, n);
}

// A value that does not fit its width is cut to it: said, and written cut.
void pWarnCut(std::int32_t v, std::uint32_t mask, std::string_view sWidth) {
  if ((static_cast<std::uint32_t>(v) & ~mask) == 0) return;
  control::pOutWarningNl(
      "*** WARNING: Hodnota " + zaklad::ValToStr(v, 8) + "H se nevejde do " + std::string(sWidth) +
      ", zapise se " + zaklad::ValToStr(static_cast<std::int32_t>(v & mask), mask == 0xFF ? 2 : 4) +
      "H");
  control::pOutWarningPlace(g.sLastWord);
}

// The range of a SUM, kept as the next entry while there is room.
void pStoreSumRange() {
  g.AdrSumNew.lFlag = true;
  if (g.wAdrSumEnd < MAX_ADRSUM) g.aAdrSum[g.wAdrSumEnd++] = g.AdrSumNew;
}

}  // namespace

// ---- file operations --------------------------------------------------------------------

void pBeginStatement() {
  g.wErrorsAtStatement = control::gMsg.wCountError;
}

bool fStatementFault() {
  return control::gMsg.wCountError != g.wErrorsAtStatement;
}

std::int32_t fValue(std::string_view sWord) {
  g.sLastWord = std::string(sWord);
  return control::fCountedNumber(sWord);
}

std::int32_t fItemValue() {
  return fValue(control::fItemWord());
}

void pWriteBlock(zaklad::UntypedFile& f, const std::string& sName, const void* p, std::size_t n) {
  std::int64_t pos = 0;
  if (f.file.Position(&pos) != dos::kOk) control::pEndProgramFatal(sName, control::FileOp::kWrite);
  control::pCheckImageLimit(sName, pos + static_cast<std::int64_t>(n));
  std::size_t wCount = n;
  if (zaklad::WriteFile(f, p, wCount) != dos::kOk || wCount != n)
    control::pEndProgramFatal(sName, control::FileOp::kWrite);
}

std::int64_t fSizeOf(zaklad::UntypedFile& f, const std::string& sName) {
  std::int64_t size = 0;
  if (f.file.Size(&size) != dos::kOk) control::pEndProgramFatal(sName, control::FileOp::kSize);
  return size;
}

void pSeekFile(zaklad::UntypedFile& f, const std::string& sName, std::int64_t a) {
  if (f.file.Seek(a) != dos::kOk) control::pEndProgramFatal(sName, control::FileOp::kSeek);
}

void pWriteVypln(zaklad::UntypedFile& f, const std::string& sName, std::int64_t n) {
  for (std::int64_t i = n / MAX_BUFERVYPLN; i > 0; --i)
    pWriteBlock(f, sName, g.abVypln.get(), MAX_BUFERVYPLN);
  // The rest of the fill in one write: the same bytes as one at a time.
  if (n % MAX_BUFERVYPLN != 0)
    pWriteBlock(f, sName, g.abVypln.get(), static_cast<std::size_t>(n % MAX_BUFERVYPLN));
}

void pEchoOpen(zaklad::UntypedFile& f, const std::string& sName, dos::OpenMode mode) {
  control::EchoReloFile1(sName);
  control::EchoReloFile2("Open");
  zaklad::Assign(f, sName);
  if (zaklad::Reset(f, 1, mode) != dos::kOk)
    control::pEndProgramFatal(sName, control::FileOp::kOpen);
}

void pEchoClose(zaklad::UntypedFile& f, const std::string& sName) {
  control::EchoReloFile1(sName);
  control::EchoReloFile2("Close");
  if (zaklad::CloseFile(f) != dos::kOk) control::pEndProgramFatal(sName, control::FileOp::kClose);
}

void pSeekVypln(zaklad::UntypedFile& f, const std::string& sName, std::int32_t a) {
  // A negative address fails as a seek does; any other is held to the limit
  // before the fill is written.
  if (a > 0) control::pCheckImageLimit(sName, a);
  std::int64_t size = fSizeOf(f, sName);
  if (size < a) {
    pSeekFile(f, sName, size);
    pWriteVypln(f, sName, a - size);
  }
  pSeekFile(f, sName, a);
}

void pRefuseInput(const std::string& sName) {
  std::string in = control::fInputFileOf(sName);
  if (in.empty()) return;
  control::pOutErrorNl(control::fText<control::Text::kOutputIsInput>(sName, in));
  control::pOutErrorPlace(control::fLineText());
  control::pEndProgram();
}

// ---- the image --------------------------------------------------------------------------

void pOpenFileEprom() {
  // An image still open is complete as it stands: it takes its name first.
  if (g.EpromOut.IsPending()) {
    zaklad::CloseFile(g.CanelFileEprom);
    zaklad::TakeIoResult();
    g.EpromOut.Commit();
  }
  const std::string sName = g.sEpromFileName;
  pRefuseInput(sName);
  zaklad::Assign(g.CanelFileEprom, sName);
  g.CanelFileEprom.wRecSize = 1;
  if (int rc = g.EpromOut.Create(sName, &g.CanelFileEprom.file)) {
    zaklad::SetIoResult(rc);
    control::pEndProgramFatal(sName, control::FileOp::kOpen);
  }
}

std::int32_t fTestSizeFile() {
  pRequireImage();
  return static_cast<std::int32_t>(fSizeOf(g.CanelFileEprom, g.sEpromFileName));
}

std::int32_t fAlign(std::int32_t a, std::int32_t n) {
  if (n == 0) return a;
  // Addresses and steps are 32-bit unsigned; the result wraps as they do.
  std::uint64_t ua = static_cast<std::uint32_t>(a);
  std::uint64_t un = static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>((ua + un - 1) / un * un));
}

void pEpromSeek(std::int32_t a) {
  pRequireImage();
  pSeekVypln(g.CanelFileEprom, g.sEpromFileName, a);
}

void pEpromWriteFragment() {
  const std::string& name = g.FragmentNew.sFileName;
  // The image being written: what is read would be the one before.
  // The image begun is not the one meant: it goes, the one before stays.
  if (g.EpromOut.IsPending() && dos::SameFile(name, g.sEpromFileName)) {
    control::pOutErrorNl(control::fText<control::Text::kOutputIsInput>(g.sEpromFileName, name));
    control::pOutErrorPlace(control::fLineText());
    zaklad::CloseFile(g.CanelFileEprom);
    zaklad::TakeIoResult();
    g.EpromOut.Discard();
    control::pEndProgram();
  }
  pEchoOpen(g.CanelFileFragment, name, dos::OpenMode::kRead);
  std::uint32_t liLength = static_cast<std::uint32_t>(g.FragmentNew.liLength);
  const std::int64_t liSize = fSizeOf(g.CanelFileFragment, name);
  const std::int64_t liStart = g.FragmentNew.liStart;
  if (liLength == 0) liLength = static_cast<std::uint32_t>(liSize);
  if (liStart > 0 && liStart >= liSize) {
    control::pOutWarningNl("*** WARNING: Zacatek " + zaklad::ValToStr(g.FragmentNew.liStart, 8) +
                           "H je za koncem souboru " + name + ", nic se nekopiruje.");
  }
  pSeekFile(g.CanelFileFragment, name, liStart);
  while (liLength > 0) {
    std::size_t wBlock = std::min<std::size_t>(liLength, liSize_BuferSegment);
    control::EchoExeFile4(static_cast<std::int32_t>(wBlock));
    std::size_t wGot = wBlock;
    if (zaklad::ReadFile(g.CanelFileFragment, g.abBuferSegment.get(), wGot) != dos::kOk)
      control::pEndProgramFatal(name, control::FileOp::kRead);
    pWriteImage(g.abBuferSegment.get(), wGot);
    // Past the end of the fragment nothing more can come.
    if (wGot < wBlock) break;
    liLength -= static_cast<std::uint32_t>(wBlock);
  }
  if (zaklad::CloseFile(g.CanelFileFragment) != dos::kOk)
    control::pEndProgramFatal(name, control::FileOp::kClose);
  control::EchoReloFile2("Close");
}

void pEpromWriteByte(std::int32_t v) {
  pWarnCut(v, 0xFF, "bajtu");
  std::uint8_t b = static_cast<std::uint8_t>(v);
  pWriteImage(&b, 1);
}

void pEpromWriteWord(std::int32_t v) {
  pWarnCut(v, 0xFFFF, "slova");
  std::uint8_t ab[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  pWriteImage(ab, sizeof ab);
}

void pEpromWriteDWord(std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  std::uint8_t ab[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                        static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  pWriteImage(ab, sizeof ab);
}

void pEpromWriteString(std::string_view s) {
  pWriteImage(s.data(), s.size());
}

void pEpromClose() {
  pEchoClose(g.CanelFileEprom, g.sEpromFileName);
  if (int rc = g.EpromOut.Commit()) {
    zaklad::SetIoResult(rc);
    control::pEndProgramFatal(g.sEpromFileName, control::FileOp::kRename);
  }
}

// ---- statements ---------------------------------------------------------------------------

namespace {

// ( "name" ): the "(", the name, the ")".
enum NameStep : int { kNameOpen = 0, kNameString = 1, kNameClose = 2 };

// ( n , n ... ): the "(", then number i in its step and the "," behind it
// in the next; the step behind the last number waits for the ")".
constexpr int kNumbersOpen = 0;
constexpr int fNumberStep(std::size_t i) {
  return static_cast<int>(2 * i + 1);
}
constexpr int fBehindNumberStep(std::size_t i) {
  return static_cast<int>(2 * i + 2);
}

}  // namespace

int fNameStatement(char c, int iStep, std::string* psName, void (*pAction)()) {
  switch (iStep) {
    case control::kOnKeyWord:
      pBeginStatement();
      return kNameOpen;
    case kNameOpen:
      return control::fWaitOpen(c, kNameOpen, kNameString);
    case kNameString:
      if (c != '"') return control::fSkipItem(c, kNameString);
      *psName = control::fItemFileNameAsWritten();
      return kNameClose;
    case kNameClose:
    default:
      if (c != ')') return kNameClose;
      if (!fStatementFault()) pAction();
      return control::kEndStatement;
  }
}

int fNumberStatement(char c, int iStep, std::span<std::int32_t* const> apTarget,
                     void (*pAction)()) {
  const int iClose = fBehindNumberStep(apTarget.size() - 1);
  if (iStep == control::kOnKeyWord) {
    pBeginStatement();
    return kNumbersOpen;
  }
  if (iStep == kNumbersOpen) return control::fWaitOpen(c, kNumbersOpen, fNumberStep(0));
  if (iStep == iClose) {
    if (c != ')') return iClose;
    // A number in error would act as 0: an offset 0 writes over the start.
    if (!fStatementFault()) pAction();
    return control::kEndStatement;
  }
  // Even steps wait behind number iStep / 2 - 1, odd ones read number iStep / 2.
  const auto i = static_cast<std::size_t>(iStep / 2);
  if (iStep % 2 == 0) return control::fWaitSeparator(c, iStep, fNumberStep(i));
  if (!control::fMultipl(c)) return control::fSkipItem(c, iStep);
  *apTarget[i] = fItemValue();
  return fBehindNumberStep(i);
}

int pStavFileEprom(char c, int iStep) {
  return fNameStatement(c, iStep, &g.sEpromFileName, pOpenFileEprom);
}

// Every ")" behind the "(" moves the position.
int pStavOrg(char c, int iStep) {
  if (iStep > kOrgOpen && c == ')') {
    // A number in error would move the position to its 0.
    if (fStatementFault()) return control::kEndStatement;
    // Back inside what is written: the writes that follow overwrite it.
    if (const std::int32_t size = fTestSizeFile();
        static_cast<std::uint32_t>(g.OrgNew.liTarget) < static_cast<std::uint32_t>(size)) {
      control::pOutWarningNl("*** WARNING: ORG na " + zaklad::ValToStr(g.OrgNew.liTarget, 8) +
                             "H je pred koncem obrazu " + zaklad::ValToStr(size, 8) +
                             "H, dalsi zapis prepise data");
      control::pOutWarningPlace(g.sLastWord);
    }
    pEpromSeek(g.OrgNew.liTarget);
    return control::kEndStatement;
  }
  switch (iStep) {
    case control::kOnKeyWord:
      return kOrgOpen;
    case kOrgOpen:
      if (c != '(') return control::fWaitOpen(c, kOrgOpen, kOrgOpen);
      pBeginStatement();
      g.OrgNew = Org{.liTarget = fTestSizeFile(), .liArgument = kOrgNone};
      return kOrgWord;
    case kOrgWord: {
      if (!control::fMultipl(c)) return kOrgWord;
      std::string word = control::fItemWord();
      std::string upper = zaklad::Upper(word);
      if (upper == "ALIGN" || upper == "ADD") {
        g.OrgNew.liArgument = upper == "ALIGN" ? kOrgAlign : kOrgAdd;
        return kOrgComma;
      }
      if (upper == "WORD") {
        g.OrgNew.liTarget = fAlign(g.OrgNew.liTarget, 2);
      } else if (upper == "DWORD") {
        g.OrgNew.liTarget = fAlign(g.OrgNew.liTarget, 4);
      } else if (upper == "PARA") {
        g.OrgNew.liTarget = fAlign(g.OrgNew.liTarget, 16);
      } else {
        g.OrgNew.liTarget = fValue(word);
      }
      return kOrgClose;
    }
    case kOrgComma:
      return c == ',' ? kOrgNumber : kOrgComma;
    case kOrgNumber: {
      if (!control::fMultipl(c)) return kOrgNumber;
      std::int32_t n = fItemValue();
      if (g.OrgNew.liArgument == kOrgAlign) {
        g.OrgNew.liTarget = fAlign(g.OrgNew.liTarget, n);
      } else {
        g.OrgNew.liTarget = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(g.OrgNew.liTarget) + static_cast<std::uint32_t>(n));
      }
      return kOrgClose;
    }
    case kOrgClose:
    default:
      return kOrgClose;
  }
}

// Every ")" behind the name copies.
int pStavFileFragment(char c, int iStep) {
  if (iStep >= kFragmentBehindName && c == ')') {
    if (!fStatementFault()) pEpromWriteFragment();
    return control::kEndStatement;
  }
  switch (iStep) {
    case control::kOnKeyWord:
      pBeginStatement();
      g.FragmentNew = Fragment{};
      return kFragmentOpen;
    case kFragmentOpen:
      return control::fWaitOpen(c, kFragmentOpen, kFragmentName);
    case kFragmentName:
      if (c != '"') return control::fSkipItem(c, kFragmentName);
      g.FragmentNew.sFileName = control::fItemFileNameAsWritten();
      return kFragmentBehindName;
    case kFragmentBehindName:
      return c == ',' ? kFragmentStart : kFragmentBehindName;
    case kFragmentStart:
      if (!control::fMultipl(c)) return kFragmentStart;
      g.FragmentNew.liStart = fItemValue();
      return kFragmentBehindStart;
    case kFragmentBehindStart:
      return c == ',' ? kFragmentLength : kFragmentBehindStart;
    case kFragmentLength:
      if (!control::fMultipl(c)) return kFragmentLength;
      g.FragmentNew.liLength = fItemValue();
      return kFragmentBehindLength;
    case kFragmentBehindLength:
    default:
      return c == ',' ? kFragmentLength : kFragmentBehindLength;
  }
}

int pStavSum(char c, int iStep) {
  if (iStep == control::kOnKeyWord) g.AdrSumNew = AdrSum{};
  std::int32_t* const apTarget[] = {&g.AdrSumNew.liStart, &g.AdrSumNew.liStop,
                                    &g.AdrSumNew.liAddress};
  return fNumberStatement(c, iStep, apTarget, pStoreSumRange);
}

int pStavString(char c, int iStep) {
  switch (iStep) {
    case control::kOnKeyWord:
      return kListOpen;
    case kListOpen:
      return control::fWaitOpen(c, kListOpen, kListItem);
    case kListItem:
      if (c != '"') return control::fSkipItem(c, kListItem);
      pEpromWriteString(control::fReadString());
      return kListComma;
    case kListComma:
    default:
      return control::fWaitSeparator(c, kListComma, kListItem);
  }
}

// clang-format off
int pStavByte(char c, int iStep) { return ValueList<pEpromWriteByte>(c, iStep); }
int pStavWord(char c, int iStep) { return ValueList<pEpromWriteWord>(c, iStep); }
int pStavDWord(char c, int iStep) { return ValueList<pEpromWriteDWord>(c, iStep); }
// clang-format on

int pStavCloseEprom(char, int) {
  pEpromClose();
  return control::kEndStatement;
}

}  // namespace sumka
