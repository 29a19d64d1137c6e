/*
 * Pins the statement tables to hand-written copies, so that a row added, dropped, moved, renamed
 * or given other operands shows up as a failure. Both tests turn a row into one text through
 * RowNames and compare or look up that text, so the spelling of a two-name row has to agree in the
 * expected lists. The tables are only read: no handler runs and no compile state is set up, which
 * is why the compiler fixture is not needed here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/kalora.h"

namespace kalora {
namespace {

// The statement table of the system, in its order of comparison; "A|B" is a
// row with two names.
// clang-format off
const char* const kSystemTable[] = {
    "LDR", "LO", "DFM", "LA", "LX", "LAEQ", "LANEQ", "LOEQ", "LONEQ", "STOP", "DATA",
    "START|DATA_END", "NULY|CLEAR", "DFCOND", "CONDBL", "DFTM1", "DFTM01", "DFTM10", "DFTM100",
    "CA", "STO", "STO1", "STO0", "FL", "V2FL", "FL1", "V2FL1", "FL0", "V2FL0", "WR", "V2WR", "INP",
    "JUM", "JL0", "JL1", "NSA|LOD", "TM", "OUTP", "NLCNTM", "DS",
    "VSTUP|MODULE_INPUT", "VSTUP_END|MODULE_INPUT_END",
    "PRIPRAVNE_FUNKCE|MODULE_BLOCK_INIT", "PRIPRAVNE_FUNKCE_END|MODULE_BLOCK_INIT_END",
    "ZAVERECNE_FUNKCE|MODULE_BLOCK_DONE", "ZAVERECNE_FUNKCE_END|MODULE_BLOCK_DONE_END",
    "PROVOZ_VYSTUP|MODULE_MAIN", "PROVOZ_VYSTUP_END|MODULE_MAIN_END",
    "PIS_INIT|MODULE_INIT", "PIS_INIT_END|MODULE_INIT_END", "PIS_CLEAR|MODULE_CLEAR",
    "PIS_CLEAR_END|MODULE_CLEAR_END", "PIS_HALT|MODULE_HALT", "PIS_HALT_END|MODULE_HALT_END",
    "PIS_FAST|MODULE_FAST", "PIS_FAST_END|MODULE_FAST_END", "PIS_FAR|MODULE_FAR",
    "PIS_FAR_END|MODULE_FAR_END", "PIS_CONT|MODULE_CONT", "PIS_CONT_END|MODULE_CONT_END",
    "PIS_SFAST", "PIS_SFAST_END", "SA", "CU", "CUBCD", "CD", "AD", "INRBCD", "SU", "INR", "DCR",
    "BIN", "BCD", "MULB", "DIVB", "RL", "RR", "EQ", "EQ1", "LT", "GT", "LE", "GE", "BEX", "EX",
    "EX0", "EX1", "MECH_BEGIN", "MECH_END", "MECH_INIT", "TIM", "EQUI", "DEBUG", "TEX0", "TEX1",
    "SEKV", "SEKV_END", "REGUL_X", "REGUL_Y", "REGUL_Z", "REGUL_4", "REGUL_5", "REGUL_6",
    "ANALOG", "ANALOG_PORT", "SPI_AX_X", "SPI_AX_Y", "SPI_AX_Z", "SPI_AX_4", "SPI_AX_5",
    "SPI_AX_6", "AX_SPI_X", "AX_SPI_Y", "AX_SPI_Z", "AX_SPI_4", "AX_SPI_5", "AX_SPI_6", "IN_MUX",
    "IN_FAST", "SYMBOLTAB", "INTERSTACK", "P386", "CPU04", "CONDR", "CONRD", "INV", "ABS", "MV",
    "RAMP", "POS_INIT_X", "POS_INIT_Y", "POS_INIT_Z", "POS_INIT_4", "POS_INIT_5", "POS_INIT_6",
    "POS_RESET_X", "POS_RESET_Y", "POS_RESET_Z", "POS_RESET_4", "POS_RESET_5", "POS_RESET_6",
    "POS_MODE_X", "POS_MODE_Y", "POS_MODE_Z", "POS_MODE_4", "POS_MODE_5", "POS_MODE_6",
    "POS_CONTROL_X", "POS_CONTROL_Y", "POS_CONTROL_Z", "POS_CONTROL_4", "POS_CONTROL_5",
    "POS_CONTROL_6", "POS_PREPROG_X", "POS_PREPROG_Y", "POS_PREPROG_Z", "POS_PREPROG_4",
    "POS_PREPROG_5", "POS_PREPROG_6", "DEB_XCHG", "CHECK", "SPI_FILTER", "MFL", "LIB",
    "VERINSTRU",
};
// clang-format on

std::string RowNames(const Statement& s) {
  // A row without a second name has a null alias, which must not reach the concatenation. A row
  // with name START and alias DATA_END gives "START|DATA_END", so swapping the two names counts as
  // a difference.
  return s.alias == nullptr ? s.name : std::string(s.name) + "|" + s.alias;
}

TEST(StatementTable, RowsInTheSystemsOrder) {
  // Has to stop the test on a mismatch: the loop takes its bound from kStatements and would read
  // past the end of kSystemTable if that were shorter.
  ASSERT_EQ(kStatements.size(), std::size(kSystemTable));
  for (std::size_t i = 0; i < kStatements.size(); ++i) {
    EXPECT_EQ(RowNames(kStatements[i]), kSystemTable[i]) << "row " << i + 1;
  }
  // Also fatal, since the fixed indexes 0 to 2 below rely on it.
  ASSERT_EQ(kDualStatements.size(), 3u);
  EXPECT_STREQ(kDualStatements[0].name, "PROC_BEGIN");
  EXPECT_STREQ(kDualStatements[1].name, "PROC_END");
  EXPECT_STREQ(kDualStatements[2].name, "PROC_CALL");
}

// The operands each statement receives: whole lines and multi-operand rows
// as listed by the system; every other row takes Op1 or nothing.
TEST(StatementTable, OperandRouting) {
  // The names are matched against RowNames, so a row with an alias is listed in full: "NULY" alone
  // would match nothing and leave that row with the default expectation.
  struct Route {
    Input input;
    std::vector<std::string> names;
  } routes[] = {
      {Input::kRawLine, {"MFL", "LIB"}},
      {Input::kWorkLine,
       {"DFM", "DFCOND", "FL", "V2FL", "FL1", "V2FL1", "FL0", "V2FL0", "WR", "V2WR", "VERINSTRU"}},
      {Input::kOp1Op2,
       {"NULY|CLEAR", "INP", "OUTP", "SA", "RL", "RR", "TIM", "EQUI", "ANALOG", "RAMP", "IN_MUX"}},
      {Input::kOp1Op4,
       {"TEX0", "TEX1", "SEKV", "SPI_AX_X", "SPI_AX_Y", "SPI_AX_Z", "SPI_AX_4", "SPI_AX_5",
        "SPI_AX_6", "POS_MODE_X", "POS_MODE_Y", "POS_MODE_Z", "POS_MODE_4", "POS_MODE_5",
        "POS_MODE_6"}},
      {Input::kOp1Op3,
       {"POS_CONTROL_X", "POS_CONTROL_Y", "POS_CONTROL_Z", "POS_CONTROL_4", "POS_CONTROL_5",
        "POS_CONTROL_6", "SPI_FILTER", "MV"}},
  };
  for (const Statement& s : kStatements) {
    // Stays kOp1 unless a route lists the row.
    Input want = Input::kOp1;
    for (const Route& r : routes) {
      for (const std::string& n : r.names) {
        if (n == RowNames(s)) want = r.input;
      }
    }
    // An unlisted row such as STOP may take Op1 or nothing, while a listed one such as DFM must
    // have exactly its route's input, here kWorkLine.
    if (want == Input::kOp1) {
      EXPECT_TRUE(s.input == Input::kOp1 || s.input == Input::kNothing) << s.name;
    } else {
      EXPECT_EQ(s.input, want) << s.name;
    }
  }
}

}  // namespace
}  // namespace kalora
