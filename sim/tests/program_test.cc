// The executor on small programs compiled by KALORA: the memory expected
// after a number of cycles, worked out by hand from what the generated code
// does.
#include "sim/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"
#include "sim/exec.h"

namespace sim {
namespace {

// A program of the usual frame: the declarations, the body of PIS_INIT and
// of PROVOZ_VYSTUP (traced), and any sections of its own.
struct Source {
  std::string sData;
  std::string sMain;
  std::string sInit;
  std::string sOther;  // further sections, written before PROVOZ_VYSTUP
};

std::string Frame(const Source& s) {
  return "\tDATA\n" + s.sData + "\tSTART\n\tPIS_INIT\n" + s.sInit +
         "\tPIS_INIT_END\n\tPIS_CLEAR\n\tPIS_CLEAR_END\n\tPIS_HALT\n\tPIS_HALT_END\n"
         "\tDEBUG\tON\n\tVSTUP\n\tVSTUP_END\n" +
         s.sOther +
         "\tPRIPRAVNE_FUNKCE\n\tPRIPRAVNE_FUNKCE_END\n"
         "\tZAVERECNE_FUNKCE\n\tZAVERECNE_FUNKCE_END\n"
         "\tPROVOZ_VYSTUP\n" +
         s.sMain + "\tPROVOZ_VYSTUP_END\n\tSTOP\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  // Compiles the text as T.PIS and loads T.LS1 without a map.
  bool Build(const std::string& text) {
    {
      std::ofstream out("T.PIS", std::ios::binary);
      out << text;
    }
    std::string console;
    {
      dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
      dos::ScopedConsoleSink sink(&console);
      exit_ = kalora::KaloraRun({"T.PIS"});
      kalora::ResetCompileState();
    }
    EXPECT_EQ(exit_, 0) << console;
    report_ = LoadReport();
    bool ok = p_.Load("T.LS1", "", report_);
    return ok;
  }
  bool Build(const Source& s) { return Build(Frame(s)); }

  // Runs n cycles (the first begins with PIS_INIT).
  void Cycles(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(p_.RunCycle(), Program::Stop::kCycleEnd) << p_.FaultText();
  }
  ProgramSymbol Sym(const std::string& name) {
    ProgramSymbol s;
    EXPECT_TRUE(p_.Lookup(name, s)) << name;
    return s;
  }
  int Bit(const std::string& name) {
    ProgramSymbol s = Sym(name);
    return (p_.Byte(s.wAddress) & s.bMask) ? 1 : 0;
  }
  void Set(const std::string& name, int v) {
    ProgramSymbol s = Sym(name);
    p_.WriteBits(s.wAddress, s.bMask, v ? 0xFF : 0);
  }
  int Byte(const std::string& name) { return p_.Byte(Sym(name).wAddress); }
  int Word(const std::string& name) { return p_.Word(Sym(name).wAddress); }
  void SetWord(const std::string& name, int v) {
    p_.SetWord(Sym(name).wAddress, static_cast<std::uint16_t>(v));
  }
  // The listing line of the first statement whose text contains what.
  std::uint32_t LineOf(const std::string& what) {
    std::ifstream in("T.LS1");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(what) != std::string::npos && line.size() > 4) return std::stoul(line);
    }
    ADD_FAILURE() << what;
    return 0;
  }

  dos::testing::TempDir tmp_;
  Program p_;
  LoadReport report_;
  int exit_ = 0;
};

// Every statement the compiler has a handler for, the executor decodes;
// the hardware ones are those of the README's table.
TEST(ExecutorTables, EveryStatementHasADecoderAndTheReadmeListsThePlainOnes) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "README.md");
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::erase(readme, '`');
  for (auto table : {kalora::kStatements, kalora::kDualStatements}) {
    for (const kalora::Statement& row : table) {
      if (row.handler == nullptr) continue;
      const DecoderRow* d = fFindDecoder(row.name);
      ASSERT_NE(d, nullptr) << row.name;
    }
  }
  for (const PlainStatement& p : PlainMemoryStatements()) {
    EXPECT_NE(readme.find(std::string("| ") + p.sNames + " | " + p.sOnHere + " |"),
              std::string::npos)
        << p.sNames;
  }
}

TEST_F(ProgramTest, LatchWithAStopThatWins) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tSTART_B,STOP_B,,,,,,\nOUT:\tDFM\tMOTOR,,,,,,,\n",
                           .sMain = "\tLDR\tSTART_B\n\tLO\tMOTOR\n\tLA\t-STOP_B\n\tWR\tMOTOR\n",
                           .sInit = "",
                           .sOther = ""}));
  EXPECT_TRUE(report_.lLaidOut);
  struct Step {
    int start, stop, motor;
  } steps[] = {{0, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0},
               {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}};
  for (const Step& s : steps) {
    Set("START_B", s.start);
    Set("STOP_B", s.stop);
    Cycles(1);
    EXPECT_EQ(Bit("MOTOR"), s.motor) << "start " << s.start << " stop " << s.stop;
  }
  EXPECT_EQ(p_.LastWriter(Sym("MOTOR").wAddress), LineOf("WR\tMOTOR"));
}

