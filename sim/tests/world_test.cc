// The outside world of the program: timed statements of the scenario, the
// follows, the expectations, and what is written of them (failure lines,
// JUnit XML, the CSV record).
#include "sim/world.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/run.h"
#include "sim/tests/sim_client.h"

namespace sim {
namespace {

// The file is complete and closed on return, as the unnamed stream ends with its statement. The
// process id keeps parallel runs apart, and the prefix differs from the one in the project tests,
// so their files do not collide either.
std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("korvet_world_" + std::to_string(getpid()) + "_" + name))
                         .string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The map of step.MP2 and a few names of its own.
struct WorldTest : ::testing::Test {
  // If the map does not load, the fatal failure here makes gtest skip the test's body, so no test
  // runs with half of its names.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadMap(testing::TestData("step.MP2"), p, error)) << error;
    // The three names lie side by side: VENTIL and LAMPA are one byte each, and WORD.POCET takes
    // 0x42 and 0x43. Tests that write p.abMemory directly rely on these addresses.
    p.mSymbol["VENTIL"] = 0x40;
    p.mSymbol["LAMPA"] = 0x41;
    p.mSymbol["POCET"] = 0x42;
  }
  // The path is kept because the expected messages begin with it and TearDown removes the file. A
  // second Load in the same test overwrites the same file; sc is not reset here, so a test that
  // loads again must do that itself.
  bool Load(const std::string& text, std::string& error) {
    path = WriteTemp("w.scn", text);
    return LoadScenario(path, p, sc, error);
  }
  void TearDown() override {
    if (!path.empty()) std::remove(path.c_str());
  }
  // Runs the world over cycles of ms, calling program after each cycle's
  // start; returns the sections asked for, with their times.
  std::string Run(int ms, const std::function<void(std::int64_t)>& program) {
    // The world lives only for this call, so a scenario can be run again from time 0. Memory is
    // not reset: it belongs to the fixture's project.
    World w(sc, io);
    std::string sections;
    for (std::int64_t t = 0;; t += ms) {
      std::vector<TimedKind> a;
      // The world acts before the program, as at the start of a real cycle: what program writes at
      // t is first seen by the expectations at t + ms.
      w.BeginCycle(t, a);
      for (TimedKind k : a)
        sections += (k == TimedKind::kPisClear ? "clear@" : "halt@") + std::to_string(t) + " ";
      // The test comes after BeginCycle, so whatever is due at the end time is still carried out
      // and checked, but the program does not run any more. With an end of 100 ms and cycles of 10
      // the last call of program is at 90.
      if (t >= ScenarioEndMs(sc)) break;
      program(t);
    }
    // The results are copied out because w is gone when the function returns.
    outcomes = w.Outcomes();
    failures = w.Failures();
    return sections;
  }
  Project p;
  Scenario sc;
  // Declared after p, since members are built in that order and io is made from p. It works on the
  // fixture's memory, so direct writes to p.abMemory are visible to the world.
  MemoryIo io{p};
  std::string path;
  std::vector<Outcome> outcomes;
  std::size_t failures = 0;
};

