// The driver: command line, files, the per-line loop and the end of run.
//
// One run compiles one source. Start-up reads the parameters, names and
// opens every file; the loop reads, splits and dispatches each line and
// lists it; the end merges the collected declarations into the DATAROZ
// segment, or leaves the assembler file unmerged and ends with exit code 1.
// A DUAL chain runs units 0, 1, 2, ... one process each, handing counters on
// in the unit state file of the shared TempDir.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_dir.h"
#include "dos/dos_file.h"
#include "dos/dos_process.h"

namespace kalora {

CompileState g;

void ResetCompileState() {
  g = CompileState{};
}

namespace {

constexpr std::string_view kBanner = "Introductory compilation \"KALORA\"      Version 6.7";

constexpr std::string_view kHelp[] = {
    "Syntax:  KALORA Name Dest Prot CPU Unit Temp",
    "Name:    Jmeno zdrojoveho programu",
    "Dest:    RAM = umisteni v RAM, jinak v EPROM",
    "Prot:    typ protokolu (QBUS5)",
    "CPU:     typ procesoru (DUAL)",
    "Unit:    cislo jednotky (0,1,2,..)",
    "Temp:    pracovni adresar (C:\\PLC\\TEMP)",
    "ASM:     vystupni adresar (C:\\PLC\\)",
    "Debug:   ladici prostredi (W=ORVENA, I=PELIKAN)",
};

// Texts of pReportDosError for codes 1 to 6.
// clang-format off
constexpr std::string_view kDosErrorTexts[] = {
    "Soubor neexistuje",
    "Soubor nelze otevrit pro vstup",
    "Soubor nelze otevrit pro vystup",
    "Soubor nelze otevrit",
    "Ze souboru nelze cist",
    "Do souboru nelze zapisovat",
};
// clang-format on

constexpr int kExitOk = 0;
constexpr int kExitError = 1;

// The result of an operation on the file dosName; a failure names the file
// for the DOS error line.
int On(std::string_view dosName, int rc) {
  if (rc != dos::kOk) g.DosErrorFile = std::string(dosName);
  return rc;
}

// The unit number of a DUAL chain: 0..9 in decimal, as "3", "03" or "+3";
// -1 for anything else.
int ParseUnitNumber(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits[0] == '-' || ec != std::errc() ||
      end != digits.data() + digits.size() || value < 0 || value > 9) {
    return -1;
  }
  return value;
}

// Decimal in two columns, a leading blank becoming "0".
std::string UnitDigits(int number) {
  std::string s = std::to_string(number);
  if (s.size() < 2) s.insert(0, "0");
  return s;
}

// A directory named without its trailing separator ("out") gets one, so the
// files go into it instead of beside it ("outNAME.ASM"). A name that is no
// existing directory stays as written: it is a prefix.
std::string WithSeparator(const std::string& dir) {
  if (dir.empty() || dir == "-") return dir;
  char last = dir.back();
  if (last == '\\' || last == '/' || last == ':') return dir;
  return dos::DirectoryExists(dir) ? dir + "\\" : dir;
}

void ReadParameters(const std::vector<std::string>& params) {
  CompileOptions& o = g.opt;
  std::size_t count = params.size();
  if (count >= 9) return;  // all defaults
  if (count >= 1) o.SourceName = pUpCase(params[0]);
  if (count >= 2) {
    std::string dest = pUpCase(params[1]);
    o.RamTarget = dest == "RAM";
    o.LibraryMode = dest == "LIB";
  }
  if (count >= 3) o.ProtocolQbus5 = pUpCase(params[2]) == "QBUS5";
  if (count >= 4) o.DualTarget = pUpCase(params[3]) == "DUAL";
  if (count >= 5) o.UnitText = params[4];
  if (count >= 6) o.TempDir = WithSeparator(params[5]);
  if (count >= 7) o.AsmDir = WithSeparator(params[6]);
  if (count >= 8) o.WinDebug = params[7] != "I";
}

// False (the message written) when a DUAL unit number is not 0..9: a chain
// must not restart silently or name its labels after a wrong unit.
bool NormaliseUnit() {
  CompileOptions& o = g.opt;
  if (!o.DualTarget) o.UnitText = "0";
  int number = ParseUnitNumber(o.UnitText);
  if (number < 0) {
    dos::ConsoleWriteLine("");
    dos::ConsoleWriteLine("Chybne cislo jednotky: \"" + o.UnitText + "\" (povoleno 0..9)");
    return false;
  }
  o.UnitNumber = static_cast<std::int16_t>(number);
  o.UnitText = UnitDigits(o.UnitNumber);
  if (o.UnitNumber == 9) {
    o.LastUnit = true;
  } else {
    o.NextUnitText = UnitDigits(static_cast<std::int16_t>(o.UnitNumber + 1));
  }
  o.SegCode = o.RamTarget ? "CODE3" : "CODE4";
  o.UnitCode = "CODE_UNIT" + o.UnitText;
  o.NextUnitCode = "CODE_UNIT" + o.NextUnitText;
  return true;
}

// Directory (with its separator), name and extension of SourceName. Both
// separators count, so host paths work as well as DOS ones.
void NameOutputs() {
  const std::string& src = g.opt.SourceName;
  std::size_t slash = src.find_last_of("\\/:");
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  g.SourceDir = src.substr(0, nameStart);
  std::string file = src.substr(nameStart);
  std::size_t dot = file.rfind('.');
  g.SourceBase = file.substr(0, dot);
  g.SourceExt = dot == std::string::npos ? "" : file.substr(dot);
  const std::string& asmDir = g.opt.AsmDir;
  g.OutputDir = !asmDir.empty() && asmDir != "-" ? asmDir : g.SourceDir;
  g.AsmName = g.OutputDir + g.SourceBase + ".ASM";
  g.ListingName = g.OutputDir + g.SourceBase + ".LS1";
}

std::string UnitStateName() {
  return g.opt.TempDir + std::string(kUnitStateName);
}
std::string UnitLinkName() {
  return g.opt.TempDir + std::string(kUnitLinkName);
}
std::string SharedDataName() {
  return g.opt.TempDir + std::string(kSharedDataName);
}

// The five counters handed on from the previous unit; 0 or an I/O result.
// The file stays: a unit that fails can be run again on it.
int ReadUnitState() {
  dos::TextReader in;
  if (int rc = in.Open(UnitStateName())) return rc;
  // Each counter within the range of its field, else the file is malformed.
  constexpr std::int64_t kRange[5][2] = {
      {0, INT32_MAX}, {0, UINT16_MAX}, {0, UINT16_MAX}, {0, UINT8_MAX}, {INT16_MIN, INT16_MAX}};
  std::int64_t values[5];
  std::string line;
  for (int i = 0; i < 5; ++i) {
    std::int64_t& v = values[i];
    if (!in.ReadLine(&line, MAX_LINE)) {
      int rc = in.Result() != dos::kOk ? in.Result() : dos::kDiskReadError;
      in.Close();
      return rc;
    }
    std::string_view text = line;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < kRange[i][0] ||
        v > kRange[i][1]) {
      in.Close();
      return dos::kInvalidNumericFormat;
    }
  }
  in.Close();
  g.LineNumber = static_cast<std::int32_t>(values[0]);
  g.RecordTypeNumber = static_cast<std::uint16_t>(values[1]);
  g.DummyFieldNumber = static_cast<std::uint16_t>(values[2]);
  g.EdgeCellNumber = static_cast<std::uint8_t>(values[3]);
  g.TimeBaseCellNumber = static_cast<std::int16_t>(values[4]);
  return dos::kOk;
}

