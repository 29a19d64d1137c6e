// A compilation context for tests of single routines: the state reset, the
// assembler file and the listing open in a fresh temporary directory, the
// console captured.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kalora.h"
#include "dos/dos_console.h"
#include "dos/tests/temp_dir.h"

namespace kalora::testing {

// The lines of text ended by sep; a last line without one counts too.
inline std::vector<std::string> SplitLines(const std::string& text, std::string_view sep) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + sep.size();
  }
  return lines;
}

class CompilerFixture {
 public:
  CompilerFixture() {
    ResetCompileState();
    g.opt.SourceName = "C:\\PRG\\TEST.PIS";
    g.files->Asm.Create("T.ASM");
    g.files->Listing.Create("T.LS1");
    g.files->DataCollect.Create("T.DAT");
    out_ = std::make_unique<Emitter>(g.files->Asm);
  }
  ~CompilerFixture() { ResetCompileState(); }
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
  // The unit link file, opened on first use.
  std::string Link() {
    g.files->UnitLink.Flush();
    return dos::testing::ReadHostFile(tmp_.path() + "/T.LNK");
  }
  void OpenLink() { g.files->UnitLink.Create("T.LNK"); }
  const std::string& Console() const { return console_; }
  // What the handlers under test write through.
  Emitter& Out() { return *out_; }

 private:
  dos::testing::TempDir tmp_;
  std::string console_;
  dos::ScopedConsoleSink sink_{&console_};
  std::unique_ptr<Emitter> out_;
};

}  // namespace kalora::testing
