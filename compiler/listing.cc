// The check listing (.LS1): one line per source line, numbered, marked, and
// the line as case-folded. The debugger reads it back: the number from
// columns 1 to 4 and a "D" in column 6 where trace code stands.
#include <charconv>
#include <string>

#include "compiler/kalora.h"

namespace kalora {

namespace {
std::string gListLine;  // reused: the listing is written once per source line
}  // namespace

void pWriteListingHead() {
  dos::TextWriter& out = g.files->Listing;
  out.WriteLine("$LS1 01");
  gListLine.clear();
  gListLine += '[';
  gListLine += g.SourceBase;
  gListLine += g.SourceExt;
  gListLine += ']';
  out.WriteLine(gListLine);
  out.WriteLine("");
}

void WriteListingLine(std::string_view marker) {
  std::size_t width = g.opt.WinDebug ? 8 : 4;
  char number[16];
  std::size_t digits = static_cast<std::size_t>(
      std::to_chars(number, number + sizeof number, g.LineNumber).ptr - number);
  gListLine.clear();
  if (digits < width) gListLine.append(width - digits, ' ');
  gListLine.append(number, digits);
  gListLine += marker;
  gListLine += g.ListedLine;
  g.files->Listing.WriteLine(gListLine);
}

void pListText(std::string_view text) {
  g.files->Listing.WriteLine(text);
}

}  // namespace kalora