// The unit state for the next unit, into its temporary.
int WriteUnitState(dos::OutputFile& out) {
  dos::File file;
  if (int rc = out.Create(UnitStateName(), &file)) return rc;
  dos::TextWriter w;
  w.Attach(std::move(file));
  w.WriteLine(std::to_string(g.LineNumber));
  w.WriteLine(std::to_string(g.RecordTypeNumber));
  w.WriteLine(std::to_string(g.DummyFieldNumber));
  w.WriteLine(std::to_string(g.EdgeCellNumber));
  w.WriteLine(std::to_string(g.TimeBaseCellNumber));
  return w.Close();
}

// A writer on the temporary of an output (made empty, or holding the output
// as it is when appending).
int CreateOutput(dos::OutputFile& out, dos::TextWriter& w, std::string_view dosName,
                 bool append = false) {
  dos::File file;
  int rc = append ? out.CreateAppend(dosName, &file) : out.Create(dosName, &file);
  if (rc == dos::kOk) w.Attach(std::move(file));
  return rc;
}

// A reader on what a temporary holds so far.
int ReopenTemporary(const dos::OutputFile& out, dos::TextReader& r) {
  dos::File file;
  if (int rc = file.OpenHost(out.TempPath(), dos::OpenMode::kRead)) return rc;
  r.Attach(std::move(file));
  return dos::kOk;
}

