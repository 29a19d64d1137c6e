// Compiler benchmark: KALORA on a generated DUAL program against copying
// the same input and output bytes with cat, measured pair by pair in one
// run because the machines are noisy.
//
//   kalora_bench KALORA [--lines N] [--runs R] [--keep DIR]
//   kalora_bench --generate FILE N
//
// Reports source lines per second, the ratio of KALORA's wall time to the
// copy's, and KALORA's peak memory for the program and for one four times
// its size (the memory must not grow with the program).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kalora_program.h"

// posix_spawn takes the child's environment as an argument, and POSIX leaves the declaration of
// environ to the program. Passing it on gives the compiler and cat the same environment as the
// benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Measurements of one child process. A child that could not be started leaves these defaults, so
// exitCode -1 with zero times means there was no run.
struct Run {
  double seconds = 0;  // wall time
  double cpu = 0;      // user + system time of the child
  long peakKb = 0;     // ru_maxrss of the child
  int exitCode = -1;
};

// Runs argv[0] with stdout to `out` (or /dev/null) in the current directory.
Run Spawn(const std::vector<std::string>& args, const char* out) {
  // The pointers refer into the strings of args, which outlive the call. The list must end with a
  // null pointer, and the cast is there because posix_spawn takes char* entries.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is replaced, inside the child; its other descriptors stay inherited. O_TRUNC
  // makes a repeated run overwrite its file instead of appending to it.
  posix_spawn_file_actions_addopen(&actions, 1, out ? out : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run run;
  // The clock starts before the spawn, so process creation and loading count for the compiler and
  // for cat alike.
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // posix_spawn does not search PATH, so argv[0] has to be a usable path from the current
  // directory.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child. RUSAGE_CHILDREN would give the largest peak of all
  // children waited for so far, and the small program could not be told from the big one.
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  run.peakKb = usage.ru_maxrss;
  auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
  // A child ended by a signal has no exit status and is reported as -1, like one that did not
  // start.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Sorts its own copy, so the caller's samples keep their order. Seven samples give index 3, the
// middle one; an even count gives the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The error_code overload does not throw, so an output that was not produced counts as 0 bytes.
std::uintmax_t SizeOf(const char* name) {
  std::error_code ec;
  auto n = fs::file_size(name, ec);
  return ec ? 0 : n;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kalora_bench KALORA [--lines N] [--runs R] [--keep DIR]\n"
               "       kalora_bench --generate FILE N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--generate") {
    return bench::WriteProgram(argv[2], std::strtoul(argv[3], nullptr, 10)) ? 0 : 1;
  }
  if (argc < 2) return Usage();
  // Made absolute now because main changes the current directory before the first spawn.
  std::string kalora = fs::absolute(argv[1]).string();
  std::size_t lines = 200000;
  int runs = 7;
  std::string keep;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--lines") {
      lines = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (opt == "--runs") {
      // At least one run, since the report dereferences min_element and max_element of the
      // samples.
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (opt == "--keep") {
      keep = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (!fs::exists(kalora)) {
    std::fprintf(stderr, "kalora_bench: %s not found\n", kalora.c_str());
    return 2;
  }

  // The process id keeps simultaneous benchmarks apart. A directory given with --keep is used as
  // it is and left in place at the end.
  fs::path dir = keep.empty()
                     ? fs::temp_directory_path() / ("kalora_bench." + std::to_string(getpid()))
                     : fs::path(keep);
  fs::create_directories(dir / "temp");
  fs::current_path(dir);
  if (!bench::WriteProgram("PROG.PIS", lines) || !bench::WriteProgram("BIG.PIS", 4 * lines)) {
    std::fprintf(stderr, "kalora_bench: cannot write the programs in %s\n", dir.c_str());
    return 1;
  }

  const std::vector<std::string> compile = {kalora, "PROG.PIS", "EPROM", "X",
                                            "DUAL", "0",        "TEMP\\"};
  const std::vector<std::string> compileBig = {kalora, "BIG.PIS", "EPROM", "X",
                                               "DUAL", "0",       "TEMP\\"};
  const std::vector<std::string> copy = {"/bin/cat", "PROG.PIS", "PROG.ASM", "PROG.LS1"};

  // This run has to come first: it creates PROG.ASM and PROG.LS1, which cat reads. It also fills
  // console.txt and stays out of the timings, though its peak memory counts.
  Run warm = Spawn(compile, "console.txt");
  Spawn(copy, "COPY");
  std::vector<double> tKalora, tCopy, ratio, cpuKalora;
  long peak = warm.peakKb;
  for (int i = 0; i < runs; ++i) {
    Run k = Spawn(compile, nullptr);
    Run c = Spawn(copy, "COPY");
    tKalora.push_back(k.seconds);
    cpuKalora.push_back(k.cpu);
    tCopy.push_back(c.seconds);
    // The ratio is taken within each pair, so a slow phase of the machine touches both sides; the
    // report then takes the median of these ratios, not the ratio of the medians.
    ratio.push_back(c.seconds > 0 ? k.seconds / c.seconds : 0);
    peak = std::max(peak, k.peakKb);
  }
  std::uintmax_t in = SizeOf("PROG.PIS");
  std::uintmax_t out = SizeOf("PROG.ASM") + SizeOf("PROG.LS1");
  long peakBig = 0;
  int bigExit = 0;
  // A third of the runs is spent on the big program, at least one: 7 runs give 2.
  for (int i = 0; i < std::max(1, runs / 3); ++i) {
    Run b = Spawn(compileBig, nullptr);
    peakBig = std::max(peakBig, b.peakKb);
    bigExit = b.exitCode;
  }

  double median = Median(tKalora);
  std::printf("KALORA benchmark: %zu-line DUAL program, %ju bytes in, %ju bytes out, %d runs\n",
              lines, in, out, runs);
  std::printf("  exit code %d (see %s/console.txt)\n", warm.exitCode, dir.c_str());
  std::printf("  kalora            median %.4f s  (min %.4f, max %.4f)\n", median,
              *std::min_element(tKalora.begin(), tKalora.end()),
              *std::max_element(tKalora.begin(), tKalora.end()));
  std::printf("  kalora cpu time   median %.4f s  (user + system)\n", Median(cpuKalora));
  std::printf("  cat of in + out   median %.4f s\n", Median(tCopy));
  std::printf(
      "  ratio kalora/cat  median %.2f  (min %.2f, max %.2f)   target <= 3 (printed, not "
      "enforced)\n",
      Median(ratio), *std::min_element(ratio.begin(), ratio.end()),
      *std::max_element(ratio.begin(), ratio.end()));
  double cpu = Median(cpuKalora);
  // The guards avoid a division by zero. As an example, 200000 lines at a median of 0.2 s print
  // 1000000.
  std::printf("  source lines/s    %.0f by wall time, %.0f by cpu time   target >= 1000000\n",
              median > 0 ? lines / median : 0, cpu > 0 ? lines / cpu : 0);
  std::printf(
      "  peak memory       %.1f MB (%zu lines), %.1f MB (%zu lines, exit %d)   target < 5.3 MB, "
      "not growing\n",
      peak / 1024.0, lines, peakBig / 1024.0, 4 * lines, bigExit);
  if (keep.empty()) {
    // Leaves the directory before removing it, so that the process does not stand in a deleted
    // directory.
    fs::current_path("/");
    fs::remove_all(dir);
  }
  return 0;
}
