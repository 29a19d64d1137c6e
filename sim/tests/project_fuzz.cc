// Any listing, map, scenario and memory image (the input split at its
// first three pairs of bytes 00h 1Eh; the image's first line is its load
// address, as --memory FILE@ADDR takes it, none without "@"), read as the
// simulator reads them and then run: a few requests and cycles over
// whatever program came out, and the scenario's world over a few seconds
// of cycles. Nothing may crash or loop.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/tests/fuzz_scratch.h"
#include "sim/frames.h"
#include "sim/monitor.h"
#include "sim/project.h"
#include "sim/scenario.h"
#include "sim/world.h"

namespace {

std::string Scratch(const char* name, const std::string& text) {
  static const std::string dir = dos::testing::MakeFuzzScratchDir("sim");
  std::string path = dir + "/" + name;
  dos::testing::WriteFuzzInput(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                               text.size());
  return path;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t at = s.find(std::string("\x00\x1E", 2), from);
    if (at == std::string::npos) break;
    parts.push_back(s.substr(from, at - from));
    from = at + 2;
  }
  parts.push_back(s.substr(from));
  parts.resize(4);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> part = Split(std::string(reinterpret_cast<const char*>(data), size));
  sim::Project p;
  sim::Scenario sc;
  std::string error;
  std::vector<std::string> warnings;
  if (!sim::LoadListing(Scratch("fuzz.LS1", part[0]), p, error, warnings)) return 0;
  sim::LoadMap(Scratch("fuzz.MP2", part[1]), p, error);
  const std::size_t eol = part[3].find('\n');
  const std::string image =
      Scratch("fuzz.bin", eol == std::string::npos ? std::string() : part[3].substr(eol + 1));
  sim::LoadMemory(image + part[3].substr(0, std::min(eol, part[3].size())), p, error);
  if (!sim::LoadScenario(Scratch("fuzz.scn", part[2]), p, sc, error)) return 0;
  sim::Monitor monitor(p, sc);
  std::vector<std::string> events;
  std::vector<std::uint32_t> lines;
  for (const sim::ProgramLine& line : p.aProgram)
    if (line.lTraced && lines.size() < 4) lines.push_back(line.liNumber);
  for (std::uint32_t line : lines) {
    sim::Request r;
    r.bType = sim::kStatusFrame;
    r.bCommand = sim::kBreakSet;
    r.liLine = line;
    monitor.Receive(r, events);
  }
  for (int i = 0; i < 8; ++i) {
    monitor.RunCycle(events);
    sim::DescribeReply(monitor.NextFrame());
    sim::Request run;
    run.bType = sim::kStatusFrame;
    run.bCommand = sim::kBreakRun;
    monitor.Receive(run, events);
    events.clear();
  }
  sim::MemoryIo io(p);
  sim::World world(sc, io);
  std::vector<sim::TimedKind> sections;
  for (int i = 0; i < 16; ++i) world.BeginCycle(i * 250LL, sections);
  for (const sim::Outcome& o : world.Outcomes())
    if (o.lFailed) sim::FailureText(sc, o);
  return 0;
}