// The merge's rule, line by line: the first line holding "DATAROZ SEGMENT"
// opens the segment, the next "DATAROZ ENDS" after it ends it. Only the end
// of a segment that was opened: without one the collected declarations
// would land outside any segment.
DataPlace NextDataPlace(DataPlace at, std::string_view line) {
  if (at == DataPlace::kOpened) at = DataPlace::kInside;
  if (at == DataPlace::kBefore && line.find("DATAROZ SEGMENT") != std::string_view::npos) {
    at = DataPlace::kOpened;
  }
  if (at != DataPlace::kBefore && line == "DATAROZ ENDS") return DataPlace::kEnd;
  return at;
}

// Reads the assembler file up to the line that ends the DATAROZ segment and
// hands every line before it to take, with whether it stands inside the
// segment; false when no opened segment ends.
template <class Take>
bool ReadToDataEnd(dos::TextReader& asmIn, Take&& take) {
  DataPlace at = DataPlace::kBefore;
  std::string line;
  while (asmIn.ReadLine(&line)) {
    at = NextDataPlace(at, line);
    if (at == DataPlace::kEnd) return true;
    take(line, at == DataPlace::kInside);
  }
  return false;
}

// The DATA frame writes its segment near the top and START ends it, so the
// lines inside stand in the first part of the file: held in memory up to
// this much, they can be taken out before anything after them is written.
constexpr std::size_t kDataWatchLimit = 1 << 20;

// After each source line while Asm is held (DUAL): the complete lines written
// so far go through the merge's rule; where the segment ends, the lines
// inside it are taken out and the file goes on as the merged one. A segment
// that outgrows the hold is merged at the end as in any other run.
void WatchDataSegment() {
  RunFiles& f = *g.files;
  std::string_view text = f.Asm.HeldText();
  for (std::size_t lf; (lf = text.find('\n', f.DataWatchAt)) != std::string_view::npos;) {
    std::size_t start = f.DataWatchAt;
    f.DataWatchAt = lf + 1;
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f.DataWatch = NextDataPlace(f.DataWatch, line);
    if (f.DataWatch == DataPlace::kOpened) f.DataInnerFrom = lf + 1;
    if (f.DataWatch == DataPlace::kEnd) {
      f.DataInner.assign(text.substr(f.DataInnerFrom, start - f.DataInnerFrom));
      f.Asm.EraseHeld(f.DataInnerFrom, start);
      f.DataCutAt = f.DataInnerFrom;
      f.DataCut = true;
      f.Asm.Release();
      return;
    }
  }
}

