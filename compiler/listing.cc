// The check listing (.LS1): one line per source line, numbered, marked, and
// the line as case-folded. The debugger reads it back: the number from
// columns 1 to 4 and a "D" in column 6 where trace code stands.
#include <charconv>
#include <string>

#include "compiler/kalora.h"

namespace kalora {

void pWriteListingHead() {
  dos::TextWriter& out = g.files->Listing;
  out.WriteLine("$LS1 01");
  out.Write("[");
  out.Write(g.SourceBase);
  out.Write(g.SourceExt);
  out.WriteLine("]");
  out.WriteLine("");
}

void WriteListingLine(std::string_view marker) {
  constexpr std::string_view kBlanks = "        ";
  std::size_t width = g.opt.WinDebug ? 8 : 4;
  char number[16];
  std::size_t digits = static_cast<std::size_t>(
      std::to_chars(number, number + sizeof number, g.LineNumber).ptr - number);
  dos::TextWriter& out = g.files->Listing;
  if (digits < width) out.Write(kBlanks.substr(0, width - digits));
  out.Write(std::string_view(number, digits));
  out.Write(marker);
  out.WriteLine(g.ListedLine);
}

void pListText(std::string_view text) {
  g.files->Listing.WriteLine(text);
}

}  // namespace kalora
