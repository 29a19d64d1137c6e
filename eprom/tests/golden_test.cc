// The golden cases of testdata/: each folder is one or more runs of SUMKA in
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
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/tests/golden_files.h"
#include "dos/tests/temp_dir.h"
#include "eprom/sumka.h"

namespace sumka {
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
using dos::testing::ReadTree;
using dos::testing::TakeExpectation;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

constexpr std::string_view kHexSuffix = ".hex";

const fs::path& TestDataDir() {
  static const fs::path dir = fs::path(__FILE__).parent_path() / "testdata";
  return dir;
}

bool IsHex(const std::string& name) {
  return name.size() > kHexSuffix.size() &&
         name.compare(name.size() - kHexSuffix.size(), kHexSuffix.size(), kHexSuffix) == 0;
}

// The files of a description tree as bytes: NAME.hex becomes NAME.
std::map<std::string, std::string> Materialize(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> files;
  for (const auto& [name, text] : tree) {
    if (!IsHex(name)) {
      files[name] = text;
      continue;
    }
    std::string error;
    files[name.substr(0, name.size() - kHexSuffix.size())] = BytesFromHex(text, &error);
    EXPECT_EQ(error, "") << name;
  }
  return files;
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

  unsetenv("VELO");
  unsetenv("KORVET_CFG_KEY");
  std::string console;
  std::string exits;
  {
    dos::ScopedHeadlessScreen screen;
    dos::ScopedProgramPath path(tmp.path() + "/bin/sumka");
    dos::ScopedConsoleSink sink(&console);
    for (const std::vector<std::string>& args : CaseCommandLines(caseDir)) {
      exits += std::to_string(SumkaRun(args)) + "\n";
    }
  }
  ResetSumka();

  EXPECT_EQ(FirstDifferentLine(expectedConsole, console), "") << "console";
  EXPECT_EQ(expectedExit, exits) << "exit codes";
  ExpectLeftFiles(expected, ReadTree(tmp.path()), inputs, FirstDifferentByte);
}

INSTANTIATE_TEST_SUITE_P(Sumka, GoldenCase, ::testing::ValuesIn(CaseNames(TestDataDir())),
                         CaseTestName);

}  // namespace
}  // namespace sumka
