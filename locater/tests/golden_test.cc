// The golden cases of testdata/: each folder is one or more runs of SEGLOC in
// a fresh temporary directory; the console output, the exit codes and every
// file the runs leave are compared byte for byte with its expected/ folder.
// The format is described in testdata/README.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_console.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/tests/golden_files.h"
#include "dos/tests/temp_dir.h"
#include "locater/segloc.h"

namespace segloc {
namespace {

namespace fs = std::filesystem;
using dos::testing::BytesFromHex;
using dos::testing::CaseCommandLines;
using dos::testing::CaseInputs;
using dos::testing::CaseNames;
using dos::testing::CaseTestName;
using dos::testing::ExpectLeftFiles;
using dos::testing::FirstDifferentByte;
using dos::testing::FirstDifferentLine;
using dos::testing::ReadHostFile;
using dos::testing::ReadTree;
using dos::testing::TakeExpectation;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

constexpr std::string_view kHexSuffix = ".hex";
constexpr std::string_view kFasmSuffix = ".fasm";

const fs::path& TestDataDir() {
  static const fs::path dir = fs::path(__FILE__).parent_path() / "testdata";
  return dir;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() > suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The files of a description tree as bytes: NAME.hex becomes NAME.
std::map<std::string, std::string> Materialize(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> files;
  for (const auto& [name, text] : tree) {
    if (!EndsWith(name, kHexSuffix)) {
      files[name] = text;
      continue;
    }
    std::string error;
    files[name.substr(0, name.size() - kHexSuffix.size())] = BytesFromHex(text, &error);
    EXPECT_EQ(error, "") << name;
  }
  return files;
}

// Every NAME.fasm of the inputs assembled into NAME in the directory (the
// executables the runs locate); the built files join the inputs.
void AssembleSources(const std::string& dir, std::map<std::string, std::string>* inputs) {
  std::map<std::string, std::string> built;
  for (const auto& [name, text] : *inputs) {
    if (!EndsWith(name, kFasmSuffix)) continue;
    std::string target = name.substr(0, name.size() - kFasmSuffix.size());
    std::string command = "fasm '" + dir + "/" + name + "' '" + dir + "/" + target + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "fasm failed on " << name << " (scripts/install-deps installs fasm)";
    built[target] = ReadHostFile(dir + "/" + target);
  }
  inputs->insert(built.begin(), built.end());
}

class GoldenCase : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, OutputsMatch) {
  const fs::path caseDir = TestDataDir() / GetParam();
  ASSERT_TRUE(fs::exists(caseDir / "cmdline")) << "a case needs a cmdline file";

  std::map<std::string, std::string> inputs = Materialize(CaseInputs(caseDir));
  std::map<std::string, std::string> expected = Materialize(ReadTree(caseDir / "expected"));
  std::string expectedConsole = TakeExpectation(&expected, "console");
  std::string expectedExit = TakeExpectation(&expected, "exit");

  TempDir tmp;
  for (auto& [name, bytes] : inputs) WriteHostFile(tmp.path() + "/" + name, bytes);
  ASSERT_NO_FATAL_FAILURE(AssembleSources(tmp.path(), &inputs));

  unsetenv("VELO");
  unsetenv("KORVET_CFG_KEY");
  std::string console;
  std::string exits;
  {
    dos::ScopedHeadlessScreen screen;
    dos::ScopedProgramPath path(tmp.path() + "/bin/segloc");
    dos::ScopedConsoleSink sink(&console);
    // No key is waiting: the runs' checks for Esc must not read the terminal.
    dos::ScopedKeyScript keys;
    for (const std::vector<std::string>& args : CaseCommandLines(caseDir)) {
      exits += std::to_string(SeglocRun(args)) + "\n";
    }
  }
  ResetSegloc();

  EXPECT_EQ(FirstDifferentLine(expectedConsole, console), "") << "console";
  EXPECT_EQ(expectedExit, exits) << "exit codes";
  ExpectLeftFiles(expected, ReadTree(tmp.path()), inputs, FirstDifferentByte);
}

INSTANTIATE_TEST_SUITE_P(Segloc, GoldenCase, ::testing::ValuesIn(CaseNames(TestDataDir())),
                         CaseTestName);

}  // namespace
}  // namespace segloc
