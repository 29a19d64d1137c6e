// Any bytes on the line, fed to the monitor's request parser and the
// requests it accepts acted on by a monitor over a small program: nothing
// may crash, and every accepted frame must be whole, with a sound checksum.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/frames.h"
#include "sim/monitor.h"

namespace {

sim::Project MakeProject() {
  sim::Project p;
  // clang-format off
  const std::uint32_t kLines[][3] = {  // number, traced, jump
    {5, 1, sim::kNoJump},
    {6, 1, sim::kJumpIf0},
    {7, 1, sim::kNoJump},
    {8, 0, sim::kJumpAlways},
    {9, 1, sim::kJumpIf1},
  };
  // clang-format on
  for (const auto& l : kLines) {
    sim::ProgramLine line;
    line.liNumber = l[0];
    line.lTraced = l[1] != 0;
    line.bJump = static_cast<sim::JumpKind>(l[2]);
    line.iTarget = line.bJump == sim::kNoJump ? sim::kNoTarget : (l[0] * 7) % 5;
    p.aProgram.push_back(line);
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::Project p = MakeProject();
  sim::Scenario sc;
  sc.lRandom = true;
  sim::Monitor monitor(p, sc);
  sim::RequestParser parser;
  std::vector<std::string> events;
  for (std::size_t i = 0; i < size; ++i) {
    sim::ParseResult r = parser.Feed(data[i]);
    if (r != sim::ParseResult::kRequest) continue;
    const sim::Request& q = parser.Request();
    const std::vector<std::uint8_t>& ab = q.abBytes;
    if (ab.size() < 7 || ab[0] != 0xFF || ab[1] != 0xF9 || ab[2] != 0x00 || ab[3] != 0xA5 ||
        protocol::fChecksum({&ab[5], ab.size() - 6}) != ab.back())
      std::abort();
    sim::DescribeRequest(q, nullptr);
    monitor.Receive(q, events);
    monitor.RunCycle(events);
    sim::DescribeReply(monitor.NextFrame());
    events.clear();
  }
  return 0;
}