// The assembler file as the run wrote it, into out's temporary, from Asm
// written as merged: without the empty line it begins with, and with the
// lines inside DATAROZ back where they were taken out.
int WriteUnmerged(dos::OutputFile& out) {
  RunFiles& f = *g.files;
  dos::File in;
  if (int rc = in.OpenHost(f.AsmOut.TempPath(), dos::OpenMode::kRead)) return rc;
  dos::TextWriter w;
  if (int rc = CreateOutput(out, w, g.AsmName)) return rc;
  std::string buf(64 * 1024, '\0');
  std::size_t at = 0;  // offset in Asm
  bool inserted = !f.DataCut;
  for (;;) {
    if (!inserted && at == f.DataCutAt) {
      w.Write(f.DataInner);
      inserted = true;
    }
    std::size_t want = buf.size();
    if (!inserted) want = std::min(want, f.DataCutAt - at);
    std::size_t got = 0;
    if (int rc = in.Read(buf.data(), want, &got)) return rc;
    if (got == 0) break;
    std::string_view chunk(buf.data(), got);
    const std::size_t lead = dos::kCrLf.size();
    if (at < lead) chunk.remove_prefix(std::min(lead - at, got));
    w.Write(chunk);
    at += got;
  }
  return w.Close();
}

// Copies the collected declarations into the DATAROZ segment of the
// assembler file, or with a shared data file (DUAL) into that, with the
// lines that stood inside the segment; false after the structure error.
// asIs: every line of asmIn ends in CR LF, so its bytes need no change.
bool pMergeDataSection(dos::TextReader& asmIn, bool asIs, dos::TextReader& dataIn,
                       dos::TextWriter& merge, dos::TextWriter* shared) {
  merge.WriteLine("");
  bool ended = ReadToDataEnd(asmIn, [&](const std::string& line, bool inside) {
    (shared != nullptr && inside ? *shared : merge).WriteLine(line);
  });
  if (!ended) return false;
  dataIn.CopyLinesTo(shared != nullptr ? *shared : merge);
  merge.WriteLine("DATAROZ ENDS");
  // The code after the data segment is most of the file.
  if (asIs) {
    asmIn.CopyBytesTo(merge);
  } else {
    asmIn.CopyLinesTo(merge);
  }
  return true;
}

// Another DUAL chain works in TempDir now: its files must not be mixed.
constexpr int kChainBusy = -1;

// Start-up steps 6 to 9: the unit state, the source and the outputs.
int OpenFiles() {
  RunFiles& f = *g.files;
  if (g.opt.DualTarget && !f.ChainLock.TryLockDirectoryOf(UnitLinkName())) return kChainBusy;
  if (g.opt.UnitNumber != 0) {
    if (int rc = On(UnitStateName(), ReadUnitState())) return rc;
  }
  if (int rc = On(g.opt.SourceName, f.Source.Open(g.opt.SourceName))) return rc;
  // Creating an output over the source would destroy it before it is read.
  for (const std::string& output : {g.AsmName, g.ListingName}) {
    if (dos::SameFile(g.opt.SourceName, output)) return On(output, dos::kAccessDenied);
  }
  if (int rc = On(g.AsmName, CreateOutput(f.AsmOut, f.Asm, g.AsmName))) return rc;
  // A device is written as it is: it cannot be read back to be merged.
  if (g.opt.DualTarget && f.AsmOut.TempPath() != f.AsmOut.FinalPath()) {
    f.AsmAsMerged = true;
    f.Asm.WriteLine("");
    f.Asm.Hold(kDataWatchLimit);
    f.DataWatchAt = f.Asm.HeldText().size();
  }
  if (int rc = On(g.ListingName, CreateOutput(f.ListingOut, f.Listing, g.ListingName))) return rc;
  {
    dos::File file;
    if (int rc = On(kDataCollectName, f.DataCollectOut.CreateScratch(kDataCollectName, &file)))
      return rc;
    f.DataCollect.Attach(std::move(file));
  }
  if (g.opt.DualTarget) {
    int rc = CreateOutput(f.UnitLinkOut, f.UnitLink, UnitLinkName(), g.opt.UnitNumber != 0);
    if (On(UnitLinkName(), rc)) return rc;
  }
  return dos::kOk;
}

void WriteRunReport() {
  dos::ConsoleWriteLine(kBanner);
  dos::ConsoleWriteLine("");
  dos::ConsoleWriteLine("Input file:        " + g.SourceBase + g.SourceExt);
  dos::ConsoleWriteLine("Output file:       " + g.SourceBase + ".ASM");
  dos::ConsoleWriteLine("Check listing:     " + g.SourceBase + ".LS1");
  dos::ConsoleWriteLine(std::string("Location:          ") + (g.opt.RamTarget ? "RAM" : "EPROM"));
}

