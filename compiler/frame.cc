// The frame of the assembler file: what DATA, START/DATA_END and STOP write
// around the program, and the unit forms that chain the compilations of a
// DUAL project.
//
// Unit 0 is the program the controller calls: its header declares the
// segments, names the run-time include files and lays out the predefined
// interface cells; its code start opens the code segment with the entry
// table of eleven jumps; its end supplies the closing procedure PIS_ZAVER_
// and the default procedures of missing tasks. Units 1..9 are links of a
// chain: each main procedure ends with a far jump to the next unit's, unit 9
// returns, and unit 0 enters the chain at unit 03.
#include <array>
#include <string>
#include <string_view>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// Which variants declare a predefined cell.
enum class Only : std::uint8_t { kAlways, kCpu486, kDual };

enum class Decl : std::uint8_t {
  kRecord,  // a record byte of eight named bits (the DFM expansion)
  kByte,    // name DB ?, _?name = 1
  kWord,    // name DW ?, _?name = 2
  kLine,    // the text as it stands
};

struct Predefined {
  Decl decl;
  const char* name;                 // record or variable name, or the line
  std::array<const char*, 8> bits;  // record bits, bit 0 first; "-" = dummy field
  Only only;
};

constexpr Predefined R(const char* label, std::array<const char*, 8> bits,
                       Only only = Only::kAlways) {
  return {Decl::kRecord, label, bits, only};
}
constexpr Predefined B(const char* name, Only only = Only::kAlways) {
  return {Decl::kByte, name, {}, only};
}
constexpr Predefined W(const char* name, Only only = Only::kAlways) {
  return {Decl::kWord, name, {}, only};
}
constexpr Predefined L(const char* line, Only only = Only::kAlways) {
  return {Decl::kLine, line, {}, only};
}

constexpr Only k486 = Only::kCpu486;