TEST_F(ProgramTest, VariablesLiveAtTheMapsAddresses) {
  const Source src{.sData = "IN:\tDFM\tSTART_B,STOP_B,,,,,,\nOUT:\tDFM\tMOTOR,,,,,,,\n",
                   .sMain = "\tLDR\tSTART_B\n\tLO\tMOTOR\n\tLA\t-STOP_B\n\tWR\tMOTOR\n",
                   .sInit = "",
                   .sOther = ""};
  ASSERT_TRUE(Build(src));
  {
    std::ofstream map("T.MP2", std::ios::binary);
    map << "\r\nBASE    OFFSET TYPE SYMBOL\r\n\r\n"
        << "0800H   0200H  SYM  IN\r\n0800H   0300H  SYM  OUT\r\n"
        << "0800H   0049H  SYM  AKTUAL_LINE\r\n";
  }
  report_ = LoadReport();
  ASSERT_TRUE(p_.Load("T.LS1", "T.MP2", report_)) << report_.asError[0];
  EXPECT_FALSE(report_.lLaidOut);
  EXPECT_EQ(Sym("START_B").wAddress, 0x200);  // a bit of IN, bit 0
  EXPECT_EQ(Sym("STOP_B").bMask, 2);
  p_.WriteBits(0x200, 1, 1);
  Cycles(1);
  EXPECT_EQ(p_.Byte(0x300), 1);
  EXPECT_EQ(p_.LastWriter(0x300), LineOf("WR\tMOTOR"));
  // A name the program uses and the map has not got is named at load.
  {
    std::ofstream map("T.MP2", std::ios::binary);
    map << "0800H   0200H  SYM  IN\r\n";
  }
  report_ = LoadReport();
  EXPECT_FALSE(p_.Load("T.LS1", "T.MP2", report_));
  ASSERT_FALSE(report_.asError.empty());
  EXPECT_NE(report_.asError[0].find("LO MOTOR: the program does not know MOTOR"), std::string::npos)
      << report_.asError[0];
}

TEST_F(ProgramTest, PlcStackAcrossLdrToLo) {
  // Q = A OR (B AND C); R = (A AND B) XOR (C OR D), two results saved at once.
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tA,B,C,D,,,,\nOUT:\tDFM\tQ,R,,,,,,\n",
                           .sMain = "\tLDR\tA\n\tLDR\tB\n\tLA\tC\n\tLO\n\tWR\tQ\n"
                                    "\tLDR\tA\n\tLDR\tB\n\tLDR\tC\n\tLO\tD\n\tLX\n\tLA\n\tWR\tR\n",
                           .sInit = "",
                           .sOther = ""}));
  for (int v = 0; v < 16; ++v) {
    const int a = v & 1, b = (v >> 1) & 1, c = (v >> 2) & 1, d = (v >> 3) & 1;
    Set("A", a);
    Set("B", b);
    Set("C", c);
    Set("D", d);
    Cycles(1);
    EXPECT_EQ(Bit("Q"), a | (b & c)) << v;
    EXPECT_EQ(Bit("R"), a & (b ^ (c | d))) << v;
  }
}

TEST_F(ProgramTest, JumpOverARung) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tSKIP,A,,,,,,\nOUT:\tDFM\tQ,,,,,,,\n",
                           .sMain = "\tLDR\tSKIP\n\tJL1\tOVER\n\tLDR\tA\n\tWR\tQ\nOVER:\n",
                           .sInit = "",
                           .sOther = ""}));
  Set("A", 1);
  Cycles(1);
  EXPECT_EQ(Bit("Q"), 1);
  Set("SKIP", 1);
  Set("A", 0);
  Cycles(1);
  EXPECT_EQ(Bit("Q"), 1);  // the rung did not run
  Set("SKIP", 0);
  Cycles(1);
  EXPECT_EQ(Bit("Q"), 0);
}

TEST_F(ProgramTest, ConditionalBlockRunsOnlyOnAChange) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tX1,X2,X3,,,,,\nCNT:\tDS\t2\n",
                           .sMain = "\tDFCOND\tX1 AND X2\n\tCONDBL\tL1\n\tLOD\tWORD.CNT\n"
                                    "\tINR\n\tSTO\tWORD.CNT\nL1:\n",
                           .sInit = "",
                           .sOther = ""}));
  // The first pass compares with the cleared cell: a change.
  Cycles(1);
  EXPECT_EQ(Word("CNT"), 1);
  Cycles(3);
  EXPECT_EQ(Word("CNT"), 1);
  Set("X3", 1);  // not in the group
  Cycles(2);
  EXPECT_EQ(Word("CNT"), 1);
  Set("X1", 1);
  Cycles(2);
  EXPECT_EQ(Word("CNT"), 2);
  Set("X2", 1);
  Set("X1", 0);
  Cycles(1);
  EXPECT_EQ(Word("CNT"), 3);
}

TEST_F(ProgramTest, CounterReachesItsPresetAndIsReset) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tPULSE,RESET_C,,,,,,\nOUT:\tDFM\tDONE,,,,,,,\n"
                                    "C1:\tDS\t1\n",
                           .sMain = "\tLDR\tPULSE\n\tLOD\tCNST.3\n\tCU\tC1\n\tWR\tDONE\n"
                                    "\tLDR\tRESET_C\n\tLOD\t0\n\tSTO1\tBYTE.C1\n",
                           .sInit = "",
                           .sOther = ""}));
  Cycles(1);
  // Each rising edge counts once; the RLO is true in the cycle of the edge
  // that finds the count at or above the preset.
  struct Step {
    int pulse, count, done;
  } steps[] = {{1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}, {0, 2, 0},
               {1, 3, 1}, {1, 3, 0}, {0, 3, 0}, {1, 4, 1}};
  for (const Step& s : steps) {
    Set("PULSE", s.pulse);
    Cycles(1);
    EXPECT_EQ(Byte("C1"), s.count);
    EXPECT_EQ(Bit("DONE"), s.done);
    EXPECT_EQ(p_.Dr(), 0);  // the reset rung's LOD 0 is the last load
  }
  Set("RESET_C", 1);
  Cycles(1);
  EXPECT_EQ(Byte("C1"), 0);
}

