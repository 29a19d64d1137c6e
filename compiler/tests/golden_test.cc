// The golden cases of testdata/: each folder is compiled in a fresh
// temporary directory and every file it leaves, the console output and the
// exit codes are compared byte for byte with its expected/ folder. The
// format is described in testdata/README.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/golden_files.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

namespace fs = std::filesystem;
using dos::testing::CaseCommandLines;
using dos::testing::CaseInputs;
using dos::testing::CaseNames;
using dos::testing::CaseTestName;
using dos::testing::ExpectLeftFiles;
using dos::testing::FirstDifferentLine;
using dos::testing::ReadTree;
using dos::testing::TakeExpectation;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// Where the runs find themselves, so the compiler's own directory (ToolDir)
// is the same on every machine.
constexpr const char* kProgramPath = "/opt/korvet/bin/kalora";

const fs::path& TestDataDir() {
  static const fs::path dir = fs::path(__FILE__).parent_path() / "testdata";
  return dir;
}

class GoldenCase : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, OutputsMatch) {
  const fs::path caseDir = TestDataDir() / GetParam();
  ASSERT_TRUE(fs::exists(caseDir / "cmdline")) << "a case needs a cmdline file";

  std::map<std::string, std::string> inputs = CaseInputs(caseDir);
  std::map<std::string, std::string> expected = ReadTree(caseDir / "expected");
  std::string expectedConsole = TakeExpectation(&expected, "console");
  std::string expectedExit = TakeExpectation(&expected, "exit");
  const bool checkWarnings = expected.count("stderr") != 0;
  std::string expectedWarnings = TakeExpectation(&expected, "stderr");

  TempDir tmp;
  for (auto& [name, bytes] : inputs) WriteHostFile(tmp.path() + "/" + name, bytes);

  std::string console;
  std::string warnings;
  std::string exits;
  dos::ScopedProgramPath path(kProgramPath);
  dos::ScopedConsoleSink sink(&console);
  {
    dos::ScopedErrorSink errors(&warnings);
    for (const std::vector<std::string>& params : CaseCommandLines(caseDir)) {
      exits += std::to_string(KaloraRun(params)) + "\n";
    }
  }
  ResetCompileState();

  EXPECT_EQ(FirstDifferentLine(expectedConsole, console), "") << "console";
  if (checkWarnings) {
    EXPECT_EQ(FirstDifferentLine(expectedWarnings, warnings), "") << "warnings (stderr)";
  }
  EXPECT_EQ(expectedExit, exits) << "exit codes";
  // The compiler's outputs are all text: shown by line.
  ExpectLeftFiles(expected, ReadTree(tmp.path()), inputs, FirstDifferentLine);
}

INSTANTIATE_TEST_SUITE_P(Kalora, GoldenCase, ::testing::ValuesIn(CaseNames(TestDataDir())),
                         CaseTestName);

}  // namespace
}  // namespace kalora