// ORDER PREDEFINED: the controller's interface cells, in the order of the
// data segment; the records consume RecordTypeNumber and DummyFieldNumber in
// this order, so the user's records continue after them. The numbers are the
// groups of the system's own list.
// clang-format off
constexpr Predefined kPredefined[] = {
    /* 1 */ R("BZH00", {"PO_POL", "PO_F", "BLOK_STR", "ACK_AUTMAN", "AUTMAN_REQ", "PIS_RDY", "TOC_ENABLE", "ST_RDY"}),
    /* 2 */ R("BZH01", {"INPOS", "BUFINRDY", "VAZBA", "PO_STOP", "PRODLEVA", "FEED_OVR", "EXTPAN", "ZAV_FCE"}),
    /* 3 */ R("BZH02", {"KRX", "KRY", "KRZ", "KR4", "KR5", "KR6", "-", "-"}),
    /* 4 */ R("BZH03", {"KHX0", "KHY0", "KHZ0", "KH40", "KH50", "KH60", "-", "-"}),
    /* 5 */ R("BZH04", {"KHX1", "KHY1", "KHZ1", "KH41", "KH51", "KH61", "-", "-"}),
    /* 6 */ R("BZH05", {"ZPX0", "ZPY0", "ZPZ0", "ZP40", "ZP50", "ZP60", "-", "-"}),
    /* 7 */ R("BZH06", {"ZPX1", "ZPY1", "ZPZ1", "ZP41", "ZP51", "ZP61", "-", "-"}),
    /* 8 */ R("BZH07", {"MAN_REQ", "USER_REQ", "CLR_REF", "INDIK", "PSEU_REQ", "STOPPI", "STARTPI", "-"}),
    /* 9 */ R("BZH08", {"MPX", "MPY", "MPZ", "MP4", "MP5", "MP6", "-", "-"}),
    /* 10 */ R("BZH09", {"POTX", "POTY", "POTZ", "POT4", "POT5", "POT6", "POT_MIK", "-"}),
    /* 11 */ R("BZH10", {"POT_SGNX", "POT_SGNY", "POT_SGNZ", "POT_SGN4", "POT_SGN5", "POT_SGN6", "-", "-"}),
    /* 12 */ B("BZH11"), B("BZH12"), B("BZH13"),
    /* 13 */ R("BZH14", {"ZPRX", "ZPRY", "ZPRZ", "ZPR4", "ZPR5", "ZPR6", "-", "-"}),
    /* 14 */ R("BZH15", {"JOGX", "JOGY", "JOGZ", "JOG4", "JOG5", "JOG6", "-", "-"}),
    /* 15 */ R("BZH16", {"JOGMX", "JOGMY", "JOGMZ", "JOGM4", "JOGM5", "JOGM6", "-", "-"}),
    /* 16 */ B("BZH17"), B("BZH18"), B("BZH19"), B("BZH20"), B("BZH21"),
    /* 17 */ B("BZH22", k486), B("BZH23", k486), B("BZH24", k486), B("BZH25", k486),
    /* 18 */ R("PB00", {"VLEC", "CAPI", "REFPI", "RUPI", "AUTPI", "DGNPI", "NDPI", "-"}),
    /* 19 */ R("PB01", {"PLYNMPI", "SPIRAL", "KOPIR2", "KOPIR1", "G33PI", "G00PI", "VCHODU", "POTENC"}),
    /* 20 */ R("PB02", {"END_BLOK", "G0P10PI", "G0TLPI", "STOPC", "STARTC", "PO_POH", "REST", "STOPTL"}),
    /* 21 */ B("PB03"), B("PB04"), B("PB05"), B("PB06"), B("PB07"), B("PB08"), B("PB09"),
             B("PB10"), B("PB11"), B("PB12"), B("PB13"), B("PB14"), B("PB15"), B("PB16"),
    /* 22 */ R("PB17", {"M51PI", "M50PI", "M08PI", "M07PI", "M19PI", "M04PI", "M03PI", "M02PID"}),
    /* 23 */ R("PB18", {"M60PI", "M06PID", "M11PID", "M10PID", "M41PI", "M42PI", "M43PI", "M44PI"}),
    /* 24 */ R("PB19", {"ZMSSPI", "ZMSTPI", "ZMSOPI", "ZMSHPI", "ZMSPPI", "ZMSMPI", "-", "-"}),
    /* 25 */ R("PB20", {"PO_OSX", "PO_OSY", "PO_OSZ", "PO_OS4", "PO_OS5", "PO_OS6", "-", "-"}),
    /* 26 */ R("PB21", {"PSEU_X", "PSEU_Y", "PSEU_Z", "PSEU_4", "PSEU_5", "PSEU_6", "-", "-"}),
    /* 27 */ R("PB22", {"ZMM1PI", "ZMM2PI", "ZMM3PI", "ZMM4PI", "ZMM5PI", "ZMM6PI", "ZMM7PI", "ZMM8PI"}),
    /* 28 */ R("PB23", {"ZMM9PI", "ZMM10PI", "ZMM11PI", "ZMM12PI", "ZMM13PI", "ZMM14PI", "-", "-"}),
    /* 29 */ B("PB24"), B("PB25"),
    /* 30 */ R("PB26", {"M00_PID", "M01_PID", "M02_PID", "M30_PID", "M49PI", "-", "-", "-"}),
    /* 31 */ B("PB27", k486), B("PB28", k486), B("PB29", k486), B("PB30", k486),
             L("??KONPI DB ?", k486),
    /* 32 */ R("BZH08PI", {"MPXPI", "MPYPI", "MPZPI", "MP4PI", "MP5PI", "MP6PI", "-", "-"}),
    /* 33 */ R("PB20PI", {"PO_OSXPI", "PO_OSYPI", "PO_OSZPI", "PO_OS4PI", "PO_OS5PI", "PO_OS6PI", "-", "-"}),
    /* 34 */ R("PB20PIS", {"SM_POXPI", "SM_POYPI", "SM_POZPI", "SM_PO4PI", "SM_PO5PI", "SM_PO6PI", "-", "-"}),
    /* 35 */ B("MATTL"), L("USER_SEKV DB 20 DUP (?)"), L("_?USER_SEKV = 1"), W("AKTUAL_LINE"),
    /* 36 */ R("VAZBAPI", {"VAZBA_X", "VAZBA_Y", "VAZBA_Z", "VAZBA_4", "VAZBA_5", "VAZBA_6", "-", "-"}),
    /* 37 */ R("POLOHV", {"POLOHV_X", "POLOHV_Y", "POLOHV_Z", "POLOHV_4", "POLOHV_5", "POLOHV_6", "-", "-"}),
    /* 38 */ R("INDIKPI", {"INDIK_X", "INDIK_Y", "INDIK_Z", "INDIK_4", "INDIK_5", "INDIK_6", "-", "-"}),
    /* 39 */ R("BZH08MAN", {"MPXMAN", "MPYMAN", "MPZMAN", "MP4MAN", "MP5MAN", "MP6MAN", "-", "EN_AUTMAN"}, k486),
    /* 40 */ R("CONT_AUTMAN", {"AM_X0", "AM_Y0", "AM_Z0", "AM_40", "AM_50", "AM_60", "AUTMAN_CONT_G00", "AUTMAN_CONT_SELECT"}, k486),
    /* 41 */ R("CONT_AUTMAN2", {"AM_X1", "AM_Y1", "AM_Z1", "AM_41", "AM_51", "AM_61", "AUTMAN_CONT_NC", "AUTMAN_CONT_TOC"}, k486),
    /* 42 */ R("EXT_CONT_AUTMAN", {"EXM_X0", "EXM_Y0", "EXM_Z0", "EXM_40", "EXM_50", "EXM_60", "REQ_EXT_G00_AUTMAN", "REQ_EXT_SELECT_AUTMAN"}, k486),
    /* 43 */ R("EXT_CONT_AUTMAN2", {"EXM_X1", "EXM_Y1", "EXM_Z1", "EXM_41", "EXM_51", "EXM_61", "-", "-"}, k486),
    /* 44 */ R("EXT_CONT_AUTMAN3", {"REQ_EXT_CONT_AUTMAN", "REQ_EXT_FEED_AUTMAN", "G95_AUTMAN", "INPOS_STOP", "-", "-", "-", "-"}, k486),
    /* 45 */ W("EXT_FEED_AUTMAN", k486),
    /* 46 */ B("PB00_N"),
    /* 47 */ W("PISPOK"), W("PISPOK_MIN"), B("STATUS_PIS"), L("HALT_STATUS DB ?"),
    /* 48 */ B("?TIM01"), B("?TIM1"), W("?TIM10"), W("?TIM100"),
    /* 49 */ W("NAVRAT_VSTUP"), W("NAVRAT_PRIPRAVNE_FUNKCE"), W("NAVRAT_ZAVERECNE_FUNKCE"),
             W("NAVRAT_PROVOZ_VYSTUP"),
    /* 50 */ L("???PRIPR_LINE DW ?"), L(" DW ?", Only::kDual), L("???ZAVER_LINE DW ?"),
             L(" DW ?", Only::kDual), L("__?CLEAR_DATAROZ DW ?"),
};
// clang-format on