TEST_F(ProgramTest, OnDelayInEachTimeBase) {
  // A time base section runs on every 5th, 50th, 500th, 5000th pass; the
  // timer counts one per run with its input true, and is true once it has
  // reached the preset: 10 runs of 0.1 s, or 1 run of the others, so the
  // output rises at run 11 or 2.
  ASSERT_TRUE(Build(Source{
      .sData = "IN:\tDFM\tI,,,,,,,\nOUT:\tDFM\tQ01,Q1,Q10,Q100,,,,\n"
               "T01:\tDS\t1\nT1:\tDS\t1\nT10:\tDS\t1\nT100:\tDS\t2\n",
      .sMain = "\tDFTM01\tL01\n\tLDR\tI\n\tLOD\tCNST.10\n\tTM\tBYTE.T01\n\tWR\tQ01\nL01:\n"
               "\tDFTM1\tL1\n\tLDR\tI\n\tLOD\tCNST.1\n\tTM\tT1\n\tWR\tQ1\nL1:\n"
               "\tDFTM10\tL10\n\tLDR\tI\n\tLOD\tCNST.1\n\tTM\tT10\n\tWR\tQ10\nL10:\n"
               "\tDFTM100\tL100\n\tLDR\tI\n\tLOD\tCNST.1\n\tTM\tWORD.T100\n\tWR\tQ100\nL100:\n",
      .sInit = "",
      .sOther = ""}));
  Set("I", 1);
  struct Edge {
    const char* out;
    int cycle;  // the cycle in which it rises
  } edges[] = {{"Q01", 55}, {"Q1", 100}, {"Q10", 1000}, {"Q100", 10000}};
  int done = 0;
  for (const Edge& e : edges) {
    Cycles(e.cycle - 1 - done);
    EXPECT_EQ(Bit(e.out), 0) << e.out;
    Cycles(1);
    done = e.cycle;
    EXPECT_EQ(Bit(e.out), 1) << e.out;
  }
  EXPECT_EQ(Byte("T01"), 10);
  // The input drops: each timer is cleared at its section's next run.
  Set("I", 0);
  Cycles(5);
  EXPECT_EQ(Bit("Q01"), 0);
  EXPECT_EQ(Byte("T01"), 0);
  EXPECT_EQ(Bit("Q1"), 1);
}

// A mechanism of three steps: V1 on and wait for ACK1 (at most 5 cycles),
// wait 3 cycles, V2 on and wait for ACK2 (at most 4 cycles), all off; a
// time-out sets FAULT.
const Source kMechanism{.sData =
                            "IN:\tDFM\tGO,ACK1,ACK2,,,,,\nOUT:\tDFM\tV1,V2,FAULT,,,,,\n"
                            "T1:\tDS\t1\nT2:\tDS\t1\n",
                        .sMain =
                            "\tLDR\tGO\n\tFL1\t1,M1\n"
                            "\tMECH_BEGIN\tM1\n"
                            "\tBEX\n\tFL\t1,V1\n\tLDR\tACK1\n\tTEX0\tBYTE.T1,5,CHYBA\n"
                            "\tTIM\tBYTE.T2,3\n"
                            "\tFL\t1,V2\n\tLDR\tACK2\n\tTEX0\tBYTE.T1,4,CHYBA\n"
                            "\tFL\t0,V1 AND V2\n\tJUM\tKONEC\n"
                            "CHYBA:\n\tFL\t1,FAULT\n"
                            "KONEC:\n\tMECH_END\n",
                        .sInit = "\tMECH_INIT\tM1\n",
                        .sOther = ""};

TEST_F(ProgramTest, MechanismWhoseTimeOutFires) {
  ASSERT_TRUE(Build(kMechanism));
  const std::uint16_t line = static_cast<std::uint16_t>(Sym("M1").wAddress + kMechLineCell);
  Cycles(1);
  EXPECT_EQ(p_.Word(line), 0);
  Set("GO", 1);
  Cycles(1);
  Set("GO", 0);
  EXPECT_EQ(Bit("V1"), 1);
  const std::uint32_t wait1 = LineOf("TEX0\tBYTE.T1,5");
  EXPECT_EQ(p_.Word(line), (wait1 / 1000 % 10) << 12 | (wait1 / 100 % 10) << 8 |
                               (wait1 / 10 % 10) << 4 | wait1 % 10);
  // Five more passes of the wait (the limit), and the sixth times out.
  Cycles(4);
  EXPECT_EQ(Byte("T1"), 5);
  EXPECT_EQ(Bit("FAULT"), 0);
  Cycles(1);
  EXPECT_EQ(Bit("FAULT"), 1);
  EXPECT_EQ(Byte("T1"), 0);
  EXPECT_EQ(p_.Word(line), 0);
  EXPECT_EQ(Byte("M1") & 1, 0);
}

TEST_F(ProgramTest, MechanismWhoseTimeOutDoesNotFire) {
  ASSERT_TRUE(Build(kMechanism));
  const std::uint16_t line = static_cast<std::uint16_t>(Sym("M1").wAddress + kMechLineCell);
  auto bcd = [](std::uint32_t n) {
    return (n / 1000 % 10) << 12 | (n / 100 % 10) << 8 | (n / 10 % 10) << 4 | n % 10;
  };
  Cycles(1);
  Set("GO", 1);
  Cycles(2);  // cycles 2, 3: waiting for ACK1
  Set("GO", 0);
  Set("ACK1", 1);
  Cycles(1);  // cycle 4: ACK1 came; TIM loads 3 and waits
  EXPECT_EQ(Byte("T1"), 0);
  EXPECT_EQ(Byte("T2"), 3);
  EXPECT_EQ(p_.Word(line), bcd(LineOf("TIM\tBYTE.T2")));
  Cycles(3);  // cycles 5..7: 2, 1, 0
  EXPECT_EQ(Byte("T2"), 0);
  EXPECT_EQ(Bit("V2"), 0);
  Set("ACK2", 1);
  Cycles(1);  // cycle 8: the wait is over, V2, ACK2 is there, all off
  EXPECT_EQ(Bit("V1"), 0);
  EXPECT_EQ(Bit("V2"), 0);
  EXPECT_EQ(Bit("FAULT"), 0);
  EXPECT_EQ(p_.Word(line), 0);
  EXPECT_EQ(Byte("M1") & 1, 0);
}

