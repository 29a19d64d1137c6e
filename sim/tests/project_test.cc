// Reading the project and the scenario: what the simulated program is made
// of, and how bad input is reported.
#include "sim/project.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/monitor.h"
#include "sim/scenario.h"
#include "sim/tests/sim_client.h"

namespace sim {
namespace {

// The process id in the name keeps test programs that run at the same time off each other's files.
// The caller removes the file.
std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("korvet_sim_" + std::to_string(getpid()) + "_" + name))
                         .string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes it, so
  // a loader can open the path at once. Binary mode keeps the \r\n of the test texts as written.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Listing, StatementLinesMarkersAndJumps) {
  Project p;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadListing(testing::TestData("step.LS1"), p, error, warnings)) << error;
  EXPECT_TRUE(warnings.empty());
  std::string shape;  // number, D or -, and the jump's target line
  for (const ProgramLine& line : p.aProgram) {
    shape += std::to_string(line.liNumber) + (line.lTraced ? "D" : "-");
    // iTarget is an index into aProgram, not a line number, so the number has to be looked up
    // there. It is used here only after the check that the line has a jump.
    if (line.bJump != kNoJump) shape += ">" + std::to_string(p.aProgram[line.iTarget].liNumber);
    shape += " ";
  }
  // Comment and label-only lines (C) and the error line are not statements;
  // a jump goes to the first statement from its label's line on.
  EXPECT_EQ(shape, "2- 3- 4- 5D 6D>9 7D 9D 10D>17 11D 12- 13D>15 14D 15D 17D ");
}

TEST(Listing, TheExampleProjectsJumpsAllResolve) {
  Project p;
  std::string error;
  std::vector<std::string> warnings;
  // Both this path and the one from TestData are relative to the working directory, so the tests
  // must run from the directory that holds tests/testdata, with compiler beside it.
  ASSERT_TRUE(LoadListing("../compiler/tests/testdata/example_soustruh/expected/SOUSTRUH.LS1", p,
                          error, warnings))
      << error;
  // gtest evaluates the streamed message only when the check fails, so warnings[0] is not read
  // from an empty vector.
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  std::size_t traced = 0, jumps = 0;
  for (const ProgramLine& line : p.aProgram) {
    traced += line.lTraced;
    jumps += line.bJump != kNoJump;
  }
  // Without these lower bounds a loader that returned an empty program would pass, as it has no
  // unresolved jump to warn of.
  EXPECT_GT(traced, 100u);
  EXPECT_GE(jumps, 2u);
}

TEST(Listing, AJumpToAMissingLabelIsAWarning) {
  std::string path = WriteTemp("nolabel.LS1", "   1 D    \tJUM\tNOWHERE\r\n   2 D    \tEND\r\n");
  Project p;
  std::string error;
  std::vector<std::string> warnings;
  // A missing label does not fail the load: the statement stays in the program and its jump is
  // turned into kNoJump, so nothing follows a target that does not exist.
  ASSERT_TRUE(LoadListing(path, p, error, warnings));
  ASSERT_EQ(warnings.size(), 1u);
  // The warning ends with the listing line as it stands, tabs included, but without its \r\n.
  EXPECT_EQ(warnings[0], path +
                             ":1: jump target NOWHERE: not found, the jump is not taken:    1 D" +
                             "    \tJUM\tNOWHERE");
  EXPECT_EQ(p.aProgram[0].bJump, kNoJump);
  std::remove(path.c_str());
}

TEST(Map, AddressesAreTheOffsets) {
  Project p;
  std::string error;
  ASSERT_TRUE(LoadMap(testing::TestData("step.MP2"), p, error)) << error;
  std::uint16_t w = 0;
  // The scenario test below names the same symbol as X, so both spellings lead to 0x1234.
  EXPECT_TRUE(fAddressOf(p, "x", w));
  EXPECT_EQ(w, 0x1234);
  EXPECT_TRUE(fMechAddress(p, "MAZANI", w));
  EXPECT_EQ(w, 0x002F);  // the current-line word, 3 bytes behind the symbol
  EXPECT_TRUE(fMechAddress(p, "???PRIPR_LINE", w));
  EXPECT_EQ(w, 0x0040);
  // 1A2CH is no symbol of the map: it is read as a hexadecimal number and comes back as the
  // address itself.
  EXPECT_TRUE(fAddressOf(p, "1A2CH", w));
  EXPECT_EQ(w, 0x1A2C);
  EXPECT_FALSE(fAddressOf(p, "NOSUCH", w));
  EXPECT_EQ(p.mSymbol.size(), 3u);  // the segment map's lines are no symbols
}

