// The golden cases of testdata/: each folder is compiled in a fresh
// temporary directory and every file it leaves, the console output and the
// exit codes are compared byte for byte with its expected/ folder. The
// format is described in testdata/README.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// Where the runs find themselves, so the compiler's own directory (ToolDir)
// is the same on every machine.
constexpr const char* kProgramPath = "/opt/korvet/bin/kalora";

const fs::path& TestDataDir() {
  static const fs::path dir = fs::path(__FILE__).parent_path() / "testdata";
  return dir;
}

// Every regular file below dir, by path relative to it. A case may hold a
// link to a file elsewhere (the examples): it counts by its own name.
std::map<std::string, std::string> ReadTree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    files[e.path().lexically_relative(dir).string()] = ReadHostFile(e.path());
  }
  return files;
}

std::string Visible(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Empty when equal; else where the first difference is.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
      std::size_t end = s.find('\n', start);
      end = end == std::string::npos ? s.size() : end + 1;
      lines.push_back(s.substr(start, end - start));
      start = end;
    }
    return lines;
  };
  std::vector<std::string> e = split(expected), a = split(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    std::string el = i < e.size() ? e[i] : "(end of file)";
    std::string al = i < a.size() ? a[i] : "(end of file)";
    if (el != al) {
      return "line " + std::to_string(i + 1) + "\n  expected: " + Visible(el) +
             "\n  actual:   " + Visible(al);
    }
  }
  return "differs";
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(TestDataDir())) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenCase : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, OutputsMatch) {
  const fs::path caseDir = TestDataDir() / GetParam();
  ASSERT_TRUE(fs::exists(caseDir / "cmdline")) << "a case needs a cmdline file";

  // Inputs: every file of the case but the command line and the expectations.
  std::map<std::string, std::string> inputs;
  for (auto& [name, bytes] : ReadTree(caseDir)) {
    if (name == "cmdline" || name.rfind("expected/", 0) == 0) continue;
    inputs[name] = bytes;
  }
  std::map<std::string, std::string> expected = ReadTree(caseDir / "expected");
  std::string expectedConsole = expected["console"];
  std::string expectedExit = expected["exit"];
  expected.erase("console");
  expected.erase("exit");

  TempDir tmp;
  for (auto& [name, bytes] : inputs) WriteHostFile(tmp.path() + "/" + name, bytes);

  std::string console;
  std::string exits;
  dos::OverrideProgramPath(kProgramPath);
  dos::SetConsoleSink(&console);
  for (const std::string& line : testing::SplitLines(ReadHostFile(caseDir / "cmdline"), "\n")) {
    std::vector<std::string> params;
    std::istringstream words(line);
    for (std::string w; words >> w;) params.push_back(w);
    exits += std::to_string(KaloraRun(params)) + "\n";
  }
  dos::SetConsoleSink(nullptr);
  ResetCompileState();

  EXPECT_EQ(FirstDifference(expectedConsole, console), "") << "console";
  EXPECT_EQ(expectedExit, exits) << "exit codes";
  std::map<std::string, std::string> left = ReadTree(tmp.path());
  for (auto& [name, bytes] : expected) {
    auto it = left.find(name);
    if (it == left.end()) {
      ADD_FAILURE() << name << " was expected but is not there";
      continue;
    }
    EXPECT_EQ(FirstDifference(bytes, it->second), "") << name;
  }
  for (auto& [name, bytes] : left) {
    if (expected.count(name)) continue;
    auto in = inputs.find(name);
    EXPECT_TRUE(in != inputs.end() && in->second == bytes)
        << name << " is left but not expected (nor an unchanged input)";
  }
}

INSTANTIATE_TEST_SUITE_P(Kalora, GoldenCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kalora