bool Declared(Only only) {
  switch (only) {
    case Only::kAlways:
      return true;
    case Only::kCpu486:
      return g.Cpu486;
    case Only::kDual:
      return g.opt.DualTarget;
  }
  return false;
}

void WritePredefined() {
  for (const Predefined& p : kPredefined) {
    if (!Declared(p.only)) continue;
    std::string name = p.name;
    switch (p.decl) {
      case Decl::kRecord: {
        std::array<std::string, 8> bits;
        for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = p.bits[i];
        Emitter out(g.files->Asm);
        pWriteRecord(out, name, bits);
        break;
      }
      case Decl::kByte:
        pPrintLine(name + " DB ?");
        pPrintLine("_?" + name + " = 1");
        break;
      case Decl::kWord:
        pPrintLine(name + " DW ?");
        pPrintLine("_?" + name + " = 2");
        break;
      case Decl::kLine:
        pPrintLine(name);
        break;
    }
  }
}

// The tag between the apostrophes of every version record, raw bytes.
constexpr std::string_view kVersionMarker{"\xFA\xFE\xFF\xF9\x00\xA5\x06\xF9", 8};

std::string Include(std::string_view file) {
  return "INCLUDE " + g.opt.ToolDir + std::string(file);
}

constexpr std::string_view kDualDataSegments =
    "DATA_USR SEGMENT PARA PUBLIC USE16 'CODE'\r\n"
    "DATA_USR ENDS\r\n"
    "DATA_PLC SEGMENT PARA PUBLIC USE16 'CODE'\r\n"
    "DATA_PLC ENDS\r\n";

