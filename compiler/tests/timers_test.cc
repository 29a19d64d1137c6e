/*
 * Checks the block of timer and counter macros that pWriteCounterMacros puts into the assembler
 * file, together with the INCLUDE line that follows it. The expected text is built from a few base
 * macros, and the byte, word and count-down forms are derived from them by replacing whole lines.
 * The result is joined in the order in which the block is written and compared as one string, so
 * order, spacing and line ends all count. The macros are the same for every target, and only the
 * included file depends on the processor and DUAL flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// Each line followed by CR LF.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The macro as its base with some lines replaced, the way the block is
// described: "as TM_B with ... in place of ...".
std::vector<std::string> Variant(std::vector<std::string> base,
                                 const std::vector<std::pair<std::string, std::string>>& swaps) {
  for (const auto& [from, to] : swaps) {
    bool found = false;
    for (std::string& line : base) {
      if (line == from) {
        line = to;
        found = true;
      }
    }
    // A swap that matches no line fails the test; otherwise a misspelt one would quietly leave the
    // base text in the expected macro.
    EXPECT_TRUE(found) << from;
  }
  return base;
}

// In the timer macros CMP and CMC leave the carry set once PAR1 has reached CL, and SBB AH,AH
// turns it into FFh or 0. With CL = 3 and PAR1 = 2 the value goes up to 3 and AH is 0; the next
// run finds 3, does not count further and gives FFh. INC leaves the carry alone, so it may stand
// before the SBB.
std::string ExpectedMacros() {
  // clang-format off
  const std::vector<std::string> tmB = {
      "TM_B MACRO PAR1", "LOCAL ??TM1,??TM2,??TM3", "TEST AH,40H", "JNZ SHORT ??TM1",
      "MOV PAR1,0",      "JMP SHORT ??TM2",         "??TM1:",      "CMP PAR1,CL",
      "CMC",             "JB SHORT ??TM3",          "INC PAR1",    "??TM3: SBB AH,AH",
      "??TM2:",          "ENDM"};
  // Counts only when bit 6 is set in AH and clear in AL. The compare follows the step here, so
  // with CL = 3 the step from 2 to 3 already gives FFh in AH. On every path CX ends up holding the
  // count.
  const std::vector<std::string> cuB = {
      "CU_B MACRO PAR1", "LOCAL ??CU1", "TEST AH,40H", "JZ ??CU1",  "XOR AH,AH",
      "TEST AL,40H",     "JNZ ??CU1",   "INC PAR1",    "CMP PAR1,CL", "CMC",
      "SBB AH,AH",       "??CU1:",      "XOR CH,CH",   "MOV CL,PAR1", "ENDM"};
  // clang-format on
  std::vector<std::string> cuW = Variant(cuB, {{"CU_B MACRO PAR1", "CU_W MACRO PAR1"},
                                               {"CMP PAR1,CL", "CMP PAR1,CX"},
                                               {"MOV CL,PAR1", "MOV CX,PAR1"}});
  // MOV CX,PAR1 fills the whole register, so the word form has no line to clear CH. Variant can
  // replace lines but not remove them.
  std::erase(cuW, "XOR CH,CH");
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> down = {
      {"LOCAL ??CU1", "LOCAL ??CD1"}, {"JZ ??CU1", "JZ ??CD1"}, {"JNZ ??CU1", "JNZ ??CD1"},
      {"INC PAR1", "DEC PAR1"},       {"??CU1:", "??CD1:"}};
  // clang-format on
  std::vector<std::string> cdB =
      Variant(Variant(cuB, down), {{"CU_B MACRO PAR1", "CD_B MACRO PAR1"}});
  std::vector<std::string> cdW =
      Variant(Variant(cuW, down), {{"CU_W MACRO PAR1", "CD_W MACRO PAR1"}});
  // clang-format off
  const std::vector<std::string> cubcdB = {
      "CUBCD_B MACRO PAR1", "LOCAL ??CU1", "TEST AH,40H", "JZ ??CU1",    "XOR AH,AH",
      "TEST AL,40H",        "JNZ ??CU1",   "XOR AL,AL",   "XOR AH,AH",   "MOV AL,PAR1",
      "ADD AL,1",           "DAA",         "ADC AH,0",    "XCHG AL,AH",  "DAA",
      "XCHG AL,AH",         "MOV PAR1,AL", "CMP PAR1,CL", "CMC",         "SBB AH,AH",
      "??CU1:",             "XOR CH,CH",   "MOV CL,PAR1", "ENDM"};
  // The first DAA corrects the low digits and the second, with the halves exchanged, the high
  // ones: 0999h gives 9Ah in AL, corrected to 00h with a carry, then 0Ah in AH, corrected to 10h,
  // so 1000h is stored.
  const std::vector<std::string> cubcdW = {
      "CUBCD_W MACRO PAR1", "LOCAL ??CU1", "TEST AH,40H", "JZ ??CU1",   "XOR AH,AH",
      "TEST AL,40H",        "JNZ ??CU1",   "XOR AL,AL",   "MOV AX,PAR1", "ADD AL,1",
      "DAA",                "ADC AH,0",    "XCHG AL,AH",  "DAA",        "XCHG AL,AH",
      "MOV PAR1,AX",        "CMP PAR1,CX", "CMC",         "SBB AH,AH",  "??CU1:",
      "MOV CX,PAR1",        "ENDM"};
  // clang-format on
  return Lines(tmB) +
         Lines(Variant(tmB,
                       {{"TM_B MACRO PAR1", "TM_W MACRO PAR1"}, {"CMP PAR1,CL", "CMP PAR1,CX"}})) +
         Lines(Variant(tmB, {{"TM_B MACRO PAR1", "TMB MACRO PAR1"},
                             {"MOV PAR1,0", "MOV BYTE PTR PAR1,0"},
                             {"CMP PAR1,CL", "CMP BYTE PTR PAR1,CL"},
                             {"INC PAR1", "INC BYTE PTR PAR1"}})) +
         Lines(Variant(tmB, {{"TM_B MACRO PAR1", "TMW MACRO PAR1"},
                             {"MOV PAR1,0", "MOV WORD PTR PAR1,0"},
                             {"CMP PAR1,CL", "CMP WORD PTR PAR1,CX"},
                             {"INC PAR1", "INC WORD PTR PAR1"}})) +
         Lines(cuB) + Lines(cuW) + Lines(cubcdB) + Lines(cubcdW) + Lines(cdB) + Lines(cdW);
}

TEST(CounterMacros, WholeBlockWithTheTargetsInclude) {
  struct Case {
    bool cpu486, dual;
    const char* include;
  } cases[] = {
      {false, false, "INCLHARD.ASH"},
      {true, false, "HARD_04.ASH"},
      {true, true, "HARD_05.ASH"},
      {false, true, "INCLHARD.ASH"},  // DUAL sets Cpu486 at start; the choice is by both flags
  };
  const std::string macros = ExpectedMacros();
  for (const Case& c : cases) {
    CompilerFixture fx;
    // Ends in a backslash because the file name is appended directly to it.
    g.opt.ToolDir = "C:\\KORVET\\BIN\\";
    g.Cpu486 = c.cpu486;
    g.opt.DualTarget = c.dual;
    pWriteCounterMacros(fx.Out());
    EXPECT_EQ(fx.Asm(),
              macros + "%NOLIST\r\nINCLUDE C:\\KORVET\\BIN\\" + c.include + "\r\n%LIST\r\n")
        << c.include;
  }
}

}  // namespace
}  // namespace kalora
