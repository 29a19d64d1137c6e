// Any bytes as one source line: preparing and splitting never crash, keep
// their limits (fields of 40 characters, no delimiter inside a field), and
// preparing in one pass gives what its steps one by one give.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compiler/kalora.h"

namespace {

bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::string_view("@?+.-()[]'$_").find(static_cast<char>(c)) != std::string_view::npos;
}

void CheckField(const std::string& f) {
  if (f.size() > kalora::MAX_FIELD) std::abort();
  for (unsigned char c : f) {
    if (!IsWordChar(c)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kalora::g;
  std::string line(reinterpret_cast<const char*>(data), size);
  g.RawLine = line.substr(0, kalora::MAX_LINE);
  kalora::pPrepareLine();
  // The one-pass preparation gives what the steps one by one give.
  {
    std::string listed = g.RawLine;
    kalora::pUpcaseOutsideQuotes(listed);
    std::string work = listed;
    kalora::pBlankTabs(work);
    std::string mnemonic, u1, u2, u3, rest, label, comment;
    kalora::fSplitLine(work, 1, mnemonic, u1, u2, u3, rest, label, comment);
    kalora::pRemoveBlanks(rest);
    std::string op[4], extra, l2, c2;
    kalora::fSplitLine(rest, 4, op[0], op[1], op[2], op[3], extra, l2, c2);
    if (listed != g.ListedLine || work != g.WorkLine || mnemonic != g.Mnemonic ||
        label != g.Label || comment != g.Comment || op[0] != g.Op1 || op[1] != g.Op2 ||
        op[2] != g.Op3 || op[3] != g.Op4 || extra != g.ExtraOperands) {
      std::abort();
    }
  }

  if (!g.Label.empty()) kalora::pRemoveLabel();
  for (const std::string* f : {&g.Mnemonic, &g.Op1, &g.Op2, &g.Op3, &g.Op4}) CheckField(*f);
  if (g.ListedLine.size() != g.RawLine.size()) std::abort();
  if (!g.WorkLine.empty() && g.WorkLine[0] == ' ') std::abort();
  if (!g.Comment.empty() && g.Comment[0] != ';') std::abort();
  if (!g.Label.empty() && g.Label.back() != ':') std::abort();

  // The splitter on the raw bytes with every field limit.
  std::string f1, f2, f3, f4, rest, label, comment;
  for (int max = 0; max <= 5; ++max) {
    int status = kalora::fSplitLine(line, max, f1, f2, f3, f4, rest, label, comment);
    if (status != (max >= 1 && max <= 4 ? 0 : 1)) std::abort();
    for (const std::string* f : {&f1, &f2, &f3, &f4}) CheckField(*f);
    if (rest.size() + comment.size() > line.size()) std::abort();
  }
  return 0;
}
