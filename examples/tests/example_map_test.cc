// The located example as the debugger meets it: SEGLOC's symbol map of the
// example, reduced and searched by PELIKAN's own readers, gives every
// variable that soustruh.pis declares (and the variable of each of its bits)
// at the offset the assembler's listing gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/project.h"
#include "dos/dos_console.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"
#include "locater/segloc.h"

namespace {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;

// The offsets of DATAROZ's symbols in the listing: NAME ... DATAROZ:oooo.
std::map<std::string, std::int32_t> ListingOffsets(const std::string& listing) {
  std::map<std::string, std::int32_t> offsets;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, type, value;
    if (!(words >> name >> type >> value) || value.rfind("DATAROZ:", 0) != 0) continue;
    offsets[name] = static_cast<std::int32_t>(std::stoul(value.substr(8, 4), nullptr, 16));
  }
  return offsets;
}

TEST(LocatedExample, DebuggerFindsEveryDeclaredVariableInTheSymbolMap) {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const fs::path examples = fs::current_path();
  const fs::path exe = fs::path(build) / "examples" / "soustruh.exe";
  ASSERT_TRUE(fs::exists(exe)) << exe << " is not built (fasm)";

  TempDir dir;
  for (const char* f : {"segloc.cfg", "locate.cfg", "soustruh.map", "soustruh.lst", "soustruh.pis"})
    fs::copy_file(examples / f, f);
  fs::copy_file(exe, "soustruh.exe");

  std::string console;
  int rc;
  {
    dos::ScopedConsoleSink sink(&console);
    dos::ScopedKeyScript keys;
    // The default configuration is found by the program's name.
    dos::ScopedProgramPath path(dir.path() + "/segloc");
    const std::vector<std::string> args = {"@locate"};
    rc = segloc::SeglocRun(args);
    segloc::ResetSegloc();
  }
  ASSERT_EQ(rc, 0) << console;

  pelikan::Config cfg;
  cfg.asConfigSlot[pelikan::kProjectName] = "SOUSTRUH.PIS";
  cfg.asConfigSlot[pelikan::kMapFileName] = "SOUSTRUH.MP2";
  ASSERT_EQ(pelikan::ReduceMap(cfg), pelikan::ReduceResult::kDone);
  ASSERT_TRUE(pelikan::ExtractDeclarations(cfg));

  const std::map<std::string, std::int32_t> offsets = ListingOffsets(ReadHostFile("soustruh.lst"));
  // clang-format off
  const char* const kNames[] = {
      "VSTUP1", "VYSTUP1", "STAV", "VSTUP2", "VYSTUP2", "T_HYDR", "T_MAZ", "C_MAZ",
      "REV_POLOHA", "REV_CIL", "T_REV",
      "HYDR_TLAK", "LAMPA_DAVKA", "POR_NOUZ", "REV_ZAJ", "POR_REV",  // bits of the DFM bytes
  };
  // clang-format on
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    pelikan::VarRef ref = pelikan::LookupDeclaration(name);
    ASSERT_FALSE(ref.sVarName.empty()) << "not declared";
    ASSERT_TRUE(offsets.count(ref.sVarName)) << ref.sVarName << " is not in the listing";
    EXPECT_EQ(pelikan::FindSymbolAddress("SOUSTRUH.MP_", ref.sVarName), offsets.at(ref.sVarName))
        << ref.sVarName;
  }
  // C_KUSY's declaration stands on the line after its label, where the
  // debugger's declaration index does not see it; its address is in the map.
  EXPECT_EQ(pelikan::FindSymbolAddress("SOUSTRUH.MP_", "C_KUSY"), offsets.at("C_KUSY"));
}

}  // namespace
