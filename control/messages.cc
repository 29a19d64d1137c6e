#include "control/messages.h"

#include <cstdlib>

#include "control/echo.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "support/zaklad.h"

namespace control {

namespace {

enum class Kind { kError, kWarning };

// The counters stop at their top rather than wrap to none.
void Count(std::uint16_t& w) {
  if (w < UINT16_MAX) ++w;
}

// The one route of every error and warning.
void Route(std::string_view s, Kind kind, bool lCounted, bool lNewLine) {
  if (lCounted) Count(kind == Kind::kError ? gMsg.wCountError : gMsg.wCountWarning);
  if (gMsg.lOpenLs2) lNewLine ? pOutLs2Nl(s) : pOutLs2(s);
  if (gMsg.lEchoBox) {
    kind == Kind::kError ? EchoError1() : EchoWarning1();
    EchoCopyToStdout(s, lNewLine);
    return;
  }
  lNewLine ? zaklad::OutConNl(s) : zaklad::OutCon(s);
}

std::string fCount(std::uint16_t w) {
  return w == 0 ? fText<Text::kTotalNone>() : zaklad::ValToStrD(w);
}

// The two total lines of the end of a run.
struct Totals {
  std::string sErrors = fText<Text::kErrorTotal>(fCount(gMsg.wCountError));
  std::string sWarnings = fText<Text::kWarningTotal>(fCount(gMsg.wCountWarning));
};

// Checks a listing or debug write; the buffered writer keeps its first error.
void CheckWrite(const dos::TextWriter& w, const std::string& sName) {
  if (w.Result() != dos::kOk) pEndProgramFatal(sName, FileOp::kWrite);
}

void CloseWriter(dos::TextWriter& w, bool& lOpen, const std::string& sName) {
  if (!lOpen) return;
  lOpen = false;
  if (w.Flush() != dos::kOk) pEndProgramFatal(sName, FileOp::kWrite);
  if (w.Close() != dos::kOk) pEndProgramFatal(sName, FileOp::kClose);
}

}  // namespace

void ResetMessages() {
  gMsg = MessageState{};
}

// clang-format off
void pOutError(std::string_view s) { Route(s, Kind::kError, true, false); }
void pOutError_(std::string_view s) { Route(s, Kind::kError, false, false); }
void pOutErrorNl(std::string_view s) { Route(s, Kind::kError, true, true); }
void pOutErrorNl_(std::string_view s) { Route(s, Kind::kError, false, true); }
void pOutWarning(std::string_view s) { Route(s, Kind::kWarning, true, false); }
void pOutWarning_(std::string_view s) { Route(s, Kind::kWarning, false, false); }
void pOutWarningNl(std::string_view s) { Route(s, Kind::kWarning, true, true); }
void pOutWarningNl_(std::string_view s) { Route(s, Kind::kWarning, false, true); }
// clang-format on

void pCountError() {
  Count(gMsg.wCountError);
  if (gMsg.lEchoBox) EchoError1();
}

void pOutReport(std::string_view s) {
  zaklad::OutCon(s);
  pOutLs2Nl(s);
}

void pOutReportNl(std::string_view s) {
  zaklad::OutConNl(s);
  pOutLs2Nl(s);
}

// ---- listing file ------------------------------------------------------------------

namespace {

void pCloseLs2Only() {
  CloseWriter(gMsg.files->Ls2, gMsg.lOpenLs2, gMsg.sNameLs2);
}

void pCommitLs2() {
  if (gMsg.files->Ls2Temp.Commit() != dos::kOk) pEndProgramFatal(gMsg.sNameLs2, FileOp::kRename);
}

}  // namespace

void pOpenLs2(std::string_view sName) {
  gMsg.sNameLs2 = std::string(sName);
  dos::File file;
  if (gMsg.files->Ls2Temp.Create(sName, &file) != dos::kOk)
    pEndProgramFatal(gMsg.sNameLs2, FileOp::kOpen);
  gMsg.files->Ls2.Attach(std::move(file));
  gMsg.lOpenLs2 = true;
}

void pOutLs2(std::string_view s) {
  if (!gMsg.lOpenLs2) return;
  gMsg.files->Ls2.Write(s);
  CheckWrite(gMsg.files->Ls2, gMsg.sNameLs2);
}

void pOutLs2Nl(std::string_view s) {
  if (!gMsg.lOpenLs2) return;
  gMsg.files->Ls2.WriteLine(s);
  CheckWrite(gMsg.files->Ls2, gMsg.sNameLs2);
}

void pCloseLs2() {
  pCloseLs2Only();
  pCommitLs2();
}

// ---- debug file --------------------------------------------------------------------

void pOutDebug(std::string_view s) {
  if (gMsg.sNameDebug.empty()) {
    zaklad::OutConNl(s);
    return;
  }
  if (!gMsg.lOpenDebug) {
    if (gMsg.files->Debug.Create(gMsg.sNameDebug) != dos::kOk)
      pEndProgramFatal(gMsg.sNameDebug, FileOp::kOpen);
    gMsg.lOpenDebug = true;
  }
  gMsg.files->Debug.WriteLine(s);
  CheckWrite(gMsg.files->Debug, gMsg.sNameDebug);
}

void pCloseDebug() {
  CloseWriter(gMsg.files->Debug, gMsg.lOpenDebug, gMsg.sNameDebug);
}

// ---- program end --------------------------------------------------------------------

namespace {

void RaiseErrorLevel() {
  if (gMsg.wCountError > 0) gMsg.bErrorLevel = 1;
}

// One step of the end sequence; a pEndProgram inside it abandons only that step.
template <typename F>
void EndStep(F&& step) {
  try {
    step();
  } catch (const ProgramEnd&) {
    RaiseErrorLevel();
  }
}

}  // namespace

int RunProgram(const EndSequence& end, const std::function<void()>& work) {
  try {
    try {
      work();
    } catch (const ProgramEnd&) {
    }
    RaiseErrorLevel();
    EndStep([&] {
      if (end.pCloseWorkFiles != nullptr) end.pCloseWorkFiles();
    });
    EndStep([] { EchoSegment0(""); });
    EndStep([&] {
      if (gMsg.lOpenLs2) {
        Totals totals;
        pOutLs2Nl(totals.sErrors);
        pOutLs2Nl(totals.sWarnings);
        if (end.pEndListing != nullptr) end.pEndListing();
        pCloseLs2Only();
      }
      if (end.pCommitWorkFiles != nullptr) end.pCommitWorkFiles();
      pCommitLs2();
    });
    EndStep([] { pCloseDebug(); });
    pHalt();
  } catch (const ProgramHalt& halt) {
    // A fatal end: the listing of the run before stays (a device keeps
    // what was written to it), the debug trace keeps what was written.
    gMsg.files->Ls2.Close();
    gMsg.files->Ls2Temp.Discard();
    gMsg.lOpenLs2 = false;
    gMsg.files->Debug.Flush();
    return halt.code;
  }
}

void pEndProgram(int /*code*/) {
  RaiseErrorLevel();
  throw ProgramEnd{};
}

void pEndProgramFatal(std::string_view sName, FileOp op) {
  zaklad::TakeIoResult();
  if (gMsg.lEchoBox) EchoCursorToEnd();
  zaklad::OutConNl(fText<Text::kFatalIo>(sName, fFileOp(op)));
  gMsg.bErrorLevel = 1;
  Count(gMsg.wCountError);
  pHalt();
}

void pEndProgramError(std::string_view text) {
  if (gMsg.lEchoBox) EchoCursorToEnd();
  gMsg.upOutErrorNl(text);
  if (gMsg.lEchoBox) {
    // Standard output is the screen while the box is on; the count's refresh
    // put the cursor back, and a hidden screen's copy for standard output
    // went with the error line.
    EchoCursorToEnd();
    dos::ScreenWriteLine(text);
  }
  pEndProgram();
}

void pHalt() {
  Totals totals;
  if (gMsg.lEchoBox) {
    // The box shows the counts; a hidden one passes them on.
    EchoCursorToEnd();
    EchoCopyToStdout(totals.sErrors, true);
    EchoCopyToStdout(totals.sWarnings, true);
  } else {
    zaklad::OutConNl(totals.sErrors);
    zaklad::OutConNl(totals.sWarnings);
  }
  throw ProgramHalt{gMsg.bErrorLevel};
}

void pCheckEsc() {
  if (!dos::KeyPressed()) return;
  std::uint8_t c = dos::ReadKey();
  if (c == 0) {
    dos::ReadKey();  // the scan code of an extended key
    return;
  }
  if (c != dos::kKeyEsc) return;
  if (gMsg.lEchoBox) EchoCursorToEnd();
  zaklad::OutConNl(fText<Text::kInterrupted>());
  // An interrupted run has not done its work, whatever it counted.
  gMsg.bErrorLevel = 1;
  pEndProgram();
}

namespace {

// The largest block allocate gives, up to n bytes.
std::size_t fMaxAvail(std::size_t n, void* (*allocate)(std::size_t)) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo + 1) / 2;
    void* p = allocate(mid);
    if (p != nullptr) {
      std::free(p);
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace

void pReportSmallHeap(std::size_t wanted, void* (*allocate)(std::size_t)) {
  auto liMaxAvail = static_cast<std::int32_t>(fMaxAvail(wanted, allocate));
  zaklad::OutConNl(fText<Text::kSmallHeap>());
  zaklad::OutConNl(fText<Text::kSmallHeapHex>(zaklad::ValToStr(liMaxAvail, 8)));
  zaklad::OutConNl(fText<Text::kSmallHeapDecimal>(zaklad::ValToStrD(liMaxAvail)));
}

}  // namespace control
