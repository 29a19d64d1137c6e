/*
 * Small input files are written into a temporary directory, the project readers run over them, and
 * their return values and output files are compared exactly. The stages form a chain: Config slots
 * name the project and its files, ReduceMap turns the map into the .MP_ file that the address
 * lookups scan, and ExtractDeclarations writes $$$BEZKO, which LookupDeclaration reads. File names
 * are relative, so the TempDir must exist before a file is written or read. The lookup tables
 * write their .MP_ or $$$BEZKO by hand, so they check the search apart from the stage that
 * normally feeds it.
 */
#include "debugger/project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// ---- ReadConfig --------------------------------------------------------------

struct ConfigCase {
  const char* name;
  const char* knf;                                // the file; nullptr = none
  // The int is the slot number, which is also the two-digit key in the file: "10:COM2" gives {10,
  // "COM2"}.
  std::vector<std::pair<int, std::string>> want;  // slots that differ from the defaults
};

// clang-format off
const ConfigCase kConfigCases[] = {
  {"no_marker_keeps_defaults", "01:RAV_EVO.\r\n02:RAV_EVO.MP2\r\n", {}},
  {"marker_is_case_sensitive", "$pelikan.knf\r\n01:RAV_EVO.\r\n", {}},
  {"lines_before_marker_ignored", "01:BEFORE\r\n$PELIKAN.KNF\r\n01:RAV_EVO.\r\n02:RAV_EVO.MP2\r\n",
   {{1, "RAV_EVO."}, {2, "RAV_EVO.MP2"}}},
  {"skipped_key_lines",
   "$PELIKAN.KNF\r\n1:X\r\n01 X\r\n01:\r\n16:X\r\n00:X\r\nAB:X\r\n\r\n10:COM2\r\n",
   {{10, "COM2"}}},
  {"later_line_overwrites", "$PELIKAN.KNF\n01:A\n01:B\n11:9600\n", {{1, "B"}, {11, "9600"}}},
  {"values_kept_as_read", "$PELIKAN.KNF\r\n03: C:\\PLK \r\n05:*.plk\r\n15:x:y\r\n",
   {{3, " C:\\PLK "}, {5, "*.plk"}, {15, "x:y"}}},
  {"marker_after_blanks_no_marker", " $PELIKAN.KNF\r\n01:A\r\n", {}},
};
// clang-format on

TEST(ReadConfig, Table) {
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteHostFile("pelikan.knf", c.knf);  // found whatever its case
    Config cfg;
    // Zero means only that the file was read. The cases without a valid marker also return 0, so a
    // caller cannot take success as proof that a setting was found.
    ASSERT_EQ(ReadConfig(cfg), 0);
    Config want;
    // The expectation starts from a default Config, so a line that must be skipped is checked by
    // its slot keeping the default. In skipped_key_lines "1:X", "01 X" and "01:" all have to leave
    // slot 1 alone.
    for (const auto& [key, value] : c.want) want.asConfigSlot[key] = value;
    // Slots count from 1, so the loop includes MAX_CONFIG itself.
    for (int k = 1; k <= MAX_CONFIG; ++k) EXPECT_EQ(cfg.asConfigSlot[k], want.asConfigSlot[k]) << k;
  }
}

TEST(ReadConfig, DefaultsAndMissingFile) {
  TempDir dir;
  Config cfg;
  EXPECT_EQ(cfg[kComPort], "COM1");
  EXPECT_EQ(cfg[kBaudRate], "2400");
  EXPECT_NE(ReadConfig(cfg), 0);
}

// ---- names ------------------------------------------------------------------------

TEST(ProjectNames, ListingMapAndModule) {
  // A project name may end in a dot, and the extension must not then get a second one. The listing
  // keeps the directory because it is opened as a file; the module name drops directory, dot and
  // extension because it is compared with names inside the map.
  EXPECT_EQ(ListingFileName("RAV_EVO."), "RAV_EVO.LS1");
  EXPECT_EQ(ListingFileName("RAV_EVO"), "RAV_EVO.LS1");
  EXPECT_EQ(ListingFileName("C:\\PLC\\RAV_EVO."), "C:\\PLC\\RAV_EVO.LS1");
  EXPECT_EQ(ReducedMapName("RAV_EVO.MP2"), "RAV_EVO.MP_");
  EXPECT_EQ(ProjectModuleName("RAV_EVO."), "RAV_EVO");
  EXPECT_EQ(ProjectModuleName("C:\\PLC\\RAV_EVO"), "RAV_EVO");
  // The case is kept, which matters to ReduceMap: a lower-case project name does not match an
  // upper-case MODULE line.
  EXPECT_EQ(ProjectModuleName("..\\plc\\rav_evo.pis"), "rav_evo");
}