TEST_F(ProgramTest, BlockFunctionsWaitThroughPispokAndClearRunsOnRequest) {
  ASSERT_TRUE(
      Build("\tDATA\nIN:\tDFM\tACK,,,,,,,\nOUT:\tDFM\tDONE,,,,,,,\nN:\tDS\t2\nP:\tDS\t2\n"
            "CL:\tDS\t2\n\tSTART\n\tPIS_INIT\n\tPIS_INIT_END\n"
            "\tPIS_CLEAR\n\tLOD\tCNST.7\n\tSTO\tWORD.CL\n\tPIS_CLEAR_END\n"
            "\tPIS_HALT\n\tPIS_HALT_END\n\tDEBUG\tON\n\tVSTUP\n\tVSTUP_END\n"
            "\tPRIPRAVNE_FUNKCE\n\tLOD\tWORD.P\n\tINR\n\tSTO\tWORD.P\n\tBEX\n"
            "\tLDR\tACK\n\tEX0\n\tFL\t1,DONE\n\tPRIPRAVNE_FUNKCE_END\n"
            "\tZAVERECNE_FUNKCE\n\tZAVERECNE_FUNKCE_END\n"
            "\tPROVOZ_VYSTUP\n\tLOD\tWORD.N\n\tINR\n\tSTO\tWORD.N\n\tPROVOZ_VYSTUP_END\n\tSTOP\n"));
  Cycles(1);
  EXPECT_EQ(Word("P"), 0);  // no block: the functions do not run
  p_.RequestBlockPreparatory();
  Cycles(3);  // the block waits for ACK; the main module runs every cycle
  EXPECT_EQ(Word("P"), 1);
  EXPECT_EQ(Word("N"), 4);
  EXPECT_EQ(Byte("STATUS_PIS"), 1);
  const std::uint32_t wait = LineOf("EX0");
  EXPECT_EQ(Word("???PRIPR_LINE"), (wait / 10 % 10) << 4 | wait % 10);
  EXPECT_NE(Word("PISPOK"), 0);
  Set("ACK", 1);
  Cycles(1);
  EXPECT_EQ(Bit("DONE"), 1);
  EXPECT_EQ(Word("???PRIPR_LINE"), 0);
  EXPECT_EQ(Word("PISPOK"), 0);
  Cycles(2);
  EXPECT_EQ(Word("P"), 1);  // done: not again until the next block
  EXPECT_EQ(Word("CL"), 0);
  p_.RequestClear();
  Cycles(1);
  EXPECT_EQ(Word("CL"), 7);
  EXPECT_EQ(Word("N"), 8);
}

TEST_F(ProgramTest, BcdDisplayValue) {
  ASSERT_TRUE(Build(Source{.sData = "VAL:\tDS\t2\nDISP:\tDS\t2\nBACK:\tDS\t2\nINC:\tDS\t2\n",
                           .sMain = "\tLOD\tWORD.VAL\n\tBCD\n\tSTO\tWORD.DISP\n"
                                    "\tBIN\n\tSTO\tWORD.BACK\n"
                                    "\tLOD\tWORD.DISP\n\tINRBCD\n\tSTO\tWORD.INC\n",
                           .sInit = "",
                           .sOther = ""}));
  struct Case {
    int val, disp, inc;
  } cases[] = {{1234, 0x1234, 0x1235},
               {5, 0x0005, 0x0006},
               {9999, 0x9999, 0x0000},
               {999, 0x0999, 0x1000},
               {10000, 0xA000, 0x0001}};  // DAA turns the digit A over
  for (const Case& c : cases) {
    SetWord("VAL", c.val);
    Cycles(1);
    EXPECT_EQ(Word("DISP"), c.disp) << c.val;
    EXPECT_EQ(Word("BACK"), c.val < 10000 ? c.val : 10000) << c.val;
    EXPECT_EQ(Word("INC"), c.inc) << c.val;
  }
}

TEST_F(ProgramTest, WordArithmeticAndComparisons) {
  ASSERT_TRUE(Build(
      Source{.sData = "VA:\tDS\t2\nVB:\tDS\t1\nR1:\tDS\t2\nR2:\tDS\t2\nR3:\tDS\t1\n"
                      "OUT:\tDFM\tEQQ,LTQ,GTQ,LEQ,GEQ,,,\n\tEQUI\tLIMIT,100\n",
             .sMain = "\tLOD\tWORD.VA\n\tAD\tLIMIT\n\tSU\tBYTE.VB\n\tSTO\tWORD.R1\n"
                      "\tLOD\tWORD.VA\n\tMULB\tBYTE.VB\n\tSTO\tWORD.R2\n"
                      "\tLOD\tWORD.VA\n\tDIVB\tBYTE.VB\n\tSTO\tBYTE.R3\n"
                      "\tLOD\tWORD.VA\n\tEQ\tLIMIT\n\tWR\tEQQ\n\tLT\tLIMIT\n\tWR\tLTQ\n"
                      "\tGT\tLIMIT\n\tWR\tGTQ\n\tLE\tLIMIT\n\tWR\tLEQ\n\tGE\tLIMIT\n\tWR\tGEQ\n",
             .sInit = "",
             .sOther = ""}));
  struct Case {
    int a, b;
  } cases[] = {{100, 7}, {99, 3}, {101, 2}, {0, 1}};
  for (const Case& c : cases) {
    SetWord("VA", c.a);
    p_.SetByte(Sym("VB").wAddress, static_cast<std::uint8_t>(c.b));
    Cycles(1);
    EXPECT_EQ(Word("R1"), c.a + 100 - c.b);
    EXPECT_EQ(Word("R2"), static_cast<std::uint8_t>(c.a) * c.b);  // IMUL of CL by the byte
    EXPECT_EQ(Byte("R3"), c.a / c.b);
    EXPECT_EQ(Bit("EQQ"), c.a == 100);
    EXPECT_EQ(Bit("LTQ"), c.a < 100);
    EXPECT_EQ(Bit("GTQ"), c.a > 100);
    EXPECT_EQ(Bit("LEQ"), c.a <= 100);
    EXPECT_EQ(Bit("GEQ"), c.a >= 100);
  }
  // A division by zero is the processor's fault, named with its line.
  p_.SetByte(Sym("VB").wAddress, 0);
  EXPECT_EQ(p_.RunCycle(), Program::Stop::kFault);
  EXPECT_NE(p_.FaultText().find("T.LS1:" + std::to_string(LineOf("DIVB"))), std::string::npos)
      << p_.FaultText();
}