void MainLoop(const StatementIndex& statements, const StatementIndex& dualStatements) {
  RunFiles& f = *g.files;
  Operands operands;
  while (!g.StopSeen && !f.Source.Eof()) {
    g.MarkD = false;
    if (!ReadSourceLine()) break;
    pPrepareLine();
    Emitter out(f.Asm);
    if (!g.Label.empty()) {
      pRemoveLabel();
      if (g.InDataSection) {
        g.PendingLabel.assign(g.Label, 0, g.Label.size() - 1);
        g.LabelPending = true;
      } else {
        out.Line(g.Label);
      }
    }
    std::string_view marker = kMarkC;
    const Statement* s = nullptr;
    if (!g.Mnemonic.empty()) {
      s = statements.Find(g.Mnemonic);
      if (s == nullptr && g.opt.DualTarget) s = dualStatements.Find(g.Mnemonic);
    }
    if (g.Mnemonic.empty()) {
      pWarnNoStatement();
    } else {
      pWarnBeforeStatement(s);
    }
    if (s != nullptr && s->handler != nullptr) {
      pRouteOperands(*s, operands);
      s->handler(operands, out);
      pWarnAfterStatement();
      marker = g.MarkD ? kMarkD : kMarkNone;
    } else {
      // No mnemonic (comments, labels) or not a statement: assembler text.
      out.Line(g.WorkLine);
    }
    WriteListingLine(marker);
    if (f.Asm.IsHeld()) WatchDataSegment();
    if (!g.opt.DualTarget && g.LineNumber > 9999) g.LineNumber = 0;
  }
}

// The flag and pointer lines a unit leaves in the unit link file.
void WriteUnitLinkBlocks() {
  const std::string& nn = g.opt.UnitText;
  auto block = [&](const char* flag, const char* pointer, bool had) {
    std::string text = std::string(flag) + nn + " DB ";
    if (had) {
      text += "0FFh\r\n";
    } else {
      text += "0\r\n";
      text += std::string(pointer) + nn + " DD 0\r\n";
    }
    pPrintLink(text);
  };
  block("FL_INIT_UNIT", "POINT_PROCINIT_", g.InitInUnit);
  block("FL_CLEAR_UNIT", "POINT_PROCCLEAR_", g.ClearInUnit);
}

void WriteCompiledFor() {
  if (!g.Cpu386 && !g.Cpu486) {
    dos::ConsoleWriteLine("Compiled for:      CPU02 (processor 8088)");
  } else if (g.opt.DualTarget) {
    dos::ConsoleWriteLine("Compiled for:      DUAL (2 processors PENTIUM)");
  } else {
    dos::ConsoleWriteLine("Compiled for:      CPU04 (processor 80486)");
  }
  dos::ConsoleWriteLine("Error:             " + std::to_string(g.ErrorCount));
}

// Closes the files of the loop; the first failure to write or read any of
// them, or 0.
int CloseRunFiles() {
  RunFiles& f = *g.files;
  int failure = On(g.opt.SourceName, f.Source.Result());
  if (f.Source.IsOpen()) f.Source.Close();
  const std::pair<dos::TextWriter*, std::string> writers[] = {
      {&f.Asm, g.AsmName},
      {&f.Listing, g.ListingName},
      {&f.DataCollect, std::string(kDataCollectName)},
      {&f.UnitLink, UnitLinkName()}};
  for (const auto& [w, name] : writers) {
    if (!w->IsOpen()) continue;
    int rc = w->Close();
    if (failure == dos::kOk) failure = On(name, rc);
  }
  return failure;
}

// Drops every temporary of the run: the outputs and the chain files stay as
// they were before it.
void DiscardOutputs() {
  RunFiles& f = *g.files;
  for (dos::OutputFile* o : {&f.AsmOut, &f.ListingOut, &f.DataCollectOut, &f.UnitLinkOut})
    o->Discard();
}

