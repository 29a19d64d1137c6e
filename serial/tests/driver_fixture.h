// A PC with COM1 and COM2 on test lines, a previous serial service that
// records what reaches it, and SERLINK installed from a command line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/harness_line.h"
#include "pc/pc.h"
#include "pc/uart8250.h"
#include "serial/serlink.h"

namespace serlink::testing {

inline std::vector<pc::Regs> gPrevious;  // requests the previous service got
inline void PreviousService(pc::Regs& r) {
  gPrevious.push_back(r);
  r.ax = 0xBEEF;
  r.bx = 0x1111;  // scribbles on registers the caller must get back
  r.cx = 0x2222;
}

class Driver : public ::testing::Test {
 protected:
  Driver() : com1_(m_, 0x3F8, 4), com2_(m_, 0x2F8, 3), line1_(com1_), line2_(com2_) {
    ResetState();
    gPrevious.clear();
    pc::SetIntVec(INT_SERIAL, PreviousService);
  }

  // Reads the parameters and installs, as the program does.
  int Install(const std::vector<std::string>& asParam) {
    std::string sError;
    EXPECT_EQ(pRevezmiParamtry(asParam, &sError), Request::kInstall) << sError;
    return pInstall();
  }

  pc::Regs Call(std::uint8_t bAh, std::uint8_t bAl = 0, std::uint16_t wDx = 0) {
    pc::Regs r;
    r.ax = static_cast<std::uint16_t>(bAh << 8 | bAl);
    r.bx = 0x0B0B;
    r.cx = 0x0C0C;
    r.dx = wDx;
    pc::Intr(INT_SERIAL, r);
    return r;
  }

  pc::Machine m_;
  pc::Uart8250 com1_;
  pc::Uart8250 com2_;
  pc::HarnessLine line1_;
  pc::HarnessLine line2_;
};

}  // namespace serlink::testing
