#include "locater/symbols.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/messages.h"
#include "dos/dos_console.h"
#include "dos/tests/golden_files.h"
#include "dos/tests/temp_dir.h"

namespace segloc {
namespace {

using dos::testing::FirstDifferentLine;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

const std::filesystem::path kData = std::filesystem::current_path() / "tests" / "symbols_data";

// The control table of the golden listing: the code at F000:0, the data at
// 0040:0, and two names of 19 and 20 characters.
// clang-format off
const SegmentView kTable[] = {
    {"CODE4", "CODE_PLC_ROM", "CODE4", 0xF0000, 0xF0005, 0x6, 0xF000},
    {"DATAROZ", "DATA", "DATAROZ", 0x400, 0x447, 0x48, 0x0040},
    {"SEGMENT_NAME_19_CHR", "DATA", "SEGMENT_NAME_19_CHR", 0x1000, 0x100F, 0x10, 0x0100},
    {"SEGMENT_NAME_20_CHRS", "X", "SEGMENT_NAME_20_CHRS", 0x2000, 0x200F, 0x10, 0x0200},
};
// clang-format on

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMp2();
    control::ResetMessages();
  }
  void TearDown() override { ResetMp2(); }

  // The map of the listings, written as a run writes it (closed by the end
  // sequence); the exit code.
  int Write(std::vector<std::string> lists, std::uint8_t bMode,
            std::span<const SegmentView> table = kTable) {
    control::EndSequence end;
    end.pCommitWorkFiles = pCommitMp2;
    end.pCloseWorkFiles = [] {
      pCloseLst();
      pCloseMp2();
    };
    return control::RunProgram(end, [&] { pWriteMp2("OUT.MP2", table, lists, bMode); });
  }

  TempDir dir_;
  std::string console_;
  dos::ScopedConsoleSink sink_{&console_};
};

constexpr const char* kNoMessages = "Error messages:    None\nWarning messages:  None\n";

// Both forms of one listing with every section kind: address and value
// symbols of every type, DataPtr and CodePtr between them, a symbol of a
// segment missing from the table, a name longer than its column, the first
// page of the table and everything behind "Groups & Segments" left out.
TEST_F(Symbols, BothFormsOfAListingWithEverySectionKind) {
  std::filesystem::copy_file(kData / "ALLKINDS.LST", "allkinds.lst");
  for (auto [bMode, sExpected] :
       {std::pair{MODELIST_INTEL, "INTEL.MP2"}, std::pair{MODELIST_VELO, "VELO.MP2"}}) {
    SCOPED_TRACE(sExpected);
    console_.clear();
    EXPECT_EQ(Write({"ALLKINDS.LST"}, bMode), 0);
    EXPECT_EQ(console_, kNoMessages);
    std::string expected = ReadHostFile((kData / sExpected).string());
    std::string actual = ReadHostFile("OUT.MP2");
    EXPECT_TRUE(expected == actual) << FirstDifferentLine(expected, actual);
  }
}

std::string IntelHeading(const std::string& sModule) {
  return "\fMODULE = " + sModule + "\r\n\r\nBASE    OFFSET TYPE SYMBOL       \r\n\r\n";
}

constexpr const char* kEmptySegmentMap =
    "\r\n Start  Stop   Length Name               Class\r\n\r\n\r\n";