TEST_F(WorldTest, TimedStatementsAreReadInTimeOrder) {
  std::string error;
  ASSERT_TRUE(
      Load("at 1.5 s set VENTIL.0 1\n"
           "at 200ms set WORD.POCET 1234   ; a word\n"
           "from 1 s to 2.25 s expect LAMPA.3 0\n"
           "at 3 s pis_clear\n"
           "at 3 s pis_halt\n"
           "follow LAMPA.1 -VENTIL.0 200 ms\n"
           "at 0.5 s expect PORT80H.7 1\n"
           "end 4 s\n"
           "line 5 rlo 1\n"
           "at 0.5 s expect WORD.MAZANI+3 0141\n",
           error))
      << error;
  ASSERT_EQ(sc.aTimed.size(), 7u);
  // The offset is added to the symbol's own address: MAZANI is at 0x2C, and 3 more gives 0x2F.
  EXPECT_EQ(sc.aTimed[2].op.wAddress, 0x2F);  // the mechanism's line word
  EXPECT_EQ(sc.aTimed[2].op.kind, OperandKind::kWord);
  // With the MAZANI entry taken out, the indexes below count the six remaining statements.
  sc.aTimed.erase(sc.aTimed.begin() + 2);
  EXPECT_EQ(sc.aTimed[0].liAtMs, 200);
  EXPECT_EQ(sc.aTimed[0].op.kind, OperandKind::kWord);
  EXPECT_EQ(sc.aTimed[0].op.wAddress, 0x42);
  EXPECT_EQ(sc.aTimed[0].liValue, 0x1234u);
  EXPECT_EQ(sc.aTimed[1].op.kind, OperandKind::kPortBit);
  // The two values of 80h mean different things: here it is the port's number, in the mask below
  // it is bit 7.
  EXPECT_EQ(sc.aTimed[1].op.wAddress, 0x80);
  EXPECT_EQ(sc.aTimed[1].op.bMask, 0x80);
  EXPECT_EQ(sc.aTimed[2].kind, TimedKind::kExpect);
  // 2.25 s is kept as whole milliseconds. The mask 0x08 on the next line is bit 3 of LAMPA.
  EXPECT_EQ(sc.aTimed[2].liUntilMs, 2250);
  EXPECT_EQ(sc.aTimed[2].op.bMask, 0x08);
  EXPECT_EQ(sc.aTimed[3].liAtMs, 1500);
  // Each statement keeps its line in the file through the sorting, as failure messages need it.
  EXPECT_EQ(sc.aTimed[3].iLine, 1u);
  EXPECT_EQ(sc.aTimed[4].kind, TimedKind::kPisClear);
  EXPECT_EQ(sc.aTimed[5].kind, TimedKind::kPisHalt);
  ASSERT_EQ(sc.aFollow.size(), 1u);
  // The minus sign before VENTIL.0 is what sets lInvert.
  EXPECT_TRUE(sc.aFollow[0].lInvert);
  EXPECT_EQ(sc.aFollow[0].liDelayMs, 200);
  EXPECT_EQ(ScenarioEndMs(sc), 4000);
  // Values for program lines matter only to the scripted walk, so such a statement is also listed
  // with its place and text.
  EXPECT_EQ(sc.asScriptedOnly, (std::vector<std::string>{path + ":9: line 5 rlo 1"}));
}