// ---- ReduceMap -------------------------------------------------------------------

// A map in SEGLOC's INTEL form: segment map, a module before the project's,
// the project's module, and one after it.
const char kMap[] =
    "\r\n Start  Stop   Length Name               Class\r\n\r\n"
    " 00400H 004FFH 00100H DATAROZ            DATA\r\n\r\n"
    "\fMODULE = OTHER\r\n\r\nBASE    OFFSET TYPE SYMBOL       \r\n\r\n"
    "0040H   0001H  SYM  OTHERSYM\r\n\r\n"
    "\fMODULE = RAV_EVO\r\n\r\nBASE    OFFSET TYPE SYMBOL       \r\n\r\n"
    "0040H   0042H  SYM  MOTOR_ON\r\n"
    "0000H   1A2CH  SYM  NAME\r\n\r\n"
    "\fMODULE = LATER\r\n\r\n"
    "F000H   0012H  SYM  FOO\r\n";

// What precedes the column heading of RAV_EVO is gone, and so are blank lines. Later lines are cut
// at fixed columns whatever they hold: in "\fMODULE = LATER" the form feed is character 1, so
// characters 9 to 12 are "= LA" and nothing stands where a symbol name would begin.
const char kReduced[] =
    "0042 MOTOR_ON \r\n"
    "1A2C NAME \r\n"
    "= LA \r\n"
    "0012 FOO \r\n";

TEST(ReduceMap, ProjectModuleOnward) {
  for (const char* project : {"RAV_EVO.", "RAV_EVO", "C:\\PLC\\RAV_EVO."}) {
    SCOPED_TRACE(project);
    TempDir dir;
    WriteHostFile("rav_evo.mp2", kMap);
    // Old content is planted to show that the reduction replaces the file and does not append to
    // it.
    WriteHostFile("RAV_EVO.MP_", "stale\r\n");
    Config cfg;
    cfg.asConfigSlot[kProjectName] = project;
    cfg.asConfigSlot[kMapFileName] = "RAV_EVO.MP2";
    ASSERT_EQ(ReduceMap(cfg), ReduceResult::kDone);
    EXPECT_EQ(ReadHostFile("RAV_EVO.MP_"), kReduced);
  }
}

TEST(ReduceMap, Failures) {
  TempDir dir;
  Config cfg;
  cfg.asConfigSlot[kProjectName] = "RAV_EVO.";
  cfg.asConfigSlot[kMapFileName] = "RAV_EVO.MP2";
  EXPECT_EQ(ReduceMap(cfg), ReduceResult::kMapMissing);

  // The module's name is matched in upper case only; the header after
  // another module does not count.
  WriteHostFile("RAV_EVO.MP2", kMap);
  cfg.asConfigSlot[kProjectName] = "rav_evo.";
  EXPECT_EQ(ReduceMap(cfg), ReduceResult::kNoHeader);

  // The module is found here but the BASE OFFSET TYPE SYMBOL line is not, so this gives the same
  // result as a module that is missing.
  WriteHostFile("RAV_EVO.MP2", "\fMODULE = RAV_EVO\r\n\r\n0040H   0042H  SYM  MOTOR_ON\r\n");
  cfg.asConfigSlot[kProjectName] = "RAV_EVO.";
  EXPECT_EQ(ReduceMap(cfg), ReduceResult::kNoHeader);

  // A map named like its own reduction is not emptied.
  WriteHostFile("X.MP_", kMap);
  cfg.asConfigSlot[kMapFileName] = "X.MP_";
  // Source and target are the same file here. The result is a write failure, and the comparison
  // below shows that the map was not truncated before the clash was noticed.
  EXPECT_EQ(ReduceMap(cfg), ReduceResult::kWriteFailed);
  EXPECT_EQ(ReadHostFile("X.MP_"), kMap);
}

