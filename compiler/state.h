// The run state of one KALORA compilation.
//
// Prefixes of the names used throughout the compiler:
//   p     procedure (returns nothing or a status):  pPrintData, pReportError
//         (the system's own names keep theirs where they return a value:
//         pOperandPrefix, pBuildMaskList, pLowerCase, pUpCase)
//   f     function whose result is the point:       fSplitLine, fDeniedInUnit
//   s     string, as string, b byte, w word, li 32-bit integer, l boolean,
//   c     character, ab byte array, Canel file variable
//   k     a constant of the code (kErrors, kStatements); MAX_ / DIFOLT_ limits
// Names without a prefix (LineNumber, RawLine, Op1, DualTarget, ...) are the
// system's own names of its state and keep them exactly.
//
// Everything a compilation knows lives in one instance, `g`, so that a test
// can reset it and compile many programs in one process. Handlers read and
// change it directly; the fields are grouped by the part of the compiler
// that owns them. How to write a handler: compiler/README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos_output.h"
#include "dos/dos_text.h"

namespace kalora {

struct Statement;

// Limits of the source language.
inline constexpr std::size_t MAX_LINE = 255;         // a source line is cut here
inline constexpr std::size_t MAX_FIELD = 40;         // an operand field is cut here
inline constexpr std::uint8_t MAX_ERRORS = 255;      // ErrorCount stops here
inline constexpr std::uint8_t MAX_EDGE_CELLS = 255;  // counters of a compilation or chain

// Fixed segment names of the output.
inline constexpr std::string_view kSegCode1 = "CODE1";
inline constexpr std::string_view kSegData1 = "DATA1";
inline constexpr std::string_view kSegDataRoz = "DATAROZ";
inline constexpr std::string_view kSegDataCom = "DATA_COM";
inline constexpr std::string_view kSegDataUsr = "DATA_USR";
inline constexpr std::string_view kSegDataPlc = "DATA_PLC";
inline constexpr std::string_view kSegCode5 = "CODE5";

// Names of the work files. The chain files, prefixed with TempDir, keep their
// names, since the units of a DUAL chain pass them on; the data collection
// file of one run is named from its stem with a unique suffix.
inline constexpr std::string_view kDataCollectName = "$$$$$$6.TMP";
inline constexpr std::string_view kUnitLinkName = "$$$$$$4.TMP";
inline constexpr std::string_view kUnitStateName = "$$$$$$L.TMP";
inline constexpr std::string_view kSharedDataName = "$$$$$$3.TMP";

// The command line, as read once at start-up.
struct CompileOptions {
  std::string SourceName;       // parameter 1, upper-cased; opened by exactly this name
  bool RamTarget = false;       // Dest "RAM"
  bool LibraryMode = false;     // Dest "LIB", or the LIB statement
  bool ProtocolQbus5 = false;   // Prot "QBUS5"
  bool DualTarget = false;      // CPU "DUAL": units, PROC_ statements, DUAL output forms
  std::string UnitText = "0";   // "00".."09" after normalisation; "00" without DUAL
  std::int16_t UnitNumber = 0;  // numeric value of UnitText
  std::string NextUnitText;     // UnitNumber + 1 in the same form; empty for unit 9
  bool LastUnit = false;        // UnitNumber = 9
  std::string TempDir = ".\\";  // prefix of the chain files, as written
  std::string AsmDir;           // output directory, as written; "" or "-" = beside the source
  bool WinDebug = false;        // Debug given and not exactly "I": ORVENA listing and trace forms
  std::string ToolDir;          // directory of the compiler itself, trailing separator
  std::string SegCode;          // "CODE3" for RAM, else "CODE4"
  std::string UnitCode;         // "CODE_UNIT" + UnitText
  std::string NextUnitCode;     // "CODE_UNIT" + NextUnitText
};

// The open files of a run. Held behind a pointer so the whole state can be
// reset by assignment; closing happens in the driver, never implicitly.
// Every output is written under a temporary name and renamed into place at
// the end of the run (dos/dos_output.h), so a failed or interrupted run
// leaves the outputs and the chain files as they were.
struct RunFiles {
  dos::TextReader Source;
  dos::TextWriter Asm;          // name.ASM, unmerged
  dos::TextWriter Listing;      // name.LS1
  dos::TextWriter DataCollect;  // $$$$$$6.TMP~...: declarations merged into DATAROZ at the end
  dos::TextWriter UnitLink;     // TempDir $$$$$$4.TMP, DUAL only
  dos::OutputFile AsmOut, ListingOut, DataCollectOut, UnitLinkOut;  // their temporaries
  dos::DirectoryLock ChainLock;  // TempDir, held by a DUAL unit for its run
};

// An LDR whose result went onto the PLC stack and is not yet taken back.
struct SavedResult {
  std::size_t Line = 0;    // physical source line of the LDR
  std::size_t Column = 0;  // its column
  bool Told = false;       // already named in a warning
};

// What the warnings (warnings.cc) keep of the run. Nothing here changes an
// output.
struct WarningState {
  bool Enabled = true;                        // KORVET_WARNINGS is not "0"
  std::string SourcePath;                     // the source as named on the command line
  std::span<const Statement> Statements;      // the table, for "did you mean"
  std::span<const Statement> DualStatements;  // searched too with DUAL
  std::size_t SourceLine = 0;                 // physical line of the file being read
  std::uint8_t DepthBefore = 0;               // StackDepth before the handler ran
  std::uint8_t ErrorsBefore = 0;              // ErrorCount before the handler ran
  std::string LastName;                       // the statement row just run
  std::string OpenSection;                    // section opened and not yet closed
  std::size_t OpenSectionLine = 0;            // where it was opened
  bool MechanismOpen = false;                 // MECH_BEGIN without MECH_END yet
  std::string MechanismName;                  // its name
  std::size_t MechanismLine = 0;              // its line
  std::string LastStepContext;                // what step statements work on, for the text
  bool DataSeen = false;                      // a DATA statement
  bool StartSeen = false;                     // a START or DATA_END statement
  std::vector<SavedResult> SavedBy;           // one entry per result on the PLC stack
  std::unordered_map<std::string, std::string> RecordOfBit;  // DFM bit name -> its record
};

struct CompileState {
  CompileOptions opt;