TEST_F(ProgramTest, FlagsConversionsRampShiftMoveAndDoubleWords) {
  ASSERT_TRUE(
      Build(Source{.sData = "IN:\tDFM\tB0,B1,B2,B3,B4,B5,B6,B7\nOUT:\tDFM\tQ0,Q1,Q2,Q3,Q4,,,\n"
                            "PK:\tDS\t1\nW1:\tDS\t2\nW2:\tDS\t2\nW3:\tDS\t2\nRV:\tDS\t2\n"
                            "D1:\tDS\t4\nBUF1:\tDS\t4\n",
                   .sMain = "\tMFL\tPK,B0,-B1,B2\n"
                            "\tLOD\tWORD.W1\n\tCONDR\n\tWR\tQ0\n"
                            "\tLDR\tB3\n\tCONRD\n\tSTO\tWORD.W2\n"
                            "\tLOD\tCNST.1000\n\tRAMP\tRV,100\n"
                            "\tLOD\tWORD.W1\n\tRL\t3\n\tSTO\tWORD.W3\n"
                            "\tMV\tW1,BUF1,2\n"
                            "\tLDR\tB5\n\tLX\tB6\n\tWR\tQ1\n"
                            "\tLOD\tWORD.W1\n\tLDR\tB7\n\tLANEQ\tCNST.7\n\tWR\tQ2\n"
                            "\tV2FL1\t1,Q3,Q4\n"
                            "\tLOD\tWORD.W1\n\tSTO\tDWRD.D1\n",
                   .sInit = "",
                   .sOther = ""}));
  p_.SetByte(Sym("IN").wAddress, 0xFD);  // B1 = 0, the others 1
  SetWord("W1", 0x1234);
  Cycles(1);
  EXPECT_EQ(Byte("PK"), 0x07);    // B0, NOT B1, B2
  EXPECT_EQ(Word("W2"), 0xFFFF);  // CONRD of a true RLO
  EXPECT_EQ(Word("RV"), 100);     // one step of 100 towards 1000
  EXPECT_EQ(Word("W3"), 0x91A0);  // 1234h shifted left by 3
  EXPECT_EQ(Word("BUF1"), 0x1234);
  EXPECT_EQ(Byte("OUT"), 0x1D);  // Q0 (W1 not 0), not Q1 (B5 = B6), Q2, then Q3, Q4
  EXPECT_EQ(p_.Word(static_cast<std::uint16_t>(Sym("D1").wAddress + 2)), 0);  // BP from LOD CNST
  EXPECT_EQ(Word("D1"), 0x1234);
  Cycles(9);
  EXPECT_EQ(Word("RV"), 1000);
  Cycles(1);
  EXPECT_EQ(Word("RV"), 1000);  // within a step: the target itself
  p_.SetByte(Sym("IN").wAddress, 0x00);
  SetWord("W1", 0);
  Cycles(1);
  EXPECT_EQ(Byte("PK"), 0x02);
  EXPECT_EQ(Word("W2"), 0);
  EXPECT_EQ(Byte("OUT") & 0x07, 0);
  EXPECT_EQ(Byte("OUT") & 0x18, 0x18);  // V2FL1 only sets
}

TEST_F(ProgramTest, DoubleWordsWithP386) {
  const Source src{.sData =
                       "D1:\tDS\t4\nD2:\tDS\t4\nR:\tDS\t4\nW:\tDS\t2\nP:\tDS\t4\n"
                       "BC:\tDS\t4\nBK:\tDS\t4\n",
                   .sMain =
                       "\tLOD\tDWRD.D1\n\tAD\tDWRD.D2\n\tSTO\tDWRD.R\n"
                       "\tLOD\tWORD.W\n\tMULB\tWORD.W\n\tSTO\tDWRD.P\n"
                       "\tLOD\tDWRD.D1\n\tBCD\tDWRD\n\tSTO\tDWRD.BC\n"
                       "\tBIN\tDWRD\n\tSTO\tDWRD.BK\n",
                   .sInit = "",
                   .sOther = ""};
  ASSERT_TRUE(Build("\tP386\n" + Frame(src)));
  auto dword = [&](const char* name) {
    const std::uint16_t a = Sym(name).wAddress;
    return static_cast<std::uint32_t>(p_.Word(a)) |
           static_cast<std::uint32_t>(p_.Word(static_cast<std::uint16_t>(a + 2))) << 16;
  };
  auto setDword = [&](const char* name, std::uint32_t v) {
    const std::uint16_t a = Sym(name).wAddress;
    p_.SetWord(a, static_cast<std::uint16_t>(v));
    p_.SetWord(static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(v >> 16));
  };
  // A top digit of 8 or 9 is also the sign bit: 99999999 does not come back.
  struct Case {
    std::uint32_t d1, bcd, back;
  } cases[] = {{12345678, 0x12345678, 12345678},
               {0xFFFFFFFBu, 0x80000005, 0xFFFFFFFBu},
               {99999999, 0x99999999, 0u - 19999999}};
  for (const Case& c : cases) {
    setDword("D1", c.d1);
    setDword("D2", 0x10000);
    SetWord("W", 300);
    Cycles(1);
    EXPECT_EQ(dword("R"), c.d1 + 0x10000);
    EXPECT_EQ(dword("P"), 90000u);  // IMUL of two words into DX:AX, then ECX
    EXPECT_EQ(dword("BC"), c.bcd);  // sign and eight digits
    EXPECT_EQ(dword("BK"), c.back);
  }
}