constexpr std::string_view kCode1Externs =
    "CODE1 SEGMENT WORD PUBLIC USE16 'CODE'\r\n"
    "EXTRN SET_REGUL_X:FAR,SET_REGUL_Y:FAR\r\n"
    "EXTRN SET_REGUL_Z:FAR,SET_REGUL_4:FAR\r\n"
    "EXTRN SET_REGUL_5:FAR,SET_REGUL_6:FAR\r\n"
    "EXTRN POS_PREPROG:FAR\r\n";
constexpr std::string_view kCode1DualExterns =
    "EXTRN SERIAL_INPUT_OUTPUT_INIT:FAR\r\n"
    "EXTRN FEED_CONV_240_FAR:FAR\r\n";

// The header from the segments after ASSUME (and ??UNIT) to the opening of
// DATAROZ: shared by unit 0 and, in its DUAL form, by the units.
void WriteDataSegments(bool cpu486, bool dual) {
  if (dual) pPrint(kDualDataSegments);
  if (cpu486) {
    pPrint(kCode1Externs);
    if (dual) pPrint(kCode1DualExterns);
    pPrintLine("CODE1 ENDS");
  } else {
    pPrintLine("");
  }
  pPrintLine(dual ? "DATA1 SEGMENT PARA PUBLIC USE16 'DATA'"
                  : "DATA1 SEGMENT PARA PUBLIC USE16 'DATA_T1'");
  pPrintLine("%NOLIST");
  if (!cpu486) {
    pPrintLine(Include("INCLEXT.ASH"));
  } else if (!dual) {
    pPrintLine(Include("EXT_04.ASH"));
  } else {
    pPrintLine(Include("EXT_05.ASH"));
    pPrintLine(Include("HARD.ASH"));
    pPrintLine(Include("PROT.ASH"));
    pPrintLine(Include("PROTEX.ASH"));
  }
  pPrintLine("%LIST");
  pPrintLine("DATA1 ENDS");
  if (dual) {
    pPrintLine("%NOLIST");
    pPrintLine(Include("DCOM.ASH"));
    pPrintLine("%LIST");
  }
  pPrintLine("DATAROZ SEGMENT PARA COMMON USE16 'DATA'");
  pPrintLine("");
}

void WriteLibraryHeader() {
  const std::string& seg = g.opt.SegCode;
  pPrintLine("Name " + g.SourceBase);
  if (g.Cpu486 && g.opt.DualTarget) pPrintLine(".MODEL LARGE");
  pPrintLine(g.Cpu486 ? ".386" : "JUMPS");
  pPrintLine("");
  pPrintLine("ASSUME DS:DGROUP,CS:" + seg + ",SS:DGROUP");
  pPrintLine("DGROUP GROUP DATA1,DATAROZ");
  pPrintLine("");
  pPrintLine("DATA1 SEGMENT PARA PUBLIC USE16 'DATA_T1'");
  pPrintLine("%NOLIST");
  pPrintLine(Include(g.Cpu486 ? "EXT_04.ASH" : "INCLEXT.ASH"));
  pPrintLine("%LIST");
  pPrintLine("DATA1 ENDS");
  pPrintLine("DATAROZ SEGMENT PARA COMMON USE16 'DATA'");
  pPrintLine("");
}

// One entry of the table the controller calls the program through.
struct Entry {
  const char* name;          // the entry, also the stem of its PUBLIC name
  const char* target;        // the label the section or the program end defines
  const char* displacement;  // the EPROM form's data line, exactly as the system writes it
};

// ORDER ENTRIES: the layout of the entry table, which the controller's
// run-time software relies on.
constexpr Entry kEntries[] = {
    {"PIS_INIT", "PIS_INIT__", "DW (PIS_INIT__-$-2)"},
    {"PIS_CLEAR", "PIS_CLEAR__", "DW (PIS_CLEAR__-$-2)"},
    {"PIS_HALT", "PIS_HALT__", "DW ( PIS_HALT__-$-2)"},
    {"PIS_ZAVER", "PIS_ZAVER__", "DW ( PIS_ZAVER__-$-2)"},
    {"VSTUP", "VSTUP_", "DW ( VSTUP_-$-2)"},
    {"PRIPRAVNE_FUNKCE", "PRIPRAVNE_FUNKCE_", "DW ( PRIPRAVNE_FUNKCE_-$-2)"},
    {"ZAVERECNE_FUNKCE", "ZAVERECNE_FUNKCE_", "DW ( ZAVERECNE_FUNKCE_-$-2)"},
    {"PROVOZ_VYSTUP", "PROVOZ_VYSTUP_", "DW ( PROVOZ_VYSTUP_-$-2)"},
    {"PIS_FAST", "PIS_FAST__", "DW ( PIS_FAST__-$-2)"},
    {"PIS_SFAST", "PIS_SFAST__", "DW ( PIS_SFAST__-$-2)"},
    {"PIS_CONT", "PIS_CONT__", "DW ( PIS_CONT__-$-2)"},
};