  // Output file names, built at start-up.
  std::string SourceDir;    // directory part of SourceName (with its separator)
  std::string SourceBase;   // file name of SourceName without extension
  std::string SourceExt;    // extension of SourceName with its dot, or empty
  std::string OutputDir;    // AsmDir when given, else SourceDir
  std::string AsmName;      // OutputDir + SourceBase + ".ASM"
  std::string ListingName;  // OutputDir + SourceBase + ".LS1"
  std::unique_ptr<RunFiles> files = std::make_unique<RunFiles>();
  std::string DosErrorFile;  // the file the last failed operation was on, for pReportDosError

  // Flags set by statements.
  bool Cpu386 = false;         // P386, or DUAL: 32-bit registers allowed
  bool Cpu486 = false;         // P386, CPU04, or DUAL: 80486 frame forms
  bool InterStack = false;     // INTERSTACK: PUSH AX / POP AX instead of the PLC stack
  bool StopSeen = false;       // STOP: the main loop ends after this line
  bool InDataSection = false;  // DATA: a label names the next declaration

  // Counters. LineNumber, RecordTypeNumber, DummyFieldNumber, EdgeCellNumber
  // and TimeBaseCellNumber travel between the units of a DUAL chain.
  std::int32_t LineNumber = 0;          // number of the current source line
  std::uint8_t ErrorCount = 0;          // errors reported, stops at MAX_ERRORS
  std::uint8_t ErrorCode = 0;           // code of the error being reported
  std::uint16_t RecordTypeNumber = 1;   // next RECORD type "??" n "R"
  std::uint16_t DummyFieldNumber = 1;   // next dummy field "???" n
  std::uint16_t AnonRecordNumber = 0;   // last record named "__?N" n
  std::uint8_t EdgeCellNumber = 0;      // last edge cell "??CU" n (wraps after 255)
  std::int16_t TimeBaseCellNumber = 0;  // last time-base cell "??DFTM" n

