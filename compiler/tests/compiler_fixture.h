// A compilation context for tests of single routines: the state reset, the
// assembler file and the listing open in a fresh temporary directory, the
// console captured.
#pragma once

#include <string>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/tests/temp_dir.h"

namespace kalora::testing {

class CompilerFixture {
 public:
  CompilerFixture() {
    ResetCompileState();
    g.opt.SourceName = "C:\\PRG\\TEST.PIS";
    g.files->Asm.Create("T.ASM");
    g.files->Listing.Create("T.LS1");
    g.files->DataCollect.Create("T.DAT");
    dos::SetConsoleSink(&console_);
  }
  ~CompilerFixture() {
    dos::SetConsoleSink(nullptr);
    ResetCompileState();
  }
  CompilerFixture(const CompilerFixture&) = delete;
  CompilerFixture& operator=(const CompilerFixture&) = delete;

  // What has been written so far.
  std::string Asm() {
    g.files->Asm.Flush();
    return dos::testing::ReadHostFile(tmp_.path() + "/T.ASM");
  }
  std::string Listing() {
    g.files->Listing.Flush();
    return dos::testing::ReadHostFile(tmp_.path() + "/T.LS1");
  }
  const std::string& Console() const { return console_; }

 private:
  dos::testing::TempDir tmp_;
  std::string console_;
};

}  // namespace kalora::testing
