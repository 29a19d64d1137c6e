// The check listing (.LS1): one line per source line, numbered, marked, and
// the line as case-folded. The debugger reads it back: the number from
// columns 1 to 4 and a "D" in column 6 where trace code stands.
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
  const LineNumberText number;
  dos::TextWriter& out = g.files->Listing;
  if (number.size < width) out.Write(kBlanks.substr(0, width - number.size));
  out.Write(number);
  out.Write(marker);
  out.WriteLine(g.ListedLine);
}

void pListText(std::string_view text) {
  g.files->Listing.WriteLine(text);
}

}  // namespace kalora