// The order of the PUBLIC lines, which differs from the table's.
constexpr const char* kPublicEntries[] = {
    "PIS_ZAVER", "VSTUP",     "PRIPRAVNE_FUNKCE", "ZAVERECNE_FUNKCE", "PROVOZ_VYSTUP", "PIS_INIT",
    "PIS_HALT",  "PIS_CLEAR", "PIS_FAST",         "PIS_SFAST",        "PIS_CONT",
};

void WriteEntryTable() {
  const std::string& seg = g.opt.SegCode;
  if (g.opt.LibraryMode) {
    pPrintLine(seg + " SEGMENT PARA PUBLIC USE16 'CODE_PLC_LIB'");
    pPrintLine("");
    g.InDataSection = false;
    return;
  }
  if (g.opt.RamTarget) {
    pPrintLine(seg + " SEGMENT PARA PUBLIC USE16 'CODE_PLC_RAM'");
    pPrintLine("EXTRN PIS00_RAM:NEAR");
    for (const char* e : kPublicEntries) pPrintLine("PUBLIC " + std::string(e) + "_RAM");
    for (const Entry& e : kEntries) {
      pPrintLine(std::string(e.name) + "_RAM: JMP " + e.target);
    }
  } else {
    pPrintLine(fMainSegmentLine());
    pPrintLine("EXTRN PIS00_ROM:NEAR");
    for (const char* e : kPublicEntries) pPrintLine("PUBLIC " + std::string(e) + "_ROM");
    // A near jump (E9h and a displacement) written as data, so that every
    // entry is exactly three bytes whatever the assembler would choose.
    for (const Entry& e : kEntries) {
      pPrintLine(std::string(e.name) + "_ROM: DB 0E9H");
      pPrintLine(e.displacement);
    }
  }
  pPrintLine("");
}

// The divisors of the arithmetic templates, in every code segment that has them.
constexpr std::string_view kDivisors =
    "D10000 DW 10000\r\n"
    "D1000 DW 1000\r\n"
    "D100 DB 100\r\n"
    "D10 DB 10\r\n"
    "D6 DW 6\r\n";

// An empty far procedure for a task the program does not have.
void WriteEmptyTask(std::string_view task) {
  std::string t(task);
  pPrintLine(t + "_ PROC FAR");
  pPrintLine(t + "__:");
  pPrintLine("RET");
  pPrintLine(t + "_ ENDP");
}

constexpr std::string_view kDualZaverStart =
    "\r\n"
    "TEST RUN_PROVOZ,0FFH\r\n"
    "JNZ PROVOZ_DUAL_RUN\r\n"
    "MOV AX,SelSupD1_SH\r\n"
    "MOV ES,AX\r\n"
    "RET\r\n"
    "\r\n"
    "PROVOZ_DUAL_RUN:\r\n"
    "MOV RUN_PROVOZ,0\r\n"
    "MOV AX,SelSupDPLC_SH\r\n"
    "MOV ES,AX\r\n";

}  // namespace

std::string fVersionRecord(std::string_view label, std::string_view program) {
  std::string t(label);
  t += " SW_VERZS <'";
  t += kVersionMarker;
  t += "','";
  t += program;
  t += "',,,,'6.xxx',,,,20H>";
  return t;
}

std::string fFarSegmentLine() {
  return g.opt.DualTarget ? "CODE5 SEGMENT PARA PUBLIC USE16 'CODE'"
                          : "CODE5 SEGMENT PARA PUBLIC USE16 'CODE_PLC_ROM2'";
}

