// Checksums: OPENFILESUM, MAKESUMV1 and CLOSEFILESUM.
//
// The sum is the plain 16-bit sum of the bytes of a range of an existing
// file (not complemented); it and the 16-bit count of the summed bytes are
// written, low byte first, at two given offsets of the same file. The file
// is read through a 1024-byte buffer; every positioning and every write
// empties it, so bytes written by the statement are never summed by it.
#include <cstdint>

#include "control/echo.h"
#include "control/messages.h"
#include "control/statements.h"
#include "eprom/sumka.h"

namespace sumka {

namespace {

SumkaState& g = gSumka;

}  // namespace

void pOpenSum() {
  pRefuseInput(g.sSumFileName);
  if (g.EpromOut.IsPending() && g.EpromOut.IsOutput(g.sSumFileName)) {
    // The image still open: summed as written so far, in its temporary.
    control::EchoReloFile1(g.sSumFileName);
    control::EchoReloFile2("Open");
    zaklad::Assign(g.CanelFileSum, g.sSumFileName);
    g.CanelFileSum.wRecSize = 1;
    if (int rc = g.CanelFileSum.file.OpenHost(g.EpromOut.TempPath(), dos::OpenMode::kReadWrite)) {
      zaklad::SetIoResult(rc);
      control::pEndProgramFatal(g.sSumFileName, control::FileOp::kOpen);
    }
  } else {
    pEchoOpen(g.CanelFileSum, g.sSumFileName, dos::OpenMode::kReadWrite);
  }
  g.Reader = SumReader{};
}

void pSeekSum(std::int32_t liOffset) {
  pSeekFile(g.CanelFileSum, g.sSumFileName, liOffset);
  g.Reader.liSumPosition = liOffset;
  g.Reader.wIndexSum = kBufferEmpty;
}

bool fReadCharSrc(std::uint8_t* b) {
  if (g.Reader.wIndexSum == kBufferEmpty || g.Reader.wIndexSum > g.Reader.wIndexSumEnd) {
    std::size_t wGot = g.Reader.abBufferIn1.size();
    if (zaklad::ReadFile(g.CanelFileSum, g.Reader.abBufferIn1.data(), wGot) != dos::kOk) {
      control::pEndProgramFatal(g.sSumFileName, control::FileOp::kRead);
    }
    if (wGot == 0) {
      g.Reader.wIndexSum = kBufferEmpty;
      return false;
    }
    g.Reader.wIndexSumEnd = static_cast<std::uint16_t>(wGot - 1);
    g.Reader.wIndexSum = 0;
  }
  *b = g.Reader.abBufferIn1[g.Reader.wIndexSum++];
  return true;
}

void pWriteByteSum(std::uint8_t b) {
  // A count or sum beyond the end grows the file; the gap is filled as the
  // image's gaps are, with 0FFh.
  pSeekVypln(g.CanelFileSum, g.sSumFileName, g.Reader.liSumPosition);
  pWriteBlock(g.CanelFileSum, g.sSumFileName, &b, 1);
  ++g.Reader.liSumPosition;
  g.Reader.wIndexSum = kBufferEmpty;
}

void pWriteWordSum(std::uint16_t w) {
  pWriteByteSum(static_cast<std::uint8_t>(w));
  pWriteByteSum(static_cast<std::uint8_t>(w >> 8));
}

// A count or sum written over the bytes it summed changes them: the stored
// sum no longer checks. Said, and done as asked. A statement whose numbers
// were already refused says nothing more.
void pWarnInsideRange(std::uint32_t liAt, std::int64_t liSummed, std::string_view sWhat) {
  const std::int64_t liStart = static_cast<std::uint32_t>(g.MakeSumNew.liSumStart);
  if (control::gMsg.wCountError != g.wErrorsAtStatement) return;
  if (liAt + 2 <= liStart || liAt >= liStart + liSummed) return;
  control::pOutWarningNl("*** WARNING: " + std::string(sWhat) + " se zapisuje na " +
                         zaklad::ValToStr(static_cast<std::int32_t>(liAt), 8) +
                         "H do secteneho rozsahu");
  control::pOutWarningPlace(control::fLineText());
}

void pMakeSum() {
  const MakeSum& m = g.MakeSumNew;
  std::uint16_t wSum = 0;
  // The system's name, although the count is 16 bits wide: it wraps at 65536.
  std::uint16_t liSizeCount = 0;
  std::int64_t liSummed = 0;  // the bytes summed, without the count's wrap
  pSeekSum(m.liSumStart);
  std::uint8_t b = 0;
  while (fReadCharSrc(&b)) {
    ++liSummed;
    wSum = static_cast<std::uint16_t>(wSum + b);
    liSizeCount = static_cast<std::uint16_t>(liSizeCount + 1);
    // A size of 65536 or more never equals the 16-bit count: to the end.
    if (m.liSumSizeStop != 0 &&
        static_cast<std::uint32_t>(liSizeCount) == static_cast<std::uint32_t>(m.liSumSizeStop)) {
      break;
    }
  }
  pWarnInsideRange(static_cast<std::uint32_t>(m.liSumSeekSize), liSummed, "Pocet");
  pWarnInsideRange(static_cast<std::uint32_t>(m.liSumSeekSuma), liSummed, "Suma");
  pSeekSum(m.liSumSeekSize);
  pWriteWordSum(liSizeCount);
  pSeekSum(m.liSumSeekSuma);
  pWriteWordSum(wSum);
}

void pCloseSum() {
  pEchoClose(g.CanelFileSum, g.sSumFileName);
}

// ---- statements ---------------------------------------------------------------------------

int pStavOpenFileSum(char c, int iStep) {
  return fNameStatement(c, iStep, &g.sSumFileName, pOpenSum);
}

int pStavMakeSumV1(char c, int iStep) {
  std::int32_t* const apTarget[] = {&g.MakeSumNew.liSumStart, &g.MakeSumNew.liSumSizeStop,
                                    &g.MakeSumNew.liSumSeekSize, &g.MakeSumNew.liSumSeekSuma};
  return fNumberStatement(c, iStep, apTarget, pMakeSum);
}

int pStavCloseFileSum(char, int) {
  pCloseSum();
  return control::kEndStatement;
}

}  // namespace sumka
