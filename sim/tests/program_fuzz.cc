// Any listing and map (the input split at its first bytes 00h 1Eh), loaded
// by the executor and run for a few cycles. Nothing may crash; a load that
// fails must say why.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "dos/tests/fuzz_scratch.h"
#include "sim/program.h"

namespace {

std::string Scratch(const char* name, const std::string& text) {
  static const std::string dir = dos::testing::MakeFuzzScratchDir("program");
  std::string path = dir + "/" + name;
  dos::testing::WriteFuzzInput(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                               text.size());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  std::size_t at = all.find(std::string("\x00\x1E", 2));
  std::string listing = all.substr(0, at);
  std::string map = at == std::string::npos ? std::string() : all.substr(at + 2);
  sim::Program p;
  sim::LoadReport report;
  const bool ok = p.Load(Scratch("fuzz.LS1", listing),
                         map.empty() ? std::string() : Scratch("fuzz.MP2", map), report);
  if (!ok) {
    if (report.asError.empty()) std::abort();
    return 0;
  }
  std::set<std::uint32_t> lines;
  for (std::size_t i = 0; i < p.StatementCount() && lines.size() < 3; ++i)
    if (p.StatementTraced(i)) lines.insert(p.StatementLine(i));
  p.SetBreakpoints(lines);
  for (int i = 0; i < 6; ++i) {
    if (p.RunCycle() == sim::Program::Stop::kFault) break;
    p.PostSignalChange(static_cast<std::uint16_t>(i * 7), 0x11, i % 2 == 0);
    p.RequestBlockPreparatory();
    if (i == 3) p.RequestClear();
  }
  return 0;
}
