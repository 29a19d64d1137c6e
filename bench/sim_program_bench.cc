// The PIS program executor: cycles per second of a generated program of
// N source lines (default 10,000) that uses the statements of every group,
// compiled by KALORA in this process and run on its laid-out memory, against
// a baseline measured in the same run: copying the 64 KiB of memory once per
// cycle (what a cycle costs at the least, on this machine, now).
//
//   sim_program_bench [--lines N] [--cycles C] [--rounds R] [LISTING [MAP]]
//
// With a listing (the example's, say) it runs that program instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "sim/program.h"

namespace {

// One block of the main module, k its number: a rung, a timer, a counter
// (the first 200 blocks: the compiler has 255 edge cells), arithmetic with a
// jump, a condition block.
std::string Block(int k, bool counter) {
  const std::string n = std::to_string(k);
  const std::string r = "R" + std::to_string(k % 64);
  const std::string s = "R" + std::to_string((k + 7) % 64);
  std::string b;
  b += "\tLDR\t" + r + "A\n\tLA\t" + s + "B\n\tLO\t-" + r + "C\n\tWR\t" + s + "D\n";
  b += "\tLDR\t" + r + "E\n\tLDR\t" + s + "F\n\tLA\t" + r + "G\n\tLO\n\tWR\t" + r + "H\n";
  b += "\tLDR\t" + r + "A\n\tLOD\tCNST.50\n\tTM\tBYTE.T" + n + "\n\tFL1\t1," + s + "H\n";
  if (counter) b += "\tLDR\t" + s + "B\n\tLOD\tCNST.9\n\tCU\tC" + n + "\n\tWR\t" + r + "F\n";
  b += "\tLOD\tWORD.W" + n + "\n\tAD\tCNST.3\n\tSTO\tWORD.W" + n + "\n\tGE\tCNST.900\n";
  b += "\tJL0\tL" + n + "\n\tLOD\t0\n\tSTO\tWORD.W" + n + "\nL" + n + ":\n";
  b += "\tDFCOND\t" + r + "A AND " + r + "B\n\tCONDBL\tK" + n + "\n\tLOD\tWORD.W" + n +
       "\n\tBCD\n\tSTO\tWORD.W" + n + "\nK" + n + ":\n";
  return b;
}

std::string Generate(int lines) {
  std::string data, main;
  int blocks = 0;
  int count = 20;  // the frame's lines
  while (count < lines) {
    const bool counter = blocks < 200;
    std::string b = Block(blocks, counter);
    count += static_cast<int>(std::count(b.begin(), b.end(), '\n')) + 3;
    data += "T" + std::to_string(blocks) + ":\tDS\t1\nW" + std::to_string(blocks) + ":\tDS\t2\n";
    if (counter) data += "C" + std::to_string(blocks) + ":\tDS\t1\n";
    main += b;
    ++blocks;
  }
  for (int i = 0; i < 64; ++i) {
    const std::string r = "R" + std::to_string(i);
    data += r + ":\tDFM\t" + r + "A," + r + "B," + r + "C," + r + "D," + r + "E," + r + "F," + r +
            "G," + r + "H\n";
  }
  return "\tDATA\n" + data +
         "\tSTART\n\tPIS_INIT\n\tPIS_INIT_END\n\tPIS_CLEAR\n\tPIS_CLEAR_END\n"
         "\tPIS_HALT\n\tPIS_HALT_END\n\tDEBUG\tON\n\tVSTUP\n\tVSTUP_END\n"
         "\tPRIPRAVNE_FUNKCE\n\tPRIPRAVNE_FUNKCE_END\n\tZAVERECNE_FUNKCE\n"
         "\tZAVERECNE_FUNKCE_END\n\tPROVOZ_VYSTUP\n" +
         main + "\tPROVOZ_VYSTUP_END\n\tSTOP\n";
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  int lines = 10000, cycles = 2000, rounds = 5;
  std::string listing, map;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lines" && i + 1 < argc) {
      lines = std::atoi(argv[++i]);
    } else if (a == "--cycles" && i + 1 < argc) {
      cycles = std::atoi(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (listing.empty()) {
      listing = a;
    } else {
      map = a;
    }
  }
  std::filesystem::path dir;
  if (listing.empty()) {
    dir = std::filesystem::temp_directory_path() / "korvet_sim_bench";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("BENCH.PIS", std::ios::binary) << Generate(lines);
    std::string console;
    dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
    dos::ScopedConsoleSink sink(&console);
    if (kalora::KaloraRun({"BENCH.PIS"}) != 0) {
      std::fprintf(stderr, "sim_program_bench: KALORA failed:\n%s", console.c_str());
      return 1;
    }
    listing = "BENCH.LS1";
  }
  sim::Program p;
  sim::LoadReport report;
  const auto t0 = std::chrono::steady_clock::now();
  if (!p.Load(listing, map, report)) {
    for (const std::string& e : report.asError) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  const double load = Seconds(std::chrono::steady_clock::now() - t0);
  std::vector<double> ratios, rates;
  std::vector<std::uint8_t> from(sim::MAX_PROGRAM_MEMORY, 1), to(sim::MAX_PROGRAM_MEMORY);
  for (int r = 0; r < rounds; ++r) {
    auto a = std::chrono::steady_clock::now();
    for (int c = 0; c < cycles; ++c) {
      if (p.RunCycle() != sim::Program::Stop::kCycleEnd) {
        std::fprintf(stderr, "sim_program_bench: %s\n", p.FaultText().c_str());
        return 1;
      }
    }
    const double run = Seconds(std::chrono::steady_clock::now() - a);
    a = std::chrono::steady_clock::now();
    for (int c = 0; c < cycles; ++c) {
      from[static_cast<std::size_t>(c) % from.size()] = static_cast<std::uint8_t>(c);
      std::memcpy(to.data(), from.data(), from.size());
    }
    const double copy = Seconds(std::chrono::steady_clock::now() - a);
    if (to[5] == 0xEE) std::puts("");  // keep the copies
    ratios.push_back(run / copy);
    rates.push_back(cycles / run);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(rates.begin(), rates.end());
  std::printf("%s: %zu statements, loaded in %.3f s\n", listing.c_str(), p.StatementCount(), load);
  std::printf("cycles per second (median of %d rounds of %d): %.0f (target: above 1000)\n", rounds,
              cycles, rates[rates.size() / 2]);
  std::printf("ratio to copying 64 KiB per cycle: %.1f\n", ratios[ratios.size() / 2]);
  sim::ProgramSymbol w;
  if (p.Lookup("W0", w))  // counts by 3 to 900 and starts again: the program ran
    std::printf("after %llu cycles W0 = %04Xh\n", static_cast<unsigned long long>(p.Cycles()),
                p.Word(w.wAddress));
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
