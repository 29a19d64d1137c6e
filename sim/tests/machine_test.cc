// The executor as the monitor and the scenario drive it, over a small
// program (tests/testdata/run.pis, compiled to RUN.LS1, no map):
//
//   29 LOD BYTE.SIGNALY   32 LDR START      36 LDR MOTOR       43 BEX
//   30 STO BYTE.KOPIE     33 LO MOTOR       37 LOD WORD.POCET  44 FL 1,VENTIL
//   31 DEB_XCHG           34 LA -STOP       38 INR             45 BEX
//                         35 WR MOTOR       39 STO1 WORD.POCET 46 LDR VENTIL_OK
//   VSTUP: 22 INP 80H,VSTUP1                40 LDR KROK        47 EX0
//   PIS_CLEAR: POCET := 0                   41 FL1 1,SEKVENCE  48 FL 0,VENTIL
//   PIS_HALT: OUTP 82H,0                    50 OUTP 82H,VYSTUP1
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "sim/monitor.h"
#include "sim/run.h"
#include "sim/tests/sim_client.h"

namespace sim {
namespace {

struct MachineTest : ::testing::Test {
  void SetUp() override {
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadListing(testing::TestData("RUN.LS1"), p, error, warnings)) << error;
    LoadReport report;
    ASSERT_TRUE(program.Load(testing::TestData("RUN.LS1"), "", report))
        << (report.asError.empty() ? "" : report.asError[0]);
    EXPECT_TRUE(report.lLaidOut);
    controller = std::make_unique<ExecutorController>(program);
    io = std::make_unique<ProgramIo>(program, p);
  }
  Operand Op(const std::string& name) {
    Operand o;
    EXPECT_TRUE(ProgramOperand(program, p, name, o)) << name;
    return o;
  }
  std::uint32_t Value(const std::string& name) { return io->Read(Op(name)); }

  Project p;
  Program program;
  std::unique_ptr<ExecutorController> controller;
  std::unique_ptr<ProgramIo> io;
};

TEST_F(MachineTest, NamesOfTheProgram) {
  struct Case {
    const char* text;
    OperandKind kind;
    std::uint8_t mask;
  };
  const Case kCases[] = {
      {"START", OperandKind::kBit, 0x01},         {"vstup1.stop", OperandKind::kBit, 0x02},
      {"VYSTUP1", OperandKind::kByte, 0},         {"POCET", OperandKind::kWord, 0},
      {"BYTE.POCET", OperandKind::kByte, 0},      {"KOPIE.7", OperandKind::kBit, 0x80},
      {"WORD.SEKVENCE+3", OperandKind::kWord, 0}, {"PORT82H", OperandKind::kPort, 0},
  };
  for (const Case& c : kCases) {
    Operand o = Op(c.text);
    EXPECT_EQ(o.kind, c.kind) << c.text;
    EXPECT_EQ(o.bMask, c.mask) << c.text;
  }
  ProgramSymbol sekvence;
  ASSERT_TRUE(program.Lookup("SEKVENCE", sekvence));
  EXPECT_EQ(Op("WORD.SEKVENCE+3").wAddress, sekvence.wAddress + 3);
  Operand o;
  EXPECT_FALSE(ProgramOperand(program, p, "NIC", o));
}

// A scenario over the running program: the input goes in through its port,
// the latch holds, the counter counts, the valve's confirmation follows the
// valve, and a failure names the statement that wrote what was found.
TEST_F(MachineTest, AFastRunOfTheProgram) {
  std::string path = testing::TestData("../run_test.scn");
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "follow VENTIL_OK VENTIL 30 ms\n"
        "at 100 ms set START 1\n"
        "at 100 ms set KROK 1\n"
        "at 120 ms set KROK 0\n"
        "at 200 ms set START 0\n"
        "at 300 ms expect MOTOR 1\n"               // 6: latched
        "at 300 ms expect PORT82H FE\n"            // 7: the motor, active low
        "at 300 ms expect SEKVENCE 0\n"            // 8: the valve was confirmed
        "from 110 ms to 130 ms expect VENTIL 0\n"  // 9: fails: the valve is on
        "at 400 ms set STOP 1\n"
        "at 500 ms expect MOTOR 1\n"  // 11: fails: the stop won
        "at 500 ms pis_clear\n"
        "at 520 ms expect WORD.POCET 0000\n",  // 13
        f);
    std::fclose(f);
  }
  Scenario sc;
  std::string error;
  ASSERT_TRUE(LoadScenario(path, p, sc, error, nullptr, [&](const std::string& t, Operand& o) {
    return ProgramOperand(program, p, t, o);
  })) << error;
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  int rc = RunScenarioFast(*controller, sc, *io, {}, "", out, nullptr, error);
  std::fclose(out);
  std::string report = text;
  std::free(text);
  std::remove(path.c_str());
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(report, path + ":9: at 0.120 s VENTIL expected 0, found 1, last written by line 44: " +
                        "FL\t1,VENTIL\n" + path +
                        ":11: at 0.500 s MOTOR expected 1, found 0, last written by line 35: WR" +
                        "\tMOTOR\n");
}