// Small listings in the INTEL form: what the scan takes and where it stops.
TEST_F(Symbols, ModuleSectionsOfSmallListings) {
  const SegmentView code[] = {{"CODE", "CODE", "CODE", 0xF0000, 0xF0013, 0x14, 0xF000}};
  const std::string kTitles = "Symbol Table\r\n\fTurbo Assembler  Page 2\r\nSymbol Table\r\n";
  struct Case {
    const char* sWhat;
    std::string sListing;
    std::string sModule;  // the map behind the segment map
  };
  const Case cases[] = {
      {"no symbol table: the heading only", "FOO Near CODE:0012\r\nGroups & Segments\r\n",
       IntelHeading("T")},
      {"no page title behind the table's first line",
       "Symbol Table\r\nFOO Near CODE:0012\r\nGroups & Segments\r\n", IntelHeading("T")},
      {"the Near symbol at F000:0012",
       kTitles + "FOO\t\t\t\t  Near\t CODE:0012\r\nGroups & Segments\r\n",
       IntelHeading("T") + "F000H   0012H  SYM  FOO\r\n\r\n"},
      {"types in any case, value symbols and unknown types silent",
       kTitles + "A byte CODE:0001\r\nN Number 0004\r\nX Label CODE:0002\r\nB WORD CODE:0003\r\n",
       IntelHeading("T") + "F000H   0001H  SYM  A\r\nF000H   0003H  SYM  B\r\n"},
      {"DataPtr and CodePtr write nothing, the next symbol its own line",
       kTitles + "P DataPtr CODE:0000\r\nQ CodePtr CODE:0002\r\nR Near CODE:0004\r\n",
       IntelHeading("T") + "F000H   0004H  SYM  R\r\n"},
      {"an address symbol without its offset writes nothing",
       kTitles + "S Near\r\nT Near CODE\r\nU Near CODE:0006\r\n",
       IntelHeading("T") + "F000H   0006H  SYM  U\r\n"},
      {"records, structures and macros write nothing in INTEL",
       kTitles + "Record Name\r\n??1R 8 8\r\nStructure Name\r\nS1\r\nMacro Name\r\nM1\r\n",
       IntelHeading("T")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sWhat);
    WriteHostFile("T.LST", c.sListing);
    EXPECT_EQ(Write({"T.LST"}, MODELIST_INTEL, code), 0);
    std::string expected =
        "\r\n Start  Stop   Length Name               Class\r\n\r\n"
        " F0000H F0013H 00014H CODE               CODE\r\n\r\n" +
        c.sModule;
    EXPECT_EQ(ReadHostFile("OUT.MP2"), expected);
  }
}

TEST_F(Symbols, EveryListingGivesItsModuleInOrder) {
  WriteHostFile("ONE.LST", "no table\r\n");
  WriteHostFile("sub/two.lst", "Symbol Table\r\nSymbol Table\r\nX Byte D:0001\r\nGroups & Se\r\n");
  EXPECT_EQ(Write({"ONE.LST", "SUB\\TWO.LST"}, MODELIST_VELO, {}), 0);
  EXPECT_EQ(ReadHostFile("OUT.MP2"),
            std::string(kEmptySegmentMap) + "MODULE = ONE\r\n\r\nMODULE = TWO\r\n\r\n" +
                "Symbol Table\r\n" + "X                                Byte       0000:0001H\r\n" +
                "\r\n");
}

// A listing that is not there ends the run through the fatal path.
TEST_F(Symbols, MissingListingIsFatal) {
  WriteHostFile("ONE.LST", "");
  EXPECT_EQ(Write({"ONE.LST", "NOFILE.LST"}, MODELIST_INTEL), 1);
  EXPECT_EQ(console_,
            "***Fatal*** IO Error File: NOFILE.LST Open\n"
            "Error messages:    1\nWarning messages:  None\n");
}

// A map that cannot be written is no success.
TEST_F(Symbols, FullDiskIsFatal) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  control::EndSequence end;
  end.pCloseWorkFiles = [] { pCloseMp2(); };
  int rc = control::RunProgram(end, [] { pWriteMp2("/dev/full", kTable, {}, MODELIST_INTEL); });
  EXPECT_EQ(rc, 1);
  EXPECT_NE(console_.find("***Fatal*** IO Error File: /dev/full Write"), std::string::npos);
}

TEST(ModuleName, IsTheFileNameUpperCasedToEightCharacters) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"SOUSTRUH.LST", "SOUSTRUH"},
      {"C:\\PLC\\soustruh.lst", "SOUSTRUH"},
      {"dir/LONGNAME123.LST", "LONGNAME"},
      {"NOEXT", "NOEXT"},
      {"..\\A.B.LST", "A"},
  };
  // clang-format on
  for (auto [sIn, sOut] : cases) EXPECT_EQ(fModuleName(sIn), sOut) << sIn;
}

}  // namespace
}  // namespace segloc
