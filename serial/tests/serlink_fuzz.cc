// The command line and the service on the emulated PC, from outside input:
// the first line holds the parameters, every further byte an action (a
// serial service call, a received byte with line conditions, time passing,
// interrupts off or on).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/harness_line.h"
#include "pc/pc.h"
#include "pc/uart8250.h"
#include "serial/serlink.h"

namespace {
void Previous(pc::Regs& r) {
  r.ax = 0x8000;
}
void Check(bool lOk) {
  if (!lOk) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  std::vector<std::string> asParam(1);
  for (; i < size && data[i] != '\n'; ++i) {
    if (data[i] == ' ') {
      asParam.emplace_back();
    } else {
      asParam.back().push_back(static_cast<char>(data[i]));
    }
  }
  ++i;
  if (asParam.back().empty()) asParam.pop_back();

  pc::Machine m;
  m.SetPause([&m] { m.Advance(1000000); });  // a time-out in a few thousand passes
  pc::Uart8250 com1(m, 0x3F8, 4), com2(m, 0x2F8, 3);
  pc::HarnessLine line1(com1), line2(com2);
  pc::SetIntVec(serlink::INT_SERIAL, Previous);
  serlink::ResetState();
  std::string sError;
  if (serlink::pRevezmiParamtry(asParam, &sError) != serlink::Request::kInstall) return 0;
  serlink::pInstall();

  for (; i + 1 < size; i += 2) {
    const std::uint8_t bOp = data[i], bArg = data[i + 1];
    switch (bOp & 7) {
      case 0:
      case 1:
      case 2: {
        pc::Regs r;
        r.ax = static_cast<std::uint16_t>((bOp >> 3) << 8 | bArg);
        r.dx = bOp & 1;
        pc::Intr(serlink::INT_SERIAL, r);
        break;
      }
      case 3:
        line1.Inject(std::string(1, static_cast<char>(bArg)), bOp & 0x1E);
        line2.Inject(std::string(1, static_cast<char>(bArg)), bOp & 0x1E);
        break;
      case 4:
        m.Advance(static_cast<std::uint64_t>(bArg) * 10000);
        break;
      case 5:
        pc::Cli();
        break;
      case 6:
        pc::Sti();
        break;
      default:
        pc::Out(0x21, bArg);
        break;
    }
    const serlink::SerlinkState& g = serlink::g;
    Check(g.wIndex8250In <= serlink::MAX_INDEX_BUF_IN &&
          g.wIndexInt14In <= serlink::MAX_INDEX_BUF_IN);
    Check(g.wIndex14Out <= serlink::MAX_INDEX_BUF_OUT &&
          g.wIndex8250Out <= serlink::MAX_INDEX_BUF_OUT);
  }
  pc::Sti();
  return 0;
}