std::string fMainSegmentLine() {
  return g.opt.SegCode + (g.opt.DualTarget ? " SEGMENT PARA PUBLIC USE16 'CODE'"
                                           : " SEGMENT PARA PUBLIC USE16 'CODE_PLC_ROM'");
}

void pWriteHeader() {
  g.InDataSection = true;
  if (g.LineInfoOn) {
    pPrintLine("");
    pPrintLine("    ?debug  V 300h");
    pPrintLine("    ?debug  S \"" + g.opt.SourceName + "\"");
    pPrintLine("");
  }
  if (g.TraceOn) pWriteLineComment();
  g.CodeSelector = "SelSupPIS1_SH";
  if (g.opt.LibraryMode) {
    WriteLibraryHeader();
    return;
  }
  const bool dual = g.opt.DualTarget;
  const std::string& seg = g.opt.SegCode;
  pPrintLine("Name " + g.SourceBase);
  if (g.Cpu486 && dual) pPrintLine(".MODEL LARGE");
  pPrintLine(g.Cpu486 ? ".386" : "JUMPS");
  pPrintLine("DGROUP GROUP DATA1,DATAROZ");
  if (dual) {
    pPrintLine("ASSUME DS:DGROUP,CS:" + seg + ",GS:DATA_COM,FS:DATA_USR,ES:DATA_PLC");
    pPrintLine("??UNIT" + g.opt.UnitText + " EQU 1");
  } else {
    pPrintLine("ASSUME DS:DGROUP,CS:" + seg + ",SS:DGROUP");
  }
  WriteDataSegments(g.Cpu486, dual);
  WritePredefined();
  pPrintLine("");
}

void pWriteCodeStart() {
  pWriteLineComment();
  pPrintLine("DATAROZ ENDS");
  Emitter macros(g.files->Asm);
  pWriteCounterMacros(macros);
  if (g.opt.DualTarget) {
    pPrintLine("CODE_UNIT03 SEGMENT PARA PUBLIC USE16 'CODE'");
    pPrintLine("EXTRN PIS_UNIT03:FAR");
    pPrintLine("CODE_UNIT03 ENDS");
  }
  WriteEntryTable();
  pPrintLine("DB 1");
  pPrint(kDivisors);
  pPrintLine("");
}

void pWriteProgramEnd() {
  if (fDeniedInUnit()) {
    pWritePending();
    g.StopSeen = true;
    return;
  }
  const std::string& seg = g.opt.SegCode;
  const bool dual = g.opt.DualTarget;
  if (g.opt.LibraryMode) {
    pPrintLine("DT 4 DUP (0)");
    pPrintLine(seg + " ENDS");
    pPrintLine("END");
    g.StopSeen = true;
    return;
  }
  pWriteLineComment();
  if (g.FarOpen) pRaiseError(Err::kFarNotClosed);
  if (g.ContMissing) WriteEmptyTask("PIS_CONT");
  if (g.FastMissing) WriteEmptyTask("PIS_FAST");
  if (g.SfastMissing) WriteEmptyTask("PIS_SFAST");

  pPrintLine("PIS_ZAVER_ PROC FAR");
  pPrintLine("PIS_ZAVER__:");
  if (dual) pPrint(kDualZaverStart);
  pPrintLine("CALL PROVOZ_VYSTUP_");
  if (dual) {
    pPrintLine("JMPF <CODE5:PIS_FAR_ROM>,SelSupPIS2_SH");
  } else if (g.FarSeen) {
    pPrintLine("JMP FAR PTR PIS_FAR_ROM");
  }
  pPrintLine("RET");
  pPrintLine("PIS_ZAVER_ ENDP");

  if (!g.opt.ProtocolQbus5) pPrintLine("DT 4 DUP (0)");
  pPrintLine(seg + " ENDS");
  pPrintLine("");

  // The QBUS5 run-time software calls the far entry whether or not the
  // program has a far block.
  if (g.opt.ProtocolQbus5 && !g.FarSeen) {
    g.TraceOn = false;
    pPrintLine("ASSUME CS:CODE5");
    pPrintLine(fFarSegmentLine());
    pPrintLine("PUBLIC PIS_FAR_ROM");
    if (dual) {
      pPrintLine("PUBLIC PIS_FAR_BEGIN");
      pPrintLine(fVersionRecord("PIS_FAR_BEGIN", "P02"));
    }
    pPrintLine("PIS_FAR_ROM PROC FAR");
    pPrintLine(dual ? kEnterUnitChain : "RET");
    pPrintLine("PIS_FAR_ROM ENDP");
    if (!dual) pPrintLine("DT 4 DUP (0)");
    pPrintLine("CODE5 ENDS");
    pPrintLine("");
  }
  pPrintLine("END");
  g.StopSeen = true;
}