TEST_F(ProgramTest, VerinstruListFormsInterstackAndHalt) {
  // VERINSTRU switches FL and WR to their list forms; INTERSTACK saves the
  // RLO with PUSH AX; PIS_HALT runs when asked for, before the next cycle.
  ASSERT_TRUE(
      Build("\tINTERSTACK\n\tDATA\nIN:\tDFM\tA,B,C,,,,,\nOUT:\tDFM\tQ0,Q1,Q2,Q3,Q4,,,\n"
            "H:\tDS\t1\n\tSTART\n\tPIS_INIT\n\tPIS_INIT_END\n\tPIS_CLEAR\n\tPIS_CLEAR_END\n"
            "\tPIS_HALT\n\tLOD\tCNST.1\n\tSTO\tBYTE.H\n\tPIS_HALT_END\n"
            "\tDEBUG\tON\n\tVSTUP\n\tVSTUP_END\n\tPRIPRAVNE_FUNKCE\n\tPRIPRAVNE_FUNKCE_END\n"
            "\tZAVERECNE_FUNKCE\n\tZAVERECNE_FUNKCE_END\n\tPROVOZ_VYSTUP\n"
            "\tVERINSTRU\tFL_V1 WR_V1\n"
            "\tLDR\tA\n\tLDR\tB\n\tLA\tC\n\tLO\n\tWR\tQ0,Q1\n"
            "\tFL\t1,Q2,Q3\n\tLDR\tQ2\n\tFL\t0,Q3\n\tV2WR\tQ4\n"
            "\tPROVOZ_VYSTUP_END\n\tSTOP\n"));
  Set("B", 1);
  Set("C", 1);
  Cycles(1);
  EXPECT_EQ(Byte("OUT"), 0x17);  // Q0 Q1 = A OR (B AND C), Q2 set, Q3 set and cleared, Q4 = Q2
  EXPECT_EQ(Byte("H"), 0);
  Set("C", 0);
  p_.RequestHalt();
  Cycles(1);
  EXPECT_EQ(Byte("H"), 1);
  EXPECT_EQ(Byte("OUT") & 0x03, 0);
}

TEST_F(ProgramTest, StoreAddressOfDataAndOfACodeLabel) {
  ASSERT_TRUE(Build(Source{.sData = "P1:\tDS\t2\nP2:\tDS\t2\nBUF:\tDS\t8\n",
                           .sMain = "\tSA\tP1,BUF\n\tSA\tP2,HERE\nHERE:\n\tCA\n",
                           .sInit = "",
                           .sOther = ""}));
  ASSERT_EQ(report_.asWarning.size(), 2u);  // the layout, and the label's value
  EXPECT_NE(report_.asWarning[1].find("OFFSET HERE"), std::string::npos);
  Cycles(1);
  EXPECT_EQ(Word("P1"), Sym("BUF").wAddress);
  EXPECT_NE(Word("P2"), 0);
}

TEST_F(ProgramTest, BreakpointStopsBeforeItsStatementWithTheRloThere) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tSTART_B,STOP_B,,,,,,\nOUT:\tDFM\tMOTOR,,,,,,,\n"
                                    "N:\tDS\t2\n",
                           .sMain = "\tLOD\tWORD.N\n\tLDR\tSTART_B\n\tLO\tMOTOR\n"
                                    "\tLA\t-STOP_B\n\tWR\tMOTOR\n",
                           .sInit = "",
                           .sOther = ""}));
  const std::uint32_t wr = LineOf("WR\tMOTOR");
  p_.SetBreakpoints({wr});
  SetWord("N", 1234);
  Set("START_B", 1);
  ASSERT_EQ(p_.RunCycle(), Program::Stop::kBreakpoint);
  EXPECT_EQ(p_.CurrentLine(), wr);
  EXPECT_TRUE(p_.Rlo());
  EXPECT_EQ(p_.Dr(), 1234);
  EXPECT_EQ(Bit("MOTOR"), 0);  // the WR has not run
  // AKTUAL_LINE holds the line, as the trace code leaves it.
  EXPECT_EQ(Word("AKTUAL_LINE"), (wr / 100 % 10) << 8 | (wr / 10 % 10) << 4 | wr % 10);
  // Going on runs the statement without stopping again, to the cycle's end.
  EXPECT_EQ(p_.RunCycle(), Program::Stop::kCycleEnd);
  EXPECT_EQ(Bit("MOTOR"), 1);
  Set("START_B", 0);
  Set("STOP_B", 1);
  ASSERT_EQ(p_.RunCycle(), Program::Stop::kBreakpoint);
  EXPECT_FALSE(p_.Rlo());
  p_.SetBreakpoints({});
  EXPECT_EQ(p_.RunCycle(), Program::Stop::kCycleEnd);
  EXPECT_EQ(Bit("MOTOR"), 0);
  EXPECT_EQ(p_.Cycles(), 2u);
}

TEST_F(ProgramTest, DebugTurboLinesHaveNoTraceCode) {
  ASSERT_TRUE(Build(Source{.sData = "OUT:\tDFM\tQ,,,,,,,\n",
                           .sMain = "\tDEBUG\tTURBO\n\tLDR\tQ\n\tCA\n\tWR\tQ\n",
                           .sInit = "",
                           .sOther = ""}));
  p_.SetBreakpoints({LineOf("CA")});
  EXPECT_EQ(p_.RunCycle(), Program::Stop::kCycleEnd);
  EXPECT_EQ(Bit("Q"), 1);
}

TEST_F(ProgramTest, TimeMakesCyclesDue) {
  ASSERT_TRUE(Build(Source{.sData = "N:\tDS\t2\n",
                           .sMain = "\tLOD\tWORD.N\n\tINR\n\tSTO\tWORD.N\n",
                           .sInit = "",
                           .sOther = ""}));
  p_.SetCycleTime(20);
  EXPECT_EQ(p_.Run(), Program::Stop::kCycleEnd);  // the first is due at 0
  p_.AdvanceTime(19);
  EXPECT_EQ(p_.Run(), Program::Stop::kIdle);
  p_.AdvanceTime(1 + 100);
  EXPECT_EQ(p_.Run(), Program::Stop::kCycleEnd);
  EXPECT_EQ(Word("N"), 7);  // at 0, 20, ..., 120
  EXPECT_EQ(p_.Now(), 120u);
}