// The monitor over the program: a breakpoint stops before the statement of
// its line, mid-cycle, with the RLO and DR there; clearing it runs on.
TEST_F(MachineTest, BreakpointsStopMidCycle) {
  Monitor monitor(*controller);
  std::vector<std::string> events;
  io->Write(Op("START"), 1);
  for (int i = 0; i < 3; ++i) monitor.RunCycle(events);
  ASSERT_EQ(Value("MOTOR"), 1u);
  std::uint32_t count = Value("WORD.POCET");
  Request set;
  set.bType = kStatusFrame;
  set.bCommand = kBreakSet;
  set.liLine = 39;  // STO1 WORD.POCET: the word accumulator holds the count + 1
  monitor.Receive(set, events);
  monitor.RunCycle(events);
  ASSERT_TRUE(monitor.Stopped());
  EXPECT_EQ(monitor.StopLine(), 39u);
  EXPECT_TRUE(monitor.Rlo());
  EXPECT_EQ(monitor.Dr(), count + 1);
  EXPECT_EQ(Value("WORD.POCET"), count);  // not yet stored
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "program stops at line 39 (RLO 1, DR " + std::to_string(count + 1) + ")");
  // The status reply carries the same.
  std::vector<std::uint8_t> status = monitor.NextFrame();
  EXPECT_EQ(status[4], kStatusFrame);
  // Time stands while the program does.
  monitor.RunCycle(events);
  EXPECT_EQ(Value("WORD.POCET"), count);
  Request clear = set;
  clear.bCommand = kBreakClear;
  monitor.Receive(clear, events);
  EXPECT_FALSE(monitor.Stopped());
  EXPECT_EQ(Value("WORD.POCET"), count + 1);
  EXPECT_EQ(events.back(), "program runs on from line 39");
}

// PELIKAN's signal changes wait for the program's DEB_XCHG: the copy made
// before it in the cycle still sees the old value, the next cycle's the new
// one. Changes that come while one waits go one a cycle, none lost; a value
// written whole goes at once.
TEST_F(MachineTest, SignalChangesTakeEffectAtDebXchg) {
  ASSERT_TRUE(program.HasSignalHook());
  Monitor monitor(*controller);
  std::vector<std::string> events;
  monitor.RunCycle(events);
  Operand signaly = Op("SIGNALY"), kopie = Op("KOPIE");
  io->Write(signaly, 0xF0);
  monitor.RunCycle(events);
  ASSERT_EQ(io->Read(kopie), 0xF0u);
  auto write = [&](std::uint8_t value, std::uint8_t mask) {
    Request r;
    r.bType = kWriteFrame;
    r.wAddress = signaly.wAddress;
    r.bValue = value;
    r.bMask = mask;
    monitor.Receive(r, events);
  };
  write(0xFF, 0x01);
  EXPECT_EQ(io->Read(signaly), 0xF0u);  // waits for DEB_XCHG
  monitor.RunCycle(events);
  EXPECT_EQ(io->Read(signaly), 0xF1u);
  EXPECT_EQ(io->Read(kopie), 0xF0u);  // copied before the change
  monitor.RunCycle(events);
  EXPECT_EQ(io->Read(kopie), 0xF1u);
  write(0x00, 0x10);
  write(0x00, 0x20);
  monitor.RunCycle(events);
  EXPECT_EQ(io->Read(signaly), 0xE1u);
  monitor.RunCycle(events);
  EXPECT_EQ(io->Read(signaly), 0xC1u);
  write(0x0F, 0xFF);
  EXPECT_EQ(io->Read(signaly), 0x0Fu);
}

// The mechanism view's word: the line of the step the mechanism waits on.
TEST_F(MachineTest, MechanismLineWord) {
  Monitor monitor(*controller);
  std::vector<std::string> events;
  io->Write(Op("KROK"), 1);
  for (int i = 0; i < 3; ++i) monitor.RunCycle(events);
  ProgramSymbol sekvence;
  ASSERT_TRUE(program.Lookup("SEKVENCE", sekvence));
  Request mech;
  mech.bType = kMechFrame;
  mech.awAddress = {static_cast<std::uint16_t>(sekvence.wAddress + 3)};
  monitor.Receive(mech, events);
  std::vector<std::uint8_t> reply = monitor.NextFrame();
  ASSERT_GE(reply.size(), 8u);
  EXPECT_EQ(reply[4], kMechFrame);
  EXPECT_EQ(reply[6] | reply[7] << 8, 0x0047);  // EX0 of line 47, in BCD
}

}  // namespace
}  // namespace sim