TEST(Memory, ImageFromAnAddressAndBounds) {
  std::string path = WriteTemp("image.bin", std::string("\x11\x22\x33", 3));
  Project p;
  std::string error;
  // The address after @ is hexadecimal. Three bytes from FFFD fill FFFD, FFFE and FFFF, the last
  // place where they still fit.
  ASSERT_TRUE(LoadMemory(path + "@FFFD", p, error)) << error;
  EXPECT_EQ(p.abMemory[0xFFFD], 0x11);
  EXPECT_EQ(p.abMemory[0xFFFF], 0x33);
  // One address further, the third byte would land at 10000h, past the 64 KB, so the load is
  // refused.
  EXPECT_FALSE(LoadMemory(path + "@FFFE", p, error));
  EXPECT_EQ(error, path + ": 3 bytes do not fit in the memory from FFFE");
  EXPECT_FALSE(LoadMemory(path + "@XYZ", p, error));
  std::remove(path.c_str());
}

TEST(Scenario, ValuesFaultsAndMemory) {
  Project p;
  std::string error;
  ASSERT_TRUE(LoadMap(testing::TestData("step.MP2"), p, error));
  std::string path = WriteTemp("ok.scn",
                               "; values\r\n"
                               "line 7 rlo 1 0 dr 10  # two passes\n"
                               "random 42\n"
                               "mech MAZANI 141 0\n"
                               "byte X 5A 01\n"
                               "word 10 1234\n"
                               "cycle 5\n"
                               "fault drop at=6 type=status count=0 after=2\n");
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadListing(testing::TestData("step.LS1"), p, error, warnings));
  Scenario sc;
  ASSERT_TRUE(LoadScenario(path, p, sc, error, &warnings)) << error;
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(sc.mLine[7].abRlo, (std::vector<std::uint8_t>{1, 0}));
  // The number base depends on the statement: dr 10 is decimal ten, mech 141 becomes the BCD word
  // 0x0141, and the address and value of word 10 1234 are hexadecimal.
  EXPECT_EQ(sc.mLine[7].awDr, (std::vector<std::uint16_t>{10}));
  EXPECT_TRUE(sc.lRandom);
  EXPECT_EQ(sc.liSeed, 42u);
  ASSERT_EQ(sc.aMech.size(), 1u);
  EXPECT_EQ(sc.aMech[0].wAddress, 0x002F);
  EXPECT_EQ(sc.aMech[0].awBcd, (std::vector<std::uint16_t>{0x0141, 0}));
  // Byte and word statements write into the project's memory during the load. The values of byte
  // go to successive addresses, here 0x1234 and 0x1235.
  EXPECT_EQ(p.abMemory[0x1234], 0x5A);
  EXPECT_EQ(p.abMemory[0x1235], 0x01);
  // A word is stored low byte first: 1234 puts 34 at 0x10 and 12 at 0x11.
  EXPECT_EQ(p.abMemory[0x10], 0x34);
  EXPECT_EQ(p.abMemory[0x11], 0x12);
  EXPECT_EQ(sc.iCycleMs, 5);
  ASSERT_EQ(sc.aFault.size(), 1u);
  EXPECT_EQ(sc.aFault[0].Name(), "drop");
  // The at= setting of a drop ends up in iValue; type, count and after have fields of their own.
  EXPECT_EQ(sc.aFault[0].iValue, 6);
  EXPECT_EQ(sc.aFault[0].bType, kStatusFrame);
  EXPECT_EQ(sc.aFault[0].iCount, 0);
  EXPECT_EQ(sc.aFault[0].iAfter, 2);
  std::remove(path.c_str());
}

