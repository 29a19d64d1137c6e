// Bad command lines, failed and interrupted runs, and runs side by side: a
// run that cannot finish leaves the outputs and the chain files as they
// were, and two runs never see each other's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_output.h"
#include "dos/dos_process.h"
#include "dos/tests/shared_dir.h"
#include "dos/tests/temp_dir.h"

extern char** environ;

namespace kalora {
namespace {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

struct RunResult {
  int exitCode;
  std::string console;
};

RunResult Compile(const std::vector<std::string>& params) {
  RunResult r;
  dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
  dos::ScopedConsoleSink sink(&r.console);
  r.exitCode = KaloraRun(params);
  ResetCompileState();
  return r;
}

// Every file under the current directory with its bytes.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    if (e.is_regular_file())
      files[e.path().lexically_relative(".").string()] = ReadHostFile(e.path());
  }
  return files;
}

// A program whose data collection (a mechanism record, counter cells) and
// code are named by `tag`, so outputs of two programs cannot be mixed
// unnoticed; `rungs` blocks of code make it as long as wanted.
std::string Program(const std::string& tag, int rungs) {
  std::string s = "DATAROZ SEGMENT\r\nDATAROZ ENDS\r\n\tMECH_BEGIN\tM" + tag + "\r\n\tMECH_END\r\n";
  for (int i = 0; i < rungs; ++i) {
    s += "\tLDR\t" + tag + ".1\r\n\tSTO\tBYTE.OUT" + tag + "\r\n";
    if (i < 3) s += "\tCU\tC" + tag + std::to_string(i) + "\r\n";
  }
  return s;
}

const char* const kChain0[] = {"u.pis", "EPROM", "X", "DUAL", "0", "TEMP\\"};