// After errors the assembler file is kept as written (unmerged), with the
// listing; the chain files stay as they were, so the unit can be run again.
int KeepUnmerged() {
  RunFiles& f = *g.files;
  dos::OutputFile unmerged;
  int rc = f.AsmAsMerged ? On(g.AsmName, WriteUnmerged(unmerged)) : dos::kOk;
  dos::SignalHold hold;
  if (rc == dos::kOk) rc = On(g.AsmName, (f.AsmAsMerged ? unmerged : f.AsmOut).Commit());
  if (rc == dos::kOk) rc = On(g.ListingName, f.ListingOut.Commit());
  DiscardOutputs();
  if (rc != dos::kOk) pReportDosError(rc);
  return kExitError;
}

int FailEnd(int code) {
  pReportDosError(code);
  DiscardOutputs();
  return kExitError;
}

int EndOfRun() {
  RunFiles& f = *g.files;
  if (g.opt.UnitNumber != 0) {
    f.Asm.WriteLine("END");
    WriteUnitLinkBlocks();
  }
  WriteCompiledFor();
  if (int ioFailure = CloseRunFiles()) return FailEnd(ioFailure);
  if (g.ErrorCount > 0) return KeepUnmerged();

  dos::OutputFile stateOut, mergeOut, sharedOut;
  if (g.opt.DualTarget) {
    if (int rc = On(UnitStateName(), WriteUnitState(stateOut))) return FailEnd(rc);
  }
  dos::TextReader dataIn, asmIn;
  dos::TextWriter merge, shared;
  if (int rc = On(kDataCollectName, ReopenTemporary(f.DataCollectOut, dataIn))) return FailEnd(rc);
  // Asm written as merged, with every line as the merge writes it, is the
  // merged file; otherwise the merge reads the file as the run wrote it.
  const bool inPlace =
      f.AsmAsMerged && f.DataCut && f.Asm.EndsLinesInCrLf() && dos::EndsLinesInCrLf(f.DataInner);
  dos::OutputFile unmerged;
  if (!inPlace) {
    if (f.DataCut) {
      if (int rc = On(g.AsmName, WriteUnmerged(unmerged))) return FailEnd(rc);
    }
    const dos::OutputFile& written = f.DataCut ? unmerged : f.AsmOut;
    if (int rc = On(g.AsmName, ReopenTemporary(written, asmIn))) return FailEnd(rc);
    std::string lead;
    if (f.AsmAsMerged && !f.DataCut) asmIn.ReadLine(&lead);
    if (int rc = On(g.AsmName, CreateOutput(mergeOut, merge, g.AsmName))) return FailEnd(rc);
  }
  if (g.opt.DualTarget) {
    int rc = CreateOutput(sharedOut, shared, SharedDataName(), g.opt.UnitNumber != 0);
    if (On(SharedDataName(), rc)) return FailEnd(rc);
  }

  bool merged = true;
  if (inPlace) {
    shared.Write(f.DataInner);
    dataIn.CopyLinesTo(shared);
  } else {
    // A file rebuilt from its parts is not vouched for: merged line by line.
    const bool asIs = !f.DataCut && f.Asm.EndsLinesInCrLf();
    merged = pMergeDataSection(asmIn, asIs, dataIn, merge, g.opt.DualTarget ? &shared : nullptr);
  }
  int sharedRc = shared.IsOpen() ? shared.Close() : dos::kOk;
  int mergeRc = merge.IsOpen() ? merge.Close() : dos::kOk;
  int readRc = asmIn.Result() != dos::kOk ? asmIn.Result() : dataIn.Result();
  asmIn.Close();
  dataIn.Close();
  if (!merged && readRc == dos::kOk) {
    // No assembler file is left; the listing shows what was read.
    int rc = On(g.ListingName, f.ListingOut.Commit());
    DiscardOutputs();
    dos::DeleteFile(g.AsmName);
    if (rc != dos::kOk) pReportDosError(rc);
    dos::ConsoleWriteLine("**Error** " + g.opt.SourceName + "(0000) 10" +
                          std::string(kStructureErrorText));
    return kExitError;
  }
  On(asmIn.Result() != dos::kOk ? g.AsmName : std::string(kDataCollectName), readRc);
  int failure = readRc != dos::kOk                   ? readRc
                : On(g.AsmName, mergeRc) != dos::kOk ? mergeRc
                                                     : On(SharedDataName(), sharedRc);
  // The assembler file stays as written; the half-made merge goes.
  if (failure != dos::kOk) {
    pReportDosError(failure);
    return KeepUnmerged();
  }
  // All or nothing: a signal now waits until every file is in place. The
  // unit state comes last: it tells the next unit that this one is done.
  dos::SignalHold hold;
  const std::pair<dos::OutputFile*, std::string> outputs[] = {
      {&sharedOut, SharedDataName()},
      {&f.UnitLinkOut, UnitLinkName()},
      {inPlace ? &f.AsmOut : &mergeOut, g.AsmName},
      {&f.ListingOut, g.ListingName},
      {&stateOut, UnitStateName()}};
  for (const auto& [o, name] : outputs) {
    if (int rc = On(name, o->Commit())) return FailEnd(rc);
  }
  DiscardOutputs();
  return kExitOk;
}

