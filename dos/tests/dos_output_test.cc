#include "dos/dos_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_path.h"
#include "dos/tests/shared_dir.h"
#include "dos/tests/temp_dir.h"

namespace dos {
namespace {

using testing::ReadHostFile;
using testing::TempDir;
using testing::WriteHostFile;

std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// The final name shows the old file until the commit, then the whole new
// one; the output keeps the permissions of the file it replaces.
TEST(OutputFile, CommitReplacesDiscardKeeps) {
  TempDir tmp;
  WriteHostFile("prog.asm", "old");
  chmod("prog.asm", 0640);
  OutputFile out;
  File file;
  ASSERT_EQ(out.Create("PROG.ASM", &file), kOk);  // found case-insensitively
  EXPECT_EQ(file.Write("new"), kOk);
  EXPECT_EQ(ReadHostFile("prog.asm"), "old");
  EXPECT_EQ(Entries().size(), 2u);
  ASSERT_EQ(file.Close(), kOk);
  ASSERT_EQ(out.Commit(), kOk);
  EXPECT_EQ(ReadHostFile("prog.asm"), "new");
  struct stat st;
  ASSERT_EQ(stat("prog.asm", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), std::set<std::string>{"prog.asm"});

  {
    OutputFile dropped;
    ASSERT_EQ(dropped.Create("PROG.ASM", &file), kOk);
    EXPECT_EQ(file.Write("half"), kOk);
  }  // destroyed without a commit
  file.Close();
  EXPECT_EQ(ReadHostFile("prog.asm"), "new");
  EXPECT_EQ(Entries(), std::set<std::string>{"prog.asm"});
}

TEST(OutputFile, AppendTakesEffectAtCommitAndLinksStay) {
  TempDir tmp;
  WriteHostFile("data/chain.tmp", "unit 0\r\n");
  std::filesystem::create_symlink("data/chain.tmp", "link.tmp");
  OutputFile out;
  File file;
  ASSERT_EQ(out.CreateAppend("LINK.TMP", &file), kOk);
  EXPECT_EQ(file.Write("unit 1\r\n"), kOk);
  file.Close();
  EXPECT_EQ(ReadHostFile("data/chain.tmp"), "unit 0\r\n");
  ASSERT_EQ(out.Commit(), kOk);
  EXPECT_TRUE(std::filesystem::is_symlink("link.tmp"));
  EXPECT_EQ(ReadHostFile("data/chain.tmp"), "unit 0\r\nunit 1\r\n");
  EXPECT_EQ(out.CreateAppend("MISSING.TMP", &file), kFileNotFound);
  EXPECT_EQ(out.Create("NODIR\\X.ASM", &file), kPathNotFound);
}

TEST(OutputFile, ScratchNamesAreUniqueAndGoAway) {
  TempDir tmp;
  OutputFile a, b;
  File fa, fb;
  ASSERT_EQ(a.CreateScratch("$$$$$$6.TMP", &fa), kOk);
  ASSERT_EQ(b.CreateScratch("$$$$$$6.TMP", &fb), kOk);
  EXPECT_NE(a.TempPath(), b.TempPath());
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_EQ(a.Commit(), kOk);  // a scratch file has no final name
  a.Discard();
  b.Discard();
  EXPECT_TRUE(Entries().empty());
}

// A device is written directly and never removed.
TEST(OutputFile, DeviceIsWrittenInPlace) {
  OutputFile out;
  File file;
  ASSERT_EQ(out.Create("/dev/null", &file), kOk);
  EXPECT_FALSE(out.IsPending());
  EXPECT_EQ(file.Write("x"), kOk);
  file.Close();
  out.Discard();
  EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}

void ExitSeven(int) {
  _exit(7);
}

// In dir: half an output and a scratch file, then the signal.
[[noreturn]] void SignalledWhileWriting(const char* dir, bool ownHandler) {
  if (dir == nullptr || ::chdir(dir) != 0) _exit(1);
  if (ownHandler) signal(SIGTERM, ExitSeven);
  OutputFile out, scratch;
  File file, other;
  if (out.Create("OUT.BIN", &file) != kOk || scratch.CreateScratch("S.TMP", &other) != kOk)
    _exit(1);
  file.Write("half");
  kill(getpid(), SIGTERM);
  _exit(2);
}

// A signal removes the temporaries, then does what it did before: ends the
// process by the signal, or runs the handler that was there first. The
// cleanup comes in with a process's first output, so each case runs in a
// process started afresh, where no other test has written before.
TEST(OutputFileDeathTest, SignalRemovesTemporaries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp;
  // The fresh process runs this body again: it works in the first one's
  // directory.
  constexpr const char* kDirVar = "KORVET_TEST_SIGNAL_DIR";
  if (std::getenv(kDirVar) == nullptr) setenv(kDirVar, tmp.path().c_str(), 1);
  const char* dir = std::getenv(kDirVar);
  WriteHostFile("OUT.BIN", "previous");
  EXPECT_EXIT(SignalledWhileWriting(dir, false), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Entries(), std::set<std::string>{"OUT.BIN"});
  EXPECT_EQ(ReadHostFile("OUT.BIN"), "previous");
  EXPECT_EXIT(SignalledWhileWriting(dir, true), ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(Entries(), std::set<std::string>{"OUT.BIN"});
  EXPECT_EQ(ReadHostFile("OUT.BIN"), "previous");
  unsetenv(kDirVar);
}

TEST(DirectoryLock, SecondHolderIsRefused) {
  TempDir tmp;
  std::filesystem::create_directory("temp");
  DirectoryLock first, second, other;
  EXPECT_TRUE(first.TryLockDirectoryOf("TEMP\\$$$$$$4.TMP"));
  EXPECT_FALSE(second.TryLockDirectoryOf("temp/$$$$$$L.TMP"));
  EXPECT_TRUE(other.TryLockDirectoryOf("$$$$$$4.TMP"));  // the current directory
  EXPECT_TRUE(second.TryLockDirectoryOf("NODIR\\$$$$$$4.TMP"));
  first.Unlock();
  EXPECT_TRUE(second.TryLockDirectoryOf("temp/$$$$$$L.TMP"));
}

// ---- links in shared directories ----------------------------------------------------------

TEST(LinkFollowAllowed, TheRuleOfProtectedSymlinks) {
  struct Case {
    mode_t dirMode;
    uid_t dirOwner, linkOwner, follower;
    bool allowed;
  } cases[] = {
      {01777, 0, 1000, 0, false},     // another user's link in /tmp: not for root
      {01777, 0, 1000, 1001, false},  // nor for a third user
      {01777, 0, 1000, 1000, true},   // its owner follows it
      {01777, 1000, 1000, 0, true},   // the directory's owner made it
      {00777, 0, 1000, 0, false},     // world-writable without the sticky bit
      {00775, 0, 1000, 0, true},      // only the group may write: not shared so
      {00755, 1000, 1001, 0, true},   // a private directory
  };
  for (const Case& c : cases) {
    struct stat link = {}, dir = {};
    link.st_uid = c.linkOwner;
    dir.st_uid = c.dirOwner;
    dir.st_mode = S_IFDIR | c.dirMode;
    EXPECT_EQ(LinkFollowAllowed(link, dir, c.follower), c.allowed)
        << std::oct << c.dirMode << std::dec << " " << c.dirOwner << " " << c.linkOwner << " "
        << c.follower;
  }
}

TEST(LinkReplaceAllowed, OwnLinksOrDirectoriesNoOneElseWrites) {
  struct Case {
    mode_t dirMode;
    uid_t linkOwner, user;
    bool allowed;
  } cases[] = {
      {01777, 1000, 0, false},    // root leaves another user's link in /tmp alone
      {01777, 1000, 1000, true},  // its owner replaces it
      {00775, 1000, 0, false},    // the group may write there too
      {00755, 1000, 0, true},     // no one else may write: the directory's owner decides
  };
  for (const Case& c : cases) {
    struct stat link = {}, dir = {};
    link.st_uid = c.linkOwner;
    dir.st_mode = S_IFDIR | c.dirMode;
    EXPECT_EQ(LinkReplaceAllowed(link, dir, c.user), c.allowed)
        << std::oct << c.dirMode << std::dec << " " << c.linkOwner << " " << c.user;
  }
}

// Another user's link in a shared directory, at a name the program writes
// or reads: refused whatever the opening, the file it names unchanged (as
// root, a second user plants it). The user's own link there, and any link
// on the way to the directory, work (without root, only these).
TEST(SharedDirectory, AnotherUsersLinkIsNeverFollowed) {
  TempDir tmp;
  ASSERT_TRUE(testing::MakeSharedDir(tmp.path(), tmp.path() + "/shared"));
  WriteHostFile("victim", "precious");
  const std::string victim = tmp.path() + "/victim";
  ASSERT_EQ(symlink(victim.c_str(), "shared/mine.tmp"), 0);
  ASSERT_EQ(symlink("shared", "via"), 0);
  OutputFile out;
  File file;
  if (testing::RunningAsRoot()) {
    ASSERT_TRUE(testing::PlantLinkAs(testing::kOtherUid, victim, "shared/planted.tmp"));
    EXPECT_EQ(out.Create("SHARED\\PLANTED.TMP", &file), kAccessDenied);
    EXPECT_EQ(out.CreateAppend("SHARED\\PLANTED.TMP", &file), kAccessDenied);
    EXPECT_EQ(file.Open("shared/planted.tmp", OpenMode::kReadWrite), kAccessDenied);
    EXPECT_EQ(file.Open("via/planted.tmp", OpenMode::kRead), kAccessDenied);
    EXPECT_EQ(file.Create("shared/planted.tmp"), kAccessDenied);
    EXPECT_EQ(ReadHostFile("victim"), "precious");
  }
  ASSERT_EQ(out.Create("via/mine.tmp", &file), kOk);
  ASSERT_EQ(file.Write("mine"), kOk);
  ASSERT_EQ(file.Close(), kOk);
  ASSERT_EQ(out.Commit(), kOk);
  EXPECT_EQ(ReadHostFile("victim"), "mine");
  EXPECT_EQ(file.Open("shared/mine.tmp", OpenMode::kReadWrite), kOk);
}

// Names of one file that does not exist yet are one file.
TEST(OneFile, NamesNotMadeYetThatResolveToOnePlace) {
  TempDir tmp;
  std::filesystem::create_directory("sub");
  EXPECT_TRUE(SameFile("NAME.ROM", ".\\NAME.ROM."));
  EXPECT_TRUE(SameFile("NAME.ROM", "name.rom"));
  EXPECT_TRUE(SameFile("SUB\\..\\NAME.ROM", tmp.path() + "/NAME.ROM"));
  EXPECT_FALSE(SameFile("NAME.ROM", "NAME.RAM"));
  EXPECT_FALSE(SameFile("NAME.ROM", "SUB\\NAME.ROM"));
}

}  // namespace
}  // namespace dos