TEST(ReduceMap, Lines) {
  // The offset is the four characters from the 9th on, the name starts at the 21st, and a blank
  // closes each. That closing blank is what the address lookup uses to find the end of a name. A
  // line too short for a field gives as much of it as there is.
  EXPECT_EQ(ReduceMapLine("0000H   1A2CH  SYM  NAME"), "1A2C NAME ");
  EXPECT_EQ(ReduceMapLine("0040H   0042H  SYM  MOTOR_ON"), "0042 MOTOR_ON ");
  EXPECT_EQ(ReduceMapLine("short"), " ");
  EXPECT_EQ(ReduceMapLine("0000H   12"), "12 ");
}

// ---- LookupAddress ---------------------------------------------------------------

TEST(FindSymbolAddress, Table) {
  TempDir dir;
  WriteHostFile("A.MP_", "0010 BUTTON \r\n0042 MOTOR_ON \r\n42 X \r\n00C8 MAZANI \r\n");
  // A symbol matches where its text is followed by a blank, and the first such line wins; the
  // start of the name is not checked. "ON" therefore hits BUTTON at 0x10 before MOTOR_ON, while
  // "MOTOR" fails because '_' follows it. The address may have fewer than four digits, as in "42
  // X".
  struct {
    const char* name;
    std::int32_t want;
  } cases[] = {
      {"MOTOR_ON", 0x42}, {"ON", 0x10},     {"TON", 0x10},    {"MOTOR", -1},
      {"X", 0x42},        {"MAZANI", 0xC8}, {"BUTTON", 0x10}, {"NAME", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindSymbolAddress("A.MP_", c.name), c.want) << c.name;
  EXPECT_EQ(FindMechanismAddress("A.MP_", "MAZANI"), 0xC8);
  // The mechanism lookup also checks the start of the name, so the tail of MAZANI is no match.
  EXPECT_EQ(FindMechanismAddress("A.MP_", "ZANI"), -1);
  EXPECT_EQ(FindSymbolAddress("NONE.MP_", "X"), -1);
}

// ---- ExtractDeclarations -----------------------------------------------------------

TEST(ExtractDeclarations, SourceUpToStartThenExtraFile) {
  TempDir dir;
  WriteHostFile("RAV_EVO",
                "; head comment\r\n"
                "VSTUP1:\t\tDFM\tA,B ; bits\r\n"
                "\t\tEQUI\tX,5\r\n"
                "  start here: \r\n"
                "STARTED: DS 1\r\n"
                "CNT:  DS 2\r\n"
                "start rest\r\n"
                "LATER: DS 1\r\n");
  WriteHostFile("EXTRA.DEF", "X: EQU 5\r\nEXTRN FOO:BYTE\r\nEQUI Y:1\r\nno colon\r\n");
  Config cfg;
  cfg.asConfigSlot[kProjectName] = "RAV_EVO.";  // the source is opened as written
  cfg.asConfigSlot[kExtraDeclFile] = "extra.def";
  ASSERT_TRUE(ExtractDeclarations(cfg));
  // The extract keeps the text as read, with tabs, case and comments. An EQUI line is left out
  // when it comes from the source but kept when it comes from the extra file. "start rest" ends
  // only the source, so LATER is absent and the extra file still follows.
  EXPECT_EQ(ReadHostFile("$$$I_O_"),
            "; head comment\r\n"
            "VSTUP1:\t\tDFM\tA,B ; bits\r\n"
            "  start here: \r\n"
            "STARTED: DS 1\r\n"
            "CNT:  DS 2\r\n"
            "X: EQU 5\r\nEXTRN FOO:BYTE\r\nEQUI Y:1\r\nno colon\r\n");
  // The index holds the normalised lines, and those that normalise to nothing are dropped: the
  // comment, EXTRN and both EQUI lines. The blank after "A,B" is the one that stood before the
  // comment.
  EXPECT_EQ(ReadHostFile("$$$BEZKO"),
            "VSTUP1: DFM A,B \r\n"
            "START HERE: \r\n"
            "STARTED: DS 1\r\n"
            "CNT: DS 2\r\n"
            "X: EQU 5\r\n"
            "NO COLON\r\n");
}

// START ends the declarations when it is the first word in column 1: alone,
// or followed by a blank, a tab or a comment; indented it does not.
TEST(ExtractDeclarations, WhichStartEndsThem) {
  struct {
    const char* line;
    bool stops;
  } cases[] = {
      {"START", true},         {"start", true},          {"START ", true},   {"START\tX:", true},
      {"START;end:", true},    {"\tSTART", false},       {"  START", false}, {"START:", false},
      {"STARTX: DS 1", false}, {"RESTART: DS 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    // B is a probe placed after the line under test: it is missing from the extract exactly when
    // that line ended the declarations.
    WriteHostFile("P", std::string("A: DS 1\r\n") + c.line + "\r\nB: DS 1\r\n");
    Config cfg;
    cfg.asConfigSlot[kProjectName] = "P";
    ASSERT_TRUE(ExtractDeclarations(cfg));
    std::string extract = ReadHostFile("$$$I_O_");
    EXPECT_EQ(extract.find("B: DS 1") == std::string::npos, c.stops) << extract;
  }
}

// A label alone on its line names the declaration on the next one: the
// extract shows both lines, the index joins them, and the lookup finds the
// kind. A label followed by another label or by nothing stays alone.
TEST(ExtractDeclarations, LabelOnALineOfItsOwn) {
  TempDir dir;
  WriteHostFile("P",
                "C_KUSY:\r\n"
                "\t\tDS\t2\t\t; parts made\r\n"
                "\t\tEQUI\tDAVKA,500\r\n"
                "ALIAS:\t; same place\r\n"
                "T_REV:\tDS 1\r\n"
                "LAST:\r\n"
                "\r\n"
                "\tPIS_INIT\r\n"
                "START\r\n");
  Config cfg;
  cfg.asConfigSlot[kProjectName] = "P";
  ASSERT_TRUE(ExtractDeclarations(cfg));
  // The EQUI line, the empty line and PIS_INIT reach neither file. The EQUI line after the joined
  // pair does not disturb C_KUSY.
  EXPECT_EQ(ReadHostFile("$$$I_O_"),
            "C_KUSY:\r\n"
            "\t\tDS\t2\t\t; parts made\r\n"
            "ALIAS:\t; same place\r\n"
            "T_REV:\tDS 1\r\n"
            "LAST:\r\n");
  EXPECT_EQ(ReadHostFile("$$$BEZKO"),
            "C_KUSY: DS 2 \r\n"
            "ALIAS: \r\n"
            "T_REV: DS 1\r\n"
            "LAST:\r\n");
  // The kind comes from the size after DS, 2 being a word, so it can be known only because the
  // index put the label and its DS on one line. LAST has no kind and counts as not found.
  VarRef ref = LookupDeclaration("C_KUSY");
  EXPECT_EQ(ref.sVarName, "C_KUSY");
  EXPECT_EQ(ref.Kind, VarKind::kWord);
  EXPECT_TRUE(LookupDeclaration("LAST").sVarName.empty());
}

TEST(ExtractDeclarations, MissingFilesGiveNothing) {
  TempDir dir;
  // An index from an earlier run must be emptied even when there is nothing to read, or lookups
  // would go on finding OLD.
  WriteHostFile("$$$BEZKO", "OLD: DS 1\r\n");
  Config cfg;
  cfg.asConfigSlot[kProjectName] = "NONE.";
  cfg.asConfigSlot[kExtraDeclFile] = "NONE.DEF";
  ASSERT_TRUE(ExtractDeclarations(cfg));
  EXPECT_EQ(ReadHostFile("$$$I_O_"), "");
  EXPECT_EQ(ReadHostFile("$$$BEZKO"), "");
}

TEST(NormaliseDeclaration, Table) {
  // Blanks and tabs shrink to one blank, leading ones vanish, and the comment is cut but not the
  // blank before it. EQUI and EXTRN drop a line only as whole words, so the label EQUIX survives.
  // Upper case applies inside quotes too.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\t X:\t \tDS  1\t; c", "X: DS 1 "},
      {"; only a comment", ""},
      {"   ", ""},
      {"EQUI A,1", ""},
      {"extrn a:byte", ""},
      {"EQUIX: DS 1", "EQUIX: DS 1"},
      {"a'b':", "A'B':"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseDeclaration(c.in), c.out) << c.in;
}

// ---- LookupDeclaration -------------------------------------------------------------

struct DeclCase {
  const char* name;
  VarKind kind;
  // For a bit this is the variable whose DFM list holds the name, not the name looked up.
  const char* var;  // "" = not found
  const char* bit;
  // Counts down from 8 for the first name, bit 0, to 1 for bit 7, so the bit number is 8 - index;
  // 0 means no bit.
  int index;
};

// clang-format off
const DeclCase kDeclCases[] = {
  {"A",       VarKind::kBit,   "FLAGS",   "A", 8},
  {"B",       VarKind::kBit,   "FLAGS",   "B", 7},
  {"G",       VarKind::kBit,   "FLAGS",   "G", 2},
  {"H",       VarKind::kBit,   "FLAGS",   "H", 1},
  {"FLAGS",   VarKind::kByte,  "FLAGS",   "",  0},
  {"CNT",     VarKind::kWord,  "CNT",     "",  0},
  {"TOTAL",   VarKind::kDword, "TOTAL",   "",  0},
  {"SMALL",   VarKind::kByte,  "SMALL",   "",  0},
  {"X",       VarKind::kNone,  "",        "",  0},  // EQU: not found
  {"LA",      VarKind::kWord,  "LA",      "",  0},  // MOTORLA: is not the word LA
  {"P",       VarKind::kBit,   "XA",      "P", 8},
  {"Q",       VarKind::kBit,   "XA",      "Q", 1},  // the last of a short list: bit 7
  {"NOUZ_OK", VarKind::kBit,   "VSTUP1",  "NOUZ_OK", 8},
  {"C_KUSY",  VarKind::kNone,  "",        "",  0},  // its DS stands on the next line
  {"NOPE",    VarKind::kNone,  "",        "",  0},
  {"",        VarKind::kNone,  "",        "",  0},
};
// clang-format on

TEST(LookupDeclaration, Table) {
  TempDir dir;
  // Lookup takes one line at a time: C_KUSY, split over two lines here, is not found, and joining
  // such pairs is left to ExtractDeclarations. The empty entries of VSTUP1 hold bit places, so its
  // names keep their positions from the front.
  WriteHostFile("$$$BEZKO",
                "FLAGS: DFM A,B,C,D,E,F,G,H \r\n"
                "CNT: DS 2\r\n"
                "TOTAL: DS 4 \r\n"
                "SMALL : DS 1\r\n"
                "X: EQU 5\r\n"
                "MOTORLA: DS 1\r\n"
                "LA: DS 2\r\n"
                "XA: DFM P,Q\r\n"
                "VSTUP1: DFM NOUZ_OK,HYDR_TLAK,,,,,,\r\n"
                "C_KUSY:\r\n"
                "DS 2\r\n");
  for (const DeclCase& c : kDeclCases) {
    SCOPED_TRACE(c.name);
    VarRef ref = LookupDeclaration(c.name);
    EXPECT_EQ(ref.sVarName, c.var);
    EXPECT_EQ(ref.sBitName, c.bit);
    EXPECT_EQ(ref.Kind, c.kind);
    EXPECT_EQ(ref.BitIndex, c.index);
  }
}

TEST(LookupDeclaration, WholeWordRuleResumesInTheLine) {
  VarRef ref;
  // AB inside XAB does not count; the search goes on to the word AB.
  ASSERT_TRUE(MatchDeclarationLine("F: DFM XAB,AB", "AB", &ref));
  // The last name of a list gets index 1 however short the list is, so AB in second place is bit
  // 7. With a comma after it, as in the next case, second place gives 7, which is bit 1.
  EXPECT_EQ(ref.BitIndex, 1);
  ASSERT_TRUE(MatchDeclarationLine("F: DFM AB1,AB,C", "AB", &ref));
  EXPECT_EQ(ref.BitIndex, 7);
  EXPECT_FALSE(MatchDeclarationLine("F: DFM XAB,ABC", "AB", &ref));
  // A list of more than eight names: the rest count as the last bit.
  ASSERT_TRUE(MatchDeclarationLine("F: DFM A,B,C,D,E,F,G,H,I,J", "I", &ref));
  EXPECT_EQ(ref.BitIndex, 1);
}

}  // namespace
}  // namespace pelikan