int Compile(const std::vector<std::string>& params, std::span<const Statement> statements,
            std::span<const Statement> dualStatements) {
  ResetCompileState();
  g.opt.ToolDir = dos::ProgramDir();
  // -h, --help and /? cannot be source names: they ask for the help too.
  if (params.empty() || params[0] == "-h" || params[0] == "--help" || params[0] == "/?") {
    dos::ConsoleWriteLine(kBanner);
    dos::ConsoleWriteLine("");
    for (std::string_view line : kHelp) dos::ConsoleWriteLine(line);
    return kExitOk;
  }
  ReadParameters(params);
  if (!NormaliseUnit()) return kExitError;
  NameOutputs();
  if (int rc = OpenFiles()) {
    if (rc == kChainBusy) {
      dos::ConsoleWriteLine("");
      dos::ConsoleWriteLine("Pracovni adresar " + g.opt.TempDir +
                            " prave pouziva jiny preklad retezce DUAL");
    } else {
      pReportDosError(rc);
    }
    CloseRunFiles();
    DiscardOutputs();
    return kExitError;
  }
  WriteRunReport();
  g.StackDepth = 0;
  g.LogicLoaded = 0;
  g.TraceOn = false;
  g.LineInfoOn = false;
  if (g.opt.DualTarget) {
    g.Cpu386 = true;
    g.Cpu486 = true;
    g.AnalogSu04 = true;
  }
  if (g.opt.WinDebug && g.opt.UnitText == "00") pWriteListingHead();

  StatementIndex index(statements);
  StatementIndex dualIndex(dualStatements);
  pWarnStart(params, statements, dualStatements);
  MainLoop(index, dualIndex);
  pWarnAtEnd();
  return EndOfRun();
}

}  // namespace

void pReportDosError(int code) {
  code &= 0xFF;
  std::string text = "Chyba MS Dos: " + std::to_string(code) + " - ";
  if (code >= 1 && code <= 6) text += kDosErrorTexts[code - 1];
  // The file the error is about, so the engineer knows which one to look at.
  if (!g.DosErrorFile.empty()) {
    if (code >= 1 && code <= 6) text += ": ";
    text += g.DosErrorFile;
  }
  dos::ConsoleWriteLine("");
  dos::ConsoleWriteLine(text);
}

int KaloraRun(const std::vector<std::string>& params) {
  return Compile(params, kStatements, kDualStatements);
}

int KaloraRun(const std::vector<std::string>& params, std::span<const Statement> statements,
              std::span<const Statement> dualStatements) {
  return Compile(params, statements, dualStatements);
}

int KaloraMain(int argc, char** argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  return KaloraRun(params);
}

}  // namespace kalora