// At the default cycle the time bases keep the seconds of their names: a
// DFTM1 timer of preset 5 ends 5 s after its first count, which comes at
// the base's first run after its input rose, so 5 to 6 s after that.
TEST_F(ProgramTest, SecondsOfTheOneSecondBaseAtTheDefaultCycle) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tI,,,,,,,\nOUT:\tDFM\tQ,,,,,,,\nT:\tDS\t1\n",
                           .sMain = "\tDFTM1\tL1\n\tLDR\tI\n\tLOD\tCNST.5\n\tTM\tBYTE.T\n"
                                    "\tWR\tQ\nL1:\n",
                           .sInit = "",
                           .sOther = ""}));
  EXPECT_EQ(p_.CycleTime(), 20u);
  Set("I", 1);
  std::int64_t firstCount = -1, end = -1;
  while (end < 0 && p_.Now() < 10000) {
    if (p_.Run() == Program::Stop::kCycleEnd) {
      if (firstCount < 0 && Byte("T") != 0) firstCount = static_cast<std::int64_t>(p_.Now());
      if (Bit("Q")) end = static_cast<std::int64_t>(p_.Now());
    }
    p_.AdvanceTime(1);
  }
  ASSERT_GE(firstCount, 0);
  ASSERT_GE(end, 0);
  EXPECT_NEAR(end - firstCount, 5000, 20);
  EXPECT_GE(end, 5000 - 20);
  EXPECT_LE(end, 6000 + 20);
}

// Every statement that takes a bit or a mask list, with each form of the
// bit the compiler takes: the program compiles without error, loads, and
// reads or writes bit B2 of its byte. Where the code writes the name whole
// as a field (the constant forms, MFL), a RECORD.BIT runs with a warning.
TEST_F(ProgramTest, BitOperandFormsOfEveryBitStatement) {
  struct Statement {
    const char* body;  // % stands for the bit
    bool lWholeName;   // the code takes % whole as the field's name
  } statements[] = {
      {"\tLDR\t%\n\tWR\tQ\n", false},
      {"\tLDR\tA\n\tLA\t%\n\tWR\tQ\n", false},
      {"\tLDR\tNIC\n\tLO\t%\n\tWR\tQ\n", false},
      {"\tLDR\tNIC\n\tLX\t%\n\tWR\tQ\n", false},
      {"\tLDR\t-%\n\tLX\tA\n\tWR\tQ\n", false},
      {"\tMFL\tQBYTE,%,%\n", true},
      {"\tLDR\tA\n\tWR\t%\n", true},
      {"\tFL\t1,%\n", true},
      {"\tLDR\tA\n\tFL1\t1,%\n", true},
      {"\tLDR\tNIC\n\tFL0\t1,%\n", true},
      {"\tLDR\tA\n\tV2WR\t%\n", false},
      {"\tV2FL\t1,%\n", false},
      {"\tLDR\tA\n\tV2FL1\t1,%\n", false},
      {"\tLDR\tNIC\n\tV2FL0\t1,%\n", false},
  };
  struct Form {
    const char* text;
    const char* byte;  // the byte it names
  } forms[] = {{"B2", "OUT1"}, {"OUT1.B2", "OUT1"}, {"OUT1$.B2", "B2OUT1"}};
  for (const Statement& st : statements) {
    for (const Form& f : forms) {
      std::string body = st.body, what = std::string(f.text) + " in " + body;
      for (std::size_t at; (at = body.find('%')) != std::string::npos;) body.replace(at, 1, f.text);
      const bool reads = body.find("WR\tQ") != std::string::npos || body[1] == 'M';
      ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tA,NIC,,,,,,\nOUT1:\tDFM\tB0,B1,B2,,,,,\n"
                                        "B2OUT1:\tDS\t1\nQOUT:\tDFM\tQ,,,,,,,\nQBYTE:\tDS\t1\n",
                               .sMain = body,
                               .sInit = "",
                               .sOther = ""}))
          << what;  // the compiler took it, and so does the executor
      const bool whole = st.lWholeName && std::string(f.text) != "B2";
      std::size_t warned = 0;
      for (const std::string& w : report_.asWarning)
        warned += w.find(std::string("the field ?") + f.text + ", which no DFM declares") !=
                  std::string::npos;
      // One for each place of the name.
      EXPECT_EQ(warned, whole ? static_cast<std::size_t>(
                                    std::count(st.body, st.body + std::strlen(st.body), '%'))
                              : 0u)
          << what;
      Set("A", 1);
      if (reads) p_.WriteBits(static_cast<std::uint16_t>(Sym(f.byte).wAddress), 0x04, 0x04);
      Cycles(1);
      if (body[1] == 'M') {
        EXPECT_EQ(Byte("QBYTE"), 0x03) << what;  // b0 and b1 packed
      } else if (reads) {
        EXPECT_EQ(Bit("Q"), 1) << what;
      } else {
        EXPECT_EQ(Byte(f.byte), 0x04) << what;
      }
    }
  }
}

TEST_F(ProgramTest, InputsThroughTheirPortAndOutputs) {
  ASSERT_TRUE(Build(Source{.sData = "IN:\tDFM\tA,B,,,,,,\nOUT:\tDFM\tQ,,,,,,,\n",
                           .sMain = "\tLDR\tA\n\tLA\t-B\n\tWR\tQ\n\tOUTP\t82H,OUT\n",
                           .sInit = "",
                           .sOther = "\tPIS_FAST\n\tINP\t80H,IN\n\tPIS_FAST_END\n"}));
  Cycles(1);
  EXPECT_EQ(Byte("IN"), 0);  // every line high: inactive
  EXPECT_EQ(p_.Port(0x82), 0xFF);
  ProgramSymbol a = Sym("A");
  p_.SetInput(a.wAddress, a.bMask, 0xFF);
  EXPECT_EQ(p_.Port(0x80), 0xFE);
  Cycles(2);  // PIS_FAST reads the port after the main module
  EXPECT_EQ(Bit("Q"), 1);
  EXPECT_EQ(p_.Port(0x82), 0xFE);  // OUTP inverts
}