// A time needs a unit and must come out in whole milliseconds: 1.5 s is 1500, but 1.5555 s would
// be 1555.5, so it is refused just like 1.5 ms.
TEST_F(WorldTest, BadTimedStatementsSayWhatIsWrong) {
  struct Case {
    std::string line, message;
  };
  // clang-format off
  const Case kCases[] = {
    {"at 1.5 set VENTIL 1", "a time (1.5 s, 200 ms) must follow at"},
    {"at 1.5555 s set VENTIL 1", "a time (1.5 s, 200 ms) must follow at"},
    {"at 1.5 ms set VENTIL 1", "a time (1.5 s, 200 ms) must follow at"},
    {"at 1 s", "set, expect, pis_clear or pis_halt must follow the time"},
    {"at 1 s sit VENTIL 1", "set, expect, pis_clear or pis_halt must follow the time"},
    {"at 1 s set NOSUCH 1", "no such name or address NOSUCH"},
    {"at 1 s set VENTIL.0 2", "a bit is 0 or 1, not 2"},
    {"at 1 s set VENTIL 100", "bad value 100 (hexadecimal, at most FF)"},
    {"at 1 s expect WORD.POCET 1G", "bad value 1G (hexadecimal, at most FFFF)"},
    {"at 1 s expect VENTIL", "a name and a value must follow expect"},
    {"at 1 s pis_clear now", "pis_clear takes nothing more"},
    {"from 1 s expect VENTIL 1", "from takes a time, to and a time"},
    {"from 2 s to 1 s expect VENTIL 1", "the interval ends before it begins"},
    {"from 1 s to 2 s set VENTIL 1", "expect must follow the interval"},
    {"follow VENTIL.0 LAMPA.0", "follow takes a name, the name it follows and a delay"},
    {"follow VENTIL.0 LAMPA.0 soon", "the delay (200 ms, 1 s) must end the follow"},
    {"follow VENTIL.0 LAMPA 1 s", "VENTIL.0 and LAMPA differ in size"},
    {"follow VENTIL.0 -NIC 1 s", "no such name or address NIC"},
    {"end later", "end takes a time"},
    {"at 1 s set VENTIL+X 1", "no such name or address VENTIL+X"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    // A failed load may leave statements behind that were read before the bad line; an empty
    // scenario keeps the cases independent.
    sc = Scenario();
    std::string error;
    EXPECT_FALSE(Load("; first\n" + c.line + "\n", error)) << c.line;
    EXPECT_EQ(error, path + ":2: " + c.message + ": " + c.line);
  }
}

TEST_F(WorldTest, SettingsFollowsAndSections) {
  std::string error;
  ASSERT_TRUE(
      Load("at 25 ms set VENTIL.0 1\n"
           "at 60 ms set VENTIL.0 0\n"
           "follow LAMPA.0 VENTIL.0 20 ms\n"
           "follow LAMPA.1 -VENTIL.0 0 ms\n"
           "at 40 ms pis_halt\n"
           "end 100 ms\n",
           error))
      << error;
  std::string trace;
  std::string sections = Run(10, [&](std::int64_t t) {
    // An entry is the time, then the VENTIL and LAMPA bytes. After VENTIL.0 is cleared at 60,
    // LAMPA.0 is just coming on from the change seen at 40. The clearing is seen at 70, where
    // LAMPA.1 comes back at once (3), and LAMPA.0 goes off at 90 (2).
    trace += std::to_string(t) + ":" + std::to_string(p.abMemory[0x40]) +
             std::to_string(p.abMemory[0x41]) + " ";
  });
  // The set lands at the first cycle from its time on (30 ms); the follow
  // sees the change at the next cycle start (40) and answers 20 ms later;
  // the inverse one answers at once.
  EXPECT_EQ(trace, "0:02 10:02 20:02 30:12 40:10 50:10 60:01 70:03 80:03 90:02 ");
  EXPECT_EQ(sections, "halt@40 ");
}

TEST_F(WorldTest, ExpectationsAtATimeAndOverAnInterval) {
  std::string error;
  ASSERT_TRUE(
      Load("at 0 s set POCET 07\n"
           "at 30 ms expect POCET 08        ; held\n"
           "at 30 ms expect LAMPA.2 1       ; fails\n"
           "from 0 ms to 50 ms expect VENTIL 00  ; fails at 40\n"
           "from 5 ms to 6 ms expect LAMPA 00    ; no cycle inside: checked at 10\n",
           error))
      << error;
  Run(10, [&](std::int64_t t) {
    // Written during the cycle at 20, the 8 is in place when the expectation looks at the start of
    // the cycle at 30.
    if (t == 20) p.abMemory[0x42] = 8;
    // The cycle at 30 has already been checked when this is written, so the interval first fails
    // at 40.
    if (t == 30) p.abMemory[0x40] = 0x5A;
  });
  // Outcomes follow the lines of the file, not time: the interval from 0 ms starts first but is
  // outcomes[2]. The set statement has no outcome.
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(failures, 2u);
  EXPECT_FALSE(outcomes[0].lFailed);
  EXPECT_TRUE(outcomes[0].lChecked);
  EXPECT_TRUE(outcomes[1].lFailed);
  // A bit is written as one digit, a byte as two hexadecimal ones. The plain MemoryIo knows no
  // writer, hence the ending.
  EXPECT_EQ(FailureText(sc, outcomes[1]),
            path + ":3: at 0.030 s LAMPA.2 expected 1, found 0, written by no statement");
  EXPECT_TRUE(outcomes[2].lFailed);
  // The time of the first failure is kept, although VENTIL stays 5A until the interval ends at 50.
  EXPECT_EQ(outcomes[2].liFailMs, 40);
  EXPECT_EQ(FailureText(sc, outcomes[2]),
            path + ":4: at 0.040 s VENTIL expected 00, found 5A, written by no statement");
  EXPECT_TRUE(outcomes[3].lChecked);
  EXPECT_FALSE(outcomes[3].lFailed);
}

// A controller whose every write comes from line 42.
struct WrittenIo : MemoryIo {
  using MemoryIo::MemoryIo;
  std::uint32_t LastWriter(const Operand&) const override { return 42; }
  // The text has something for each step of the output: the tab in front and the spaces at the end
  // are trimmed, & must be escaped in XML, and the byte 8E must be converted to UTF-8, where it is
  // C3 84. The tab inside stays.
  std::string LineText(std::uint32_t) const override { return "\tWR\tLAMPA & \x8E  "; }
};

TEST_F(WorldTest, JUnitHasOneCasePerExpectation) {
  std::string error;
  ASSERT_TRUE(Load("at 10 ms expect LAMPA.0 1\nat 10 ms expect LAMPA.1 0\n", error)) << error;
  WrittenIo wio(p);
  World w(sc, wio);
  std::vector<TimedKind> a;
  // Both expectations are due at 10 ms, so this single cycle settles them.
  w.BeginCycle(10, a);
  // In the plain failure text the & and the byte 8E stay as they are; escaping and conversion
  // belong to WriteJUnit.
  EXPECT_EQ(FailureText(sc, w.Outcomes()[0]),
            path + ":1: at 0.010 s LAMPA.0 expected 1, found 0, last written by line 42: WR\t" +
                "LAMPA & \x8E");
  std::string xml = path + ".xml";
  ASSERT_TRUE(WriteJUnit(xml, sc, w.Outcomes(), 0.25, error)) << error;
  // The path is expected in the XML unchanged, which holds as long as the temporary directory's
  // name has no character that XML escapes.
  std::string esc = path;
  // The failed expectation has a failure element, with the same text as attribute and as content;
  // the one that held is an empty testcase. The 0.25 passed in is printed with three decimals.
  EXPECT_EQ(ReadAll(xml),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites tests=\"2\" failures=\"1\" time=\"0.250\">\n"
            "  <testsuite name=\"" +
                esc +
                "\" tests=\"2\" failures=\"1\" time=\"0.250\">\n"
                "    <testcase classname=\"" +
                esc +
                "\" name=\"line 1: at 10 ms expect LAMPA.0 1\" "
                "time=\"0\">\n"
                "      <failure message=\"" +
                esc +
                ":1: at 0.010 s LAMPA.0 expected 1, found 0, last "
                "written by line 42: WR\tLAMPA &amp; \xC3\x84\" type=\"expect\">" +
                esc +
                ":1: at 0.010 s LAMPA.0 expected 1, found 0, last written by line 42: WR\tLAMPA "
                "&amp; \xC3\x84</failure>\n"
                "    </testcase>\n"
                "    <testcase classname=\"" +
                esc +
                "\" name=\"line 2: at 10 ms expect LAMPA.1 0\" "
                "time=\"0\"/>\n"
                "  </testsuite>\n</testsuites>\n");
  std::remove(xml.c_str());
  // A directory that is not there: an error, and nothing left behind.
  EXPECT_FALSE(WriteJUnit("/nonexistent/dir/r.xml", sc, w.Outcomes(), 0, error));
  EXPECT_EQ(error,
            "/nonexistent/dir/r.xml: cannot create the JUnit file: No such file or directory");
}

TEST_F(WorldTest, RecordPerCycleAndOnChange) {
  Operand bit, word;
  ASSERT_TRUE(DefaultOperand(p, "VENTIL.0", bit));
  ASSERT_TRUE(DefaultOperand(p, "WORD.POCET", word));
  for (bool lOnChange : {false, true}) {
    // The file starts with other contents, to show that recording does not touch them before
    // Close.
    std::string csv = WriteTemp(lOnChange ? "c.csv" : "a.csv", "old");
    Recorder r;
    std::string error;
    ASSERT_TRUE(r.Open(csv, {bit, word}, lOnChange, error)) << error;
    // The pass before left a 1 here; without the reset the second recording would have no change
    // at 20 ms.
    p.abMemory[0x40] = 0;
    for (int t = 0; t < 40; t += 10) {
      if (t == 20) p.abMemory[0x40] = 1;
      r.Sample(t, io);
    }
    EXPECT_EQ(ReadAll(csv), "old");  // until it is complete
    ASSERT_TRUE(r.Close(error)) << error;
    // Both forms begin with the first sample. After that the recording on change adds a row only
    // at 20 ms, where VENTIL.0 turns, while the other has a row for all four samples.
    EXPECT_EQ(ReadAll(csv), lOnChange ? "time_s,VENTIL.0,WORD.POCET\n0.000,0,0000\n0.020,1,0000\n"
                                      : "time_s,VENTIL.0,WORD.POCET\n0.000,0,0000\n0.010,0,0000\n"
                                        "0.020,1,0000\n0.030,1,0000\n");
    std::remove(csv.c_str());
  }
}

// The fast run over the scripted walk: the settings land, the expectations
// are reported, and the exit code says whether all held.
TEST_F(WorldTest, AFastRunReportsWhatFailed) {
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadListing(testing::TestData("step.LS1"), p, error, warnings));
  ASSERT_TRUE(
      Load("cycle 20\n"
           "at 0.1 s set LAMPA 5A\n"
           "at 0.1 s expect LAMPA 00   ; before the setting of the same time\n"
           "at 0.12 s expect LAMPA 5A\n"
           "at 0.2 s expect VENTIL.0 1\n"
           "at 0.2 s pis_clear\n",
           error))
      << error;
  // The failing pass must come first, because the other one removes the failing expectation from
  // sc for good.
  for (bool lFail : {true, false}) {
    // In order of time the entries are the set and the expect at 100 ms, the expect at 120, then
    // VENTIL.0 at 200 as index 3, and pis_clear.
    if (!lFail) sc.aTimed.erase(sc.aTimed.begin() + 3);  // the VENTIL.0 one
    ScriptedController walk(p, sc);
    std::vector<std::string> events;
    walk.Start(events);
    std::string xml = path + ".xml";
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream sets the pointer and size reliably only on a flush or close, so both streams
    // are closed before their text is read. The buffers must be freed by the caller.
    std::FILE* out = open_memstream(&text, &size);
    char* infoText = nullptr;
    std::size_t infoSize = 0;
    std::FILE* info = open_memstream(&infoText, &infoSize);
    int rc = RunScenarioFast(walk, sc, io, {}, xml, out, info, error);
    std::fclose(out);
    std::fclose(info);
    std::string summary = infoText;
    std::free(infoText);
    EXPECT_EQ(rc, lFail ? 1 : 0);
    // Failures go to out and nothing else does, so it stays empty when all expectations held; the
    // warning and the summary go to info.
    EXPECT_EQ(std::string(text), lFail ? path +
                                             ":5: at 0.200 s VENTIL.0 expected 1, found 0, "
                                             "written by no statement\n"
                                       : "");
    std::free(text);
    // The warning appears because the scenario has a pis_clear. The count covers expectations
    // alone: three in the first pass, two after the erase.
    EXPECT_EQ(summary,
              "korvet-sim: warning: the scripted walk runs no sections: pis_clear and pis_halt do "
              "nothing\nkorvet-sim: " +
                  path + (lFail ? ": 2 of 3" : ": 2 of 2") + " expectations held\n");
    EXPECT_NE(ReadAll(xml).find(lFail ? "failures=\"1\"" : "failures=\"0\""), std::string::npos);
    std::remove(xml.c_str());
    // The run left LAMPA at 5A. The next pass expects 00 at 0.1 s, before the setting, so it needs
    // a clean byte.
    p.abMemory[0x41] = 0;
  }
}

}  // namespace
}  // namespace sim
