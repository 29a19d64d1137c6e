// The axis group beyond its golden cases: forms that need state a plain
// source cannot reach cheaply (an open far block, counters near their wrap).
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SpindleToAxis, FarBlockDividesByItsOwnConstant) {
  for (bool far : {false, true}) {
    CompilerFixture fx;
    g.Cpu486 = true;
    g.FarOpen = far;
    Operands o{"", "S1", "S2", "", ""};
    pSpindleToAxis(o, fx.Out(), Axis::kY);
    std::string out = fx.Asm();
    EXPECT_EQ(Count(out, far ? "IDIV DF6\r\n" : "IDIV D6\r\n"), 2u) << out;
    EXPECT_EQ(Count(out, far ? "IDIV D6\r\n" : "IDIV DF6\r\n"), 0u) << out;
  }
}

// Eight-bit label counters: the 256th instruction of a kind repeats the
// names from 0 on and is not refused.
TEST(LabelCounters, WrapAfter255) {
  CompilerFixture fx;
  g.Cpu486 = true;
  g.AxSpiLabelNumber = 254;
  g.SpiFilterLabelNumber = 255;
  g.RampLabelNumber = 255;
  Operands scaled{"", "2", "", "", ""};
  pForAxis<pAxisToSpindle, Axis::k4>(scaled, fx.Out());
  Operands plain{"", "", "", "", ""};
  pAxisToSpindle(plain, fx.Out(), Axis::kX);  // counts although it uses no label
  pAxisToSpindle(scaled, fx.Out(), Axis::kX);
  Operands filter{"", "E", "", "", ""};
  pSpindleFilter(filter, fx.Out());
  Operands ramp{"", "V", "S", "", ""};
  pRamp(ramp, fx.Out());
  std::string out = fx.Asm();
  EXPECT_NE(out.find("??AX_SPI_END_255:\r\n"), std::string::npos);
  EXPECT_NE(out.find("??AX_SPI_END_1:\r\n"), std::string::npos);
  EXPECT_EQ(out.find("??AX_SPI_END_0:"), std::string::npos);
  EXPECT_NE(out.find("?SPI_FILTER_E_0:\r\n"), std::string::npos);
  EXPECT_NE(out.find("RAMP1_0:\r\n"), std::string::npos);
  EXPECT_EQ(g.ErrorCount, 0);
}

}  // namespace
}  // namespace kalora