TEST(Faults, UnitNumberMustBeZeroToNine) {
  TempDir tmp;
  fs::create_directory("temp");
  WriteHostFile("u.pis", Program("A", 2));
  ASSERT_EQ(Compile({std::begin(kChain0), std::end(kChain0)}).exitCode, 0);
  const std::map<std::string, std::string> before = Snapshot();
  for (const char* unit : {"2x", "abc", "99999", "-1", "10", "32767", "", " 1", "1.0", "-0"}) {
    SCOPED_TRACE(unit);
    RunResult r = Compile({"u.pis", "EPROM", "X", "DUAL", unit, "TEMP\\"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.console,
              std::string("\nChybne cislo jednotky: \"") + unit + "\" (povoleno 0..9)\n");
    EXPECT_EQ(Snapshot(), before);
  }
  // Without DUAL the unit is not read at all.
  EXPECT_EQ(Compile({"u.pis", "EPROM", "X", "CPU04", "abc"}).exitCode, 0);
}

// A unit that fails keeps the chain as the previous unit left it: the same
// unit, corrected, runs again on it and gives what a clean chain gives.
TEST(Faults, FailedUnitKeepsTheChain) {
  TempDir tmp;
  fs::create_directory("temp");
  WriteHostFile("u.pis", Program("A", 2));
  WriteHostFile("v.pis", Program("B", 2));
  const std::vector<std::string> unit1 = {"v.pis", "EPROM", "X", "DUAL", "1", "TEMP\\"};
  ASSERT_EQ(Compile({std::begin(kChain0), std::end(kChain0)}).exitCode, 0);
  ASSERT_EQ(Compile(unit1).exitCode, 0);
  const std::map<std::string, std::string> clean = Snapshot();

  ASSERT_EQ(Compile({std::begin(kChain0), std::end(kChain0)}).exitCode, 0);
  const std::map<std::string, std::string> afterUnit0 = Snapshot();
  WriteHostFile("v.pis", Program("B", 2) + "\tJUM\r\n");  // an error
  EXPECT_EQ(Compile(unit1).exitCode, 1);
  for (const char* chainFile : {"temp/$$$$$$L.TMP", "temp/$$$$$$4.TMP", "temp/$$$$$$3.TMP"}) {
    EXPECT_EQ(ReadHostFile(chainFile), afterUnit0.at(chainFile)) << chainFile;
  }
  WriteHostFile("v.pis", Program("B", 2));
  ASSERT_EQ(Compile(unit1).exitCode, 0);
  EXPECT_EQ(Snapshot(), clean);
}

// A second chain in the same directory at the same time is refused before
// it touches anything.
TEST(Faults, ChainInUseIsRefused) {
  TempDir tmp;
  fs::create_directory("temp");
  WriteHostFile("u.pis", Program("A", 2));
  ASSERT_EQ(Compile({std::begin(kChain0), std::end(kChain0)}).exitCode, 0);
  const std::map<std::string, std::string> before = Snapshot();
  dos::DirectoryLock other;  // what a running unit of another chain holds
  ASSERT_TRUE(other.TryLockDirectoryOf("temp/$$$$$$4.TMP"));
  for (const char* unit : {"0", "1"}) {
    RunResult r = Compile({"u.pis", "EPROM", "X", "DUAL", unit, "TEMP\\"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.console, "\nPracovni adresar TEMP\\ prave pouziva jiny preklad retezce DUAL\n");
    EXPECT_EQ(Snapshot(), before);
  }
  other.Unlock();
  EXPECT_EQ(Compile({"u.pis", "EPROM", "X", "DUAL", "1", "TEMP\\"}).exitCode, 0);
}

// The data collection file cannot be made in a read-only current directory:
// the outputs elsewhere keep their previous contents.
TEST(Faults, FailedRunKeepsThePreviousOutputs) {
  TempDir tmp;
  fs::create_directories("ro");
  fs::create_directories("out");
  WriteHostFile("out/PROG.ASM", "previous asm");
  WriteHostFile("out/PROG.LS1", "previous listing");
  WriteHostFile("ro/prog.pis", Program("A", 2));
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions("out", fs::perms::all);
  fs::permissions(tmp.path(), fs::perms::all);
  const std::string outDir = tmp.path() + "/out/";
  int failures = dos::testing::RunUnprivileged([&] {
    if (chdir("ro") != 0) return 1;
    RunResult r = Compile({"prog.pis", "EPROM", "X", "X", "0", ".\\", outDir});
    return r.exitCode == 1 &&
                   r.console == "\nChyba MS Dos: 5 - Ze souboru nelze cist: $$$$$$6.TMP\n"
               ? 0
               : 1;
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ReadHostFile("out/PROG.ASM"), "previous asm");
  EXPECT_EQ(ReadHostFile("out/PROG.LS1"), "previous listing");
  EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 2);
}

// ---- the built binary -----------------------------------------------------------------

std::string KaloraBinary() {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  return build ? std::string(build) + "/compiler/kalora" : "";
}

// Starts the binary in the current directory, its console to /dev/null.
pid_t Start(const std::vector<std::string>& params) {
  std::vector<std::string> args = {KaloraBinary()};
  args.insert(args.end(), params.begin(), params.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(Faults, TwoCompilationsAtOnceInOneDirectory) {
  if (!fs::exists(KaloraBinary())) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir tmp;
  WriteHostFile("a.pis", Program("A", 300));
  WriteHostFile("b.pis", Program("B", 300));
  // What each gives alone.
  for (const char* src : {"a.pis", "b.pis"}) ASSERT_EQ(Wait(Start({src})), 0);
  const std::map<std::string, std::string> alone = Snapshot();
  ASSERT_EQ(alone.size(), 6u);
  for (int round = 0; round < 30; ++round) {
    for (const char* out : {"A.ASM", "A.LS1", "B.ASM", "B.LS1"}) fs::remove(out);
    pid_t a = Start({"a.pis"});
    pid_t b = Start({"b.pis"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);
    ASSERT_EQ(Snapshot(), alone) << "round " << round;
  }
}

// Sends sig to a compilation of a large program once it is writing its
// outputs; false when it finished first.
bool Interrupt(int sig, int* status) {
  pid_t pid = Start({"big.pis"});
  if (pid <= 0) return false;
  bool writing = false;
  for (;;) {
    for (const auto& e : fs::directory_iterator(".")) {
      writing = writing || e.path().filename().string().rfind("BIG.ASM~", 0) == 0;
    }
    if (writing) break;
    if (waitpid(pid, status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, sig);
  *status = Wait(pid);
  return !WIFEXITED(*status);
}

TEST(Faults, KilledCompilationLeavesThePreviousOutputs) {
  if (!fs::exists(KaloraBinary())) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir tmp;
  WriteHostFile("big.pis", Program("A", 60000));
  ASSERT_EQ(Wait(Start({"big.pis"})), 0);
  const std::map<std::string, std::string> before = Snapshot();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    int status = 0;
    bool interrupted = false;
    for (int attempt = 0; attempt < 10 && !interrupted; ++attempt)
      interrupted = Interrupt(sig, &status);
    ASSERT_TRUE(interrupted) << "every compilation ended before it could be interrupted";
    // Ended by the signal, as the shell expects; nothing changed or left.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(Snapshot() == before);
  }
}

// The DUAL chain files in a shared working directory (mode 1777): another
// user's link at one of their names is not followed; the run fails on that
// file and the file the link names stays as it was.
TEST(SharedTempDir, ChainFilesAreNotWrittenThroughAnotherUsersLink) {
  if (!dos::testing::RunningAsRoot()) GTEST_SKIP() << "a second user needs root";
  TempDir tmp;
  ASSERT_TRUE(dos::testing::MakeSharedDir(tmp.path(), tmp.path() + "/shared"));
  WriteHostFile("u.pis", Program("A", 2));
  const std::string victim = tmp.path() + "/victim";
  for (const char* name : {"$$$$$$4.TMP", "$$$$$$L.TMP", "$$$$$$3.TMP"}) {
    SCOPED_TRACE(name);
    for (const auto& e : fs::directory_iterator("shared")) fs::remove(e.path());
    WriteHostFile("victim", "precious");
    ASSERT_TRUE(
        dos::testing::PlantLinkAs(dos::testing::kOtherUid, victim, std::string("shared/") + name));
    RunResult r = Compile({"u.pis", "EPROM", "X", "DUAL", "0", "shared/"});
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_EQ(ReadHostFile("victim"), "precious");
  }
  // The user's own link there is the user's to follow.
  for (const auto& e : fs::directory_iterator("shared")) fs::remove(e.path());
  ASSERT_EQ(symlink(victim.c_str(), "shared/$$$$$$L.TMP"), 0);
  EXPECT_EQ(Compile({"u.pis", "EPROM", "X", "DUAL", "0", "shared/"}).exitCode, 0);
  EXPECT_NE(ReadHostFile("victim"), "precious");
}

}  // namespace
}  // namespace kalora