  // The current source line and its fields.
  std::string RawLine;             // the line as read (cut at MAX_LINE)
  std::string ListedLine;          // RawLine upper-cased outside quotes: what the listing shows
  std::string WorkLine;            // ListedLine blanked and trimmed, label removed
  std::string Label;               // a leading label with its colon, or empty
  std::string Mnemonic;            // first field after the label
  std::string Op1, Op2, Op3, Op4;  // operand fields, at most MAX_FIELD characters each
  std::string ExtraOperands;       // text after the fourth operand
  std::string Comment;             // from the first ';' on
  std::string PendingLabel;        // data section: the last label, without its colon
  bool LabelPending = false;       // PendingLabel waits for the next declaration

  // Line records and listing markers.
  bool MarkD = false;       // a trace or debug record was written for this line
  bool TraceOn = false;     // DEBUG ON: trace code in every line record
  bool LineInfoOn = false;  // DEBUG TURBO: ?debug records instead (never cleared)

  // The logic accumulator and its save stack.
  std::uint8_t LogicLoaded = 0;  // 0 = no result pending in AH; 7 after a load
  std::uint8_t StackDepth = 0;   // results saved by pPushLogic and not yet popped

  // Results of pSplitCommas.
  std::string Piece1, Piece2, Piece3, Piece4;

  // Frame state.
  std::uint8_t UnitDataState = 0;  // units: 0 before DATA, 1 after DATA, 2 after START
  std::string CodeSelector;        // selector the section prologues load

  // Section state.
  bool FastMissing = true;           // no PIS_FAST/MODULE_FAST yet
  bool ContMissing = true;           // no PIS_CONT/MODULE_CONT yet
  bool SfastMissing = true;          // no PIS_SFAST yet
  bool FarSeen = false;              // a far block was opened
  bool FarOpen = false;              // a far block is open now
  bool InitInUnit = false;           // a unit had MODULE_INIT
  bool ClearInUnit = false;          // a unit had MODULE_CLEAR
  std::uint8_t ConditionOpen = 255;  // 255 = the next DFCOND starts a group, 0 = building one

  // Step context of mechanisms and function blocks (assembler operands).
  std::string StepResumeCell;       // word holding the resume offset
  std::string StepExitLabel;        // label that leaves the step code for this cycle
  std::string StepLineBase;         // base of the line cell (the cell is base + "+3")
  std::uint8_t SequenceOffset = 0;  // next free byte of USER_SEKV; 0 = no sequence open

  // Instruction and hardware versions (VERINSTRU).
  bool FlVersion1 = false;
  bool Fl1Version1 = false;
  bool Fl0Version1 = false;
  bool WrVersion1 = false;
  bool AnalogSu04 = false;  // analog outputs through the SU04 board; true with DUAL

  // Label counters of the axis and position instructions (wrap after 255).
  std::uint8_t AxSpiLabelNumber = 0;       // last "??AX_SPI_.._" n
  std::uint8_t SpiFilterLabelNumber = 0;   // last "?SPI_FILTER_" n
  std::uint8_t RampLabelNumber = 0;        // last "RAMP1_"/"RAMP2_" n
  std::uint8_t PosModeLabelNumber = 0;     // last "?POS_MODE_E_" n
  std::uint8_t PosControlLabelNumber = 0;  // last "?POS_CONTROL_M_"/"_E_" n

  WarningState warn;  // warnings.cc
};

// The one instance of the run.
extern CompileState g;

// Back to the start values of a compilation (files of an earlier run are
// closed). Called at the start of every run.
void ResetCompileState();

}  // namespace kalora