TEST_F(ProgramTest, BadProgramsAreNamedWithTheirLineAtLoad) {
  struct Case {
    const char* main;
    const char* what;
  } cases[] = {
      {"\tLDR\tNOSUCH.BIT\n\tWR\tQ\n", "NOSUCH.BIT: BIT is no bit of a record"},
      {"\tMOV\tAL,5\n", "MOV AL,5: assembler text in a section"},
      {"\tLDR\tQ\n\tJL0\tELSEWHERE\n", "leaves its section"},
      {"\tLOD\tWORD.NOWHERE\n", "LOD WORD.NOWHERE: the program does not know NOWHERE"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(Build(Source{.sData = "OUT:\tDFM\tQ,,,,,,,\n",
                              .sMain = c.main,
                              .sInit = "",
                              .sOther = "\tPIS_FAST\nELSEWHERE:\n\tPIS_FAST_END\n"}))
        << c.main;
    ASSERT_FALSE(report_.asError.empty());
    EXPECT_NE(report_.asError[0].find(c.what), std::string::npos) << report_.asError[0];
    EXPECT_EQ(report_.asError[0].rfind("T.LS1:", 0), 0u) << report_.asError[0];
  }
}

TEST_F(ProgramTest, HardwareStatementsAreListedAsPlainMemory) {
  ASSERT_TRUE(Build(Source{.sData = "OUT:\tDFM\tQ,,,,,,,\n",
                           .sMain = "\tREGUL_X\t1\n\tLDR\tQ\n\tCA\n\tWR\tQ\n",
                           .sInit = "",
                           .sOther = ""}));
  ASSERT_EQ(report_.asPlainMemory.size(), 1u);
  EXPECT_NE(report_.asPlainMemory[0].find("REGUL_X 1"), std::string::npos);
  Cycles(3);
  EXPECT_EQ(Bit("Q"), 1);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The example program: power on, a turret change by one station, an
// emergency stop; inputs through their ports, as the machine gives them.
class ExampleTest : public ProgramTest {
 protected:
  void SetUp() override {
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                        "examples" / "soustruh.pis";
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in) << source;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(Build(text));
  }
  void Input(const std::string& name, int v) {
    ProgramSymbol s = Sym(name);
    p_.SetInput(s.wAddress, s.bMask ? s.bMask : 0xFF,
                static_cast<std::uint8_t>(s.bMask ? (v ? 0xFF : 0) : v));
  }
  std::uint16_t MechLine(const std::string& name) {
    return p_.Word(static_cast<std::uint16_t>(Sym(name).wAddress + kMechLineCell));
  }
  static std::uint16_t Bcd(std::uint32_t n) {
    return static_cast<std::uint16_t>((n / 100 % 10) << 8 | (n / 10 % 10) << 4 | n % 10);
  }
};

TEST_F(ExampleTest, PowerOnTurretChangeAndEmergencyStop) {
  EXPECT_EQ(report_.asPlainMemory.size(), 7u);  // REGUL_4, SPI_AX_4, AX_SPI_4, ANALOG..
  for (const char* in : {"NOUZ_OK", "HYDR_TLAK", "DVERE_ZAV", "UPINAC_SEVR", "MAZ_HLADINA",
                         "CHLAZ_NADRZ", "REV_ZAJ"})
    Input(in, 1);
  Input("REV_POLOHA", 0x03);  // station 3, in BCD
  Cycles(2);
  EXPECT_EQ(Bit("PORUCHA"), 0);
  EXPECT_EQ(Bit("HYDR_CERP"), 1);
  EXPECT_EQ(Bit("HYDR_OK"), 1);
  EXPECT_EQ(Bit("PIS_RDY"), 1);
  EXPECT_EQ(Bit("LAMPA_PROVOZ"), 1);
  EXPECT_EQ(p_.Port(0x82), static_cast<std::uint8_t>(~Byte("VYSTUP1")));
  EXPECT_EQ(MechLine("REVOLVER"), 0);

  // M06: unlock and wait for the unlocked switch.
  Set("M06PID", 1);
  Cycles(1);
  EXPECT_EQ(Byte("REV_CIL"), 4);
  EXPECT_EQ(Bit("REV_ODJISTIT"), 1);
  EXPECT_EQ(MechLine("REVOLVER"), Bcd(LineOf("TEX0\tBYTE.T_REV,100")));
  Set("M06PID", 0);
  Input("REV_ZAJ", 0);
  Input("REV_ODJ", 1);
  Cycles(2);  // the first reads the switch, the second waits for station 4
  EXPECT_EQ(Bit("REV_OTACET"), 1);
  EXPECT_EQ(MechLine("REVOLVER"), Bcd(LineOf("TEX0\tBYTE.T_REV,250")));
  Input("REV_POLOHA", 0x04);
  Cycles(2);
  EXPECT_EQ(Bit("REV_OTACET"), 0);
  EXPECT_EQ(Bit("REV_ODJISTIT"), 0);
  const std::uint32_t lockWait = LineOf("LDR\tREV_ZAJ") + 1;
  EXPECT_EQ(MechLine("REVOLVER"), Bcd(lockWait));
  Input("REV_ODJ", 0);
  Input("REV_ZAJ", 1);
  Cycles(2);
  EXPECT_EQ(MechLine("REVOLVER"), 0);
  EXPECT_EQ(Byte("REVOLVER") & 1, 0);
  EXPECT_EQ(Bit("POR_REV"), 0);

  // The emergency stop: a fault until RESET, the hydraulics off.
  Input("NOUZ_OK", 0);
  Cycles(2);
  EXPECT_EQ(Bit("POR_NOUZ"), 1);
  EXPECT_EQ(Bit("PORUCHA"), 1);
  EXPECT_EQ(Bit("HYDR_CERP"), 0);
  EXPECT_EQ(Bit("LAMPA_PORUCHA"), 1);
  EXPECT_EQ(Bit("PIS_RDY"), 0);
  Input("NOUZ_OK", 1);
  Cycles(2);
  EXPECT_EQ(Bit("PORUCHA"), 1);  // stays until RESET on the NC
  Set("REST", 1);
  Cycles(1);
  Set("REST", 0);
  Cycles(2);
  EXPECT_EQ(Bit("PORUCHA"), 0);
  EXPECT_EQ(Bit("HYDR_CERP"), 1);
}

}  // namespace
}  // namespace sim
