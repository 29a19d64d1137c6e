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
constexpr Predefined kPredefinedRows[] = {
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

void WritePredefined(Emitter& out) {
  for (const Predefined& p : kPredefinedRows) {
    if (!Declared(p.only)) continue;
    switch (p.decl) {
      case Decl::kRecord: {
        std::array<std::string, 8> bits;
        for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = p.bits[i];
        pWriteRecord(out, p.name, bits);
        break;
      }
      case Decl::kByte:
        out.Line(p.name, " DB ?");
        out.Line("_?", p.name, " = 1");
        break;
      case Decl::kWord:
        out.Line(p.name, " DW ?");
        out.Line("_?", p.name, " = 2");
        break;
      case Decl::kLine:
        out.Line(p.name);
        break;
    }
  }
}

// The tag between the apostrophes of every version record, raw bytes.
constexpr std::string_view kVersionMarker{"\xFA\xFE\xFF\xF9\x00\xA5\x06\xF9", 8};

void WriteInclude(Emitter& out, std::string_view file) {
  out.Line("INCLUDE ", g.opt.ToolDir, file);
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
void WriteDataSegments(Emitter& out, bool cpu486, bool dual) {
  if (dual) out.Lines(kDualDataSegments);
  if (cpu486) {
    out.Lines(kCode1Externs);
    if (dual) out.Lines(kCode1DualExterns);
    out.Line("CODE1 ENDS");
  } else {
    out.EmptyLine();
  }
  out.Line(dual ? "DATA1 SEGMENT PARA PUBLIC USE16 'DATA'"
                : "DATA1 SEGMENT PARA PUBLIC USE16 'DATA_T1'");
  out.Line("%NOLIST");
  if (!cpu486) {
    WriteInclude(out, "INCLEXT.ASH");
  } else if (!dual) {
    WriteInclude(out, "EXT_04.ASH");
  } else {
    WriteInclude(out, "EXT_05.ASH");
    WriteInclude(out, "HARD.ASH");
    WriteInclude(out, "PROT.ASH");
    WriteInclude(out, "PROTEX.ASH");
  }
  out.Line("%LIST");
  out.Line("DATA1 ENDS");
  if (dual) {
    out.Line("%NOLIST");
    WriteInclude(out, "DCOM.ASH");
    out.Line("%LIST");
  }
  out.Line("DATAROZ SEGMENT PARA COMMON USE16 'DATA'");
  out.EmptyLine();
}

void WriteLibraryHeader(Emitter& out) {
  out.Line("Name ", g.SourceBase);
  if (g.Cpu486 && g.opt.DualTarget) out.Line(".MODEL LARGE");
  out.Line(g.Cpu486 ? ".386" : "JUMPS");
  out.EmptyLine();
  out.Line("ASSUME DS:DGROUP,CS:", g.opt.SegCode, ",SS:DGROUP");
  out.Line("DGROUP GROUP DATA1,DATAROZ");
  out.EmptyLine();
  out.Line("DATA1 SEGMENT PARA PUBLIC USE16 'DATA_T1'");
  out.Line("%NOLIST");
  WriteInclude(out, g.Cpu486 ? "EXT_04.ASH" : "INCLEXT.ASH");
  out.Line("%LIST");
  out.Line("DATA1 ENDS");
  out.Line("DATAROZ SEGMENT PARA COMMON USE16 'DATA'");
  out.EmptyLine();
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

void WriteEntryTable(Emitter& out) {
  const std::string& seg = g.opt.SegCode;
  if (g.opt.LibraryMode) {
    out.Line(seg, " SEGMENT PARA PUBLIC USE16 'CODE_PLC_LIB'");
    out.EmptyLine();
    g.InDataSection = false;
    return;
  }
  if (g.opt.RamTarget) {
    out.Line(seg, " SEGMENT PARA PUBLIC USE16 'CODE_PLC_RAM'");
    out.Line("EXTRN PIS00_RAM:NEAR");
    for (const char* e : kPublicEntries) out.Line("PUBLIC ", e, "_RAM");
    for (const Entry& e : kEntries) out.Line(e.name, "_RAM: JMP ", e.target);
  } else {
    pWriteMainSegmentLine(out);
    out.Line("EXTRN PIS00_ROM:NEAR");
    for (const char* e : kPublicEntries) out.Line("PUBLIC ", e, "_ROM");
    // A near jump (E9h and a displacement) written as data, so that every
    // entry is exactly three bytes whatever the assembler would choose.
    for (const Entry& e : kEntries) {
      out.Line(e.name, "_ROM: DB 0E9H");
      out.Line(e.displacement);
    }
  }
  out.EmptyLine();
}

// The divisors of the arithmetic templates, in every code segment that has them.
constexpr std::string_view kDivisors =
    "D10000 DW 10000\r\n"
    "D1000 DW 1000\r\n"
    "D100 DB 100\r\n"
    "D10 DB 10\r\n"
    "D6 DW 6\r\n";

// An empty far procedure for a task the program does not have.
void WriteEmptyTask(Emitter& out, std::string_view task) {
  out.Line(task, "_ PROC FAR");
  out.Line(task, "__:");
  out.Line("RET");
  out.Line(task, "_ ENDP");
}

// DUAL: PIS_ZAVER_ runs the main output phase only when the PLC side asked
// for it, and then with ES on the PLC data.
constexpr std::string_view kDualZaverStart =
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

const std::span<const Predefined> kPredefined = kPredefinedRows;

std::string fVersionRecord(std::string_view label, std::string_view program) {
  std::string t(label);
  t += " SW_VERZS <'";
  t += kVersionMarker;
  t += "','";
  t += program;
  t += "',,,,'6.xxx',,,,20H>";
  return t;
}

void pWriteFarSegmentLine(Emitter& out) {
  out.Line(g.opt.DualTarget ? "CODE5 SEGMENT PARA PUBLIC USE16 'CODE'"
                            : "CODE5 SEGMENT PARA PUBLIC USE16 'CODE_PLC_ROM2'");
}

void pWriteMainSegmentLine(Emitter& out) {
  out.Line(g.opt.SegCode, g.opt.DualTarget ? " SEGMENT PARA PUBLIC USE16 'CODE'"
                                           : " SEGMENT PARA PUBLIC USE16 'CODE_PLC_ROM'");
}

void pWriteHeader(Emitter& out) {
  g.InDataSection = true;
  if (g.LineInfoOn) {
    out.EmptyLine();
    out.Line("    ?debug  V 300h");
    out.Line("    ?debug  S \"", g.opt.SourceName, "\"");
    out.EmptyLine();
  }
  if (g.TraceOn) out.LineComment();
  g.CodeSelector = "SelSupPIS1_SH";
  if (g.opt.LibraryMode) return WriteLibraryHeader(out);
  const bool dual = g.opt.DualTarget;
  const std::string& seg = g.opt.SegCode;
  out.Line("Name ", g.SourceBase);
  if (g.Cpu486 && dual) out.Line(".MODEL LARGE");
  out.Line(g.Cpu486 ? ".386" : "JUMPS");
  out.Line("DGROUP GROUP DATA1,DATAROZ");
  if (dual) {
    out.Line("ASSUME DS:DGROUP,CS:", seg, ",GS:DATA_COM,FS:DATA_USR,ES:DATA_PLC");
    out.Line("??UNIT", g.opt.UnitText, " EQU 1");
  } else {
    out.Line("ASSUME DS:DGROUP,CS:", seg, ",SS:DGROUP");
  }
  WriteDataSegments(out, g.Cpu486, dual);
  WritePredefined(out);
  out.EmptyLine();
}

void pWriteCodeStart(Emitter& out) {
  out.LineComment();
  out.Line("DATAROZ ENDS");
  pWriteCounterMacros(out);
  if (g.opt.DualTarget) {
    out.Line("CODE_UNIT03 SEGMENT PARA PUBLIC USE16 'CODE'");
    out.Line("EXTRN PIS_UNIT03:FAR");
    out.Line("CODE_UNIT03 ENDS");
  }
  WriteEntryTable(out);
  out.Line("DB 1");
  out.Lines(kDivisors);
  out.EmptyLine();
}

void pWriteProgramEnd(Emitter& out) {
  g.StopSeen = true;  // the last line read, even where STOP is refused
  if (fDeniedInUnit()) {
    out.Line(fErrorText(Err::kDeniedInUnit));
    return;
  }
  const std::string& seg = g.opt.SegCode;
  const bool dual = g.opt.DualTarget;
  if (g.opt.LibraryMode) {
    out.Line("DT 4 DUP (0)");
    out.Line(seg, " ENDS");
    out.Line("END");
    return;
  }
  out.LineComment();
  if (g.FarOpen) pRaiseError(Err::kFarNotClosed);
  if (g.ContMissing) WriteEmptyTask(out, "PIS_CONT");
  if (g.FastMissing) WriteEmptyTask(out, "PIS_FAST");
  if (g.SfastMissing) WriteEmptyTask(out, "PIS_SFAST");

  out.Line("PIS_ZAVER_ PROC FAR");
  out.Line("PIS_ZAVER__:");
  if (dual) {
    out.EmptyLine();
    out.Lines(kDualZaverStart);
  }
  out.Line("CALL PROVOZ_VYSTUP_");
  if (dual) {
    out.Line("JMPF <CODE5:PIS_FAR_ROM>,SelSupPIS2_SH");
  } else if (g.FarSeen) {
    out.Line("JMP FAR PTR PIS_FAR_ROM");
  }
  out.Line("RET");
  out.Line("PIS_ZAVER_ ENDP");

  if (!g.opt.ProtocolQbus5) out.Line("DT 4 DUP (0)");
  out.Line(seg, " ENDS");
  out.EmptyLine();

  // The QBUS5 run-time software calls the far entry whether or not the
  // program has a far block.
  if (g.opt.ProtocolQbus5 && !g.FarSeen) {
    g.TraceOn = false;
    out.Line("ASSUME CS:CODE5");
    pWriteFarSegmentLine(out);
    out.Line("PUBLIC PIS_FAR_ROM");
    if (dual) {
      out.Line("PUBLIC PIS_FAR_BEGIN");
      out.Line(fVersionRecord("PIS_FAR_BEGIN", "P02"));
    }
    out.Line("PIS_FAR_ROM PROC FAR");
    out.Line(dual ? kEnterUnitChain : "RET");
    out.Line("PIS_FAR_ROM ENDP");
    if (!dual) out.Line("DT 4 DUP (0)");
    out.Line("CODE5 ENDS");
    out.EmptyLine();
  }
  out.Line("END");
}

void pWriteUnitHeader(Emitter& out) {
  const std::string& nn = g.opt.UnitText;
  g.InDataSection = true;
  g.UnitDataState = 1;
  g.CodeSelector = "SelSupE0" + nn + "_SH";
  if (g.TraceOn) out.LineComment();
  out.Line("Name ", g.SourceBase);
  out.Line("??UNIT", nn, " EQU 1");
  out.Line(".MODEL LARGE");
  out.Line(".386");
  out.Line("DGROUP GROUP DATA1,DATAROZ");
  out.Line("ASSUME DS:DGROUP,CS:", g.opt.UnitCode, ",GS:DATA_COM,FS:DATA_USR,ES:DATA_PLC");
  WriteDataSegments(out, /*cpu486=*/true, /*dual=*/true);
}

void pWriteUnitCodeStart(Emitter& out) {
  if (g.UnitDataState != 1) {
    // DATAROZ is not open (no DATA yet, or a second START): nothing to close.
    out.EmptyLine();
    return;
  }
  g.UnitDataState = 2;
  out.LineComment();
  out.Line("DATAROZ ENDS");
}

void pWriteUnitMainStart(Emitter& out) {
  if (g.UnitDataState != 2) return out.Refuse(Err::kDataUnitMissing);
  const std::string& nn = g.opt.UnitText;
  const std::string& mm = g.opt.NextUnitText;
  pResetSection();
  out.LineComment();
  pWriteCounterMacros(out);
  if (!g.opt.LastUnit) {
    out.Line(g.opt.NextUnitCode, " SEGMENT PARA PUBLIC USE16 'CODE'");
    out.Line("EXTRN PIS_UNIT", mm, ":FAR");
    out.Line(g.opt.NextUnitCode, " ENDS");
  }
  out.Line(g.opt.UnitCode, " SEGMENT PARA PUBLIC USE16 'CODE'");
  out.Line(fVersionRecord("PIS_UNIT" + nn + "_BEGIN", "P" + nn));
  out.Line("PUBLIC PIS_UNIT", nn, "_BEGIN, PIS_UNIT", nn);
  out.Line("DB ", nn);
  out.Lines(kDivisors);
  out.Line("JMP __??XXX");
  out.Line("__??XXX:");
  out.Line("PIS_UNIT", nn, " PROC FAR");
  out.EmptyLine();
}

void pWriteUnitMainEnd(Emitter& out) {
  const std::string& nn = g.opt.UnitText;
  const std::string& mm = g.opt.NextUnitText;
  out.LineComment();
  if (g.StackDepth != 0) return out.Refuse(Err::kStackUnbalanced);
  if (g.opt.LastUnit) {
    out.Lines(kSelectData1);
    out.Line("RET");
  } else {
    out.Line("JMPF <", g.opt.NextUnitCode, ":PIS_UNIT", mm, ">,SelSupE0", mm, "_SH");
  }
  out.Line("PIS_UNIT", nn, " ENDP");
  out.Line(g.opt.UnitCode, " ENDS");
  out.EmptyLine();
}

void pDataStatement(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) {
    pWriteUnitHeader(out);
  } else {
    pWriteHeader(out);
  }
}

void pStartStatement(Operands&, Emitter& out) {
  if (g.opt.UnitNumber != 0) {
    pWriteUnitCodeStart(out);
  } else {
    pWriteCodeStart(out);
  }
}

void pStopStatement(Operands&, Emitter& out) {
  pWriteProgramEnd(out);
}

}  // namespace kalora