void pWriteUnitHeader() {
  const std::string& nn = g.opt.UnitText;
  g.InDataSection = true;
  g.UnitDataState = 1;
  g.CodeSelector = "SelSupE0" + nn + "_SH";
  if (g.TraceOn) pWriteLineComment();
  pPrintLine("Name " + g.SourceBase);
  pPrintLine("??UNIT" + nn + " EQU 1");
  pPrintLine(".MODEL LARGE");
  pPrintLine(".386");
  pPrintLine("DGROUP GROUP DATA1,DATAROZ");
  pPrintLine("ASSUME DS:DGROUP,CS:" + g.opt.UnitCode + ",GS:DATA_COM,FS:DATA_USR,ES:DATA_PLC");
  WriteDataSegments(/*cpu486=*/true, /*dual=*/true);
}

void pWriteUnitCodeStart() {
  // Only the line end when DATAROZ is not open: the pending text is then
  // what the previous statement wrote, and writing it again would repeat it.
  g.PendingText.clear();
  if (g.UnitDataState == 1) {
    g.UnitDataState = 2;
    pWriteLineComment();
    g.PendingText = "DATAROZ ENDS";
  }
  pWritePending();
}

void pWriteUnitMainStart() {
  if (g.UnitDataState != 2) return pWriteError(Err::kDataUnitMissing);
  const std::string& nn = g.opt.UnitText;
  const std::string& mm = g.opt.NextUnitText;
  g.InDataSection = false;
  pWriteLineComment();
  Emitter macros(g.files->Asm);
  pWriteCounterMacros(macros);
  if (!g.opt.LastUnit) {
    pPrintLine(g.opt.NextUnitCode + " SEGMENT PARA PUBLIC USE16 'CODE'");
    pPrintLine("EXTRN PIS_UNIT" + mm + ":FAR");
    pPrintLine(g.opt.NextUnitCode + " ENDS");
  }
  pPrintLine(g.opt.UnitCode + " SEGMENT PARA PUBLIC USE16 'CODE'");
  pPrintLine(fVersionRecord("PIS_UNIT" + nn + "_BEGIN", "P" + nn));
  pPrintLine("PUBLIC PIS_UNIT" + nn + "_BEGIN, PIS_UNIT" + nn);
  pPrintLine("DB " + nn);
  pPrint(kDivisors);
  pPrintLine("JMP __??XXX");
  pPrintLine("__??XXX:");
  pPrintLine("PIS_UNIT" + nn + " PROC FAR");
  pPrintLine("");
  g.LogicLoaded = 0;
  g.StackDepth = 0;
  g.ConditionOpen = 255;
}

void pWriteUnitMainEnd() {
  const std::string& nn = g.opt.UnitText;
  const std::string& mm = g.opt.NextUnitText;
  pWriteLineComment();
  std::string& t = g.PendingText;
  if (g.opt.LastUnit) {
    t = kSelectData1;
    t += "RET\r\n";
  } else {
    t = "JMPF <" + g.opt.NextUnitCode + ":PIS_UNIT" + mm + ">,SelSupE0" + mm + "_SH\r\n";
  }
  t += "PIS_UNIT" + nn + " ENDP\r\n";
  t += g.opt.UnitCode + " ENDS\r\n";
  if (g.StackDepth != 0) pRaiseError(Err::kStackUnbalanced);
  pWritePending();
}

void pDataStatement(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    pWriteUnitHeader();
  } else {
    pWriteHeader();
  }
}

void pStartStatement(Operands&, Emitter&) {
  if (g.opt.UnitNumber != 0) {
    pWriteUnitCodeStart();
  } else {
    pWriteCodeStart();
  }
}

void pStopStatement(Operands&, Emitter&) {
  pWriteProgramEnd();
}

}  // namespace kalora