TEST(Scenario, ValuesForALineTheProgramLacksAreWarnedOf) {
  Project p;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadListing(testing::TestData("step.LS1"), p, error, warnings));
  std::string path = WriteTemp("c.scn", "line 8 rlo 1\nline 9 rlo 1\n");
  Scenario sc;
  ASSERT_TRUE(LoadScenario(path, p, sc, error, &warnings));
  // Line 8 is the label SKIP: alone, a comment line.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          path + ":1: line 8 is no statement line of the listing: line 8 rlo 1"}));
  std::remove(path.c_str());
}

TEST(Scenario, BadLinesSayWhereAndWhat) {
  struct Case {
    std::string line;
    std::string message;
  };
  // clang-format off
  const Case kCases[] = {
    {"line x rlo 1", "a decimal line number must follow line"},
    {"line 7 1", "rlo or dr must come before the values"},
    {"line 7 rlo 2", "bad rlo value 2"},
    {"line 7", "no rlo or dr values"},
    {"mech NOSUCH 1", "mech takes a mechanism name (or address) and its lines"},
    {"byte FFFF 1 2", "beyond the end of the memory"},
    {"word 10 10000", "bad value 10000"},
    {"cycle 0", "cycle takes milliseconds, 1 to 10000"},
    {"fault thunder", "unknown fault thunder (checksum, drop, split, junk, silence or mechcount)"},
    {"fault split,delay=x", "bad value in delay=x"},
    {"fault junk bytes=0", "bad value in bytes=0"},
    {"fault checksum colour=red", "unknown fault setting colour=red"},
    {"fault checksum ms=5", "unknown fault setting ms=5"},        // another fault's setting
    {"fault silence type=status", "unknown fault setting type=status"},
    {"fault mechcount delta=0", "bad value in delta=0"},
    {"jump 7", "unknown statement jump"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    std::string path = WriteTemp("bad.scn", "; first\n" + c.line + "\n");
    // Project and scenario are new for each case, with no map or listing loaded, so the message
    // depends on the bad line alone.
    Project p;
    Scenario sc;
    std::string error;
    EXPECT_FALSE(LoadScenario(path, p, sc, error)) << c.line;
    EXPECT_EQ(error, path + ":2: " + c.message + ": " + c.line);
    std::remove(path.c_str());
  }
}

TEST(Monitor, ScenarioValuesTurnPerPassAndMechanismsPerCycle) {
  Project p;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadListing(testing::TestData("step.LS1"), p, error, warnings));
  Scenario sc;
  sc.mLine[5].abRlo = {1};
  sc.mLine[7].awDr = {10, 20};
  sc.aMech.push_back({0x002F, {0x0141, 0x0000}});
  Monitor m(p, sc);
  std::vector<std::string> events;
  Request set;
  set.bType = kStatusFrame;
  set.bCommand = kBreakSet;
  set.liLine = 7;
  m.Receive(set, events);
  m.RunCycle(events);
  ASSERT_TRUE(m.Stopped());
  EXPECT_EQ(m.Dr(), 10);
  // The shift binds tighter than the or, so this is low byte | (high byte << 8): 41 and 01 give
  // 0x0141.
  EXPECT_EQ(p.abMemory[0x2F] | p.abMemory[0x30] << 8, 0x0141);
  Request run;
  run.bType = kStatusFrame;
  run.bCommand = kBreakRun;
  m.Receive(run, events);
  m.RunCycle(events);
  ASSERT_TRUE(m.Stopped());  // the same line, a cycle later
  EXPECT_EQ(m.StopLine(), 7u);
  EXPECT_EQ(m.Dr(), 20);
  EXPECT_EQ(m.CycleCount(), 1u);
  EXPECT_EQ(p.abMemory[0x2F] | p.abMemory[0x30] << 8, 0x0000);
  // Receive and RunCycle append to the same list, so it shows the order of stops and runs. Setting
  // the breakpoint adds no event.
  EXPECT_EQ(events, (std::vector<std::string>{"program stops at line 7 (RLO 1, DR 10)",
                                              "program runs on from line 7",
                                              "program stops at line 7 (RLO 1, DR 20)"}));
}

}  // namespace
}  // namespace sim
