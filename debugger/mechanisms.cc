#include "debugger/mechanisms.h"

#include "debugger/project.h"
#include "support/zaklad.h"

namespace pelikan {

namespace {

constexpr std::string_view kMechBegin = "MECH_BEGIN";

}  // namespace

bool fMechanismName(std::string_view line, std::string* name) {
  std::size_t at = line.find(kMechBegin);
  if (at == std::string_view::npos) return false;
  name->clear();
  for (char c : line.substr(at + kMechBegin.size())) {
    if (c == ';') break;
    if (c != ' ' && c != '\t') name->push_back(c);
  }
  return true;
}

void ReadMechPage(dos::TextReader& listing, std::string_view reducedMapName, bool firstPage,
                  MechTable* table) {
  table->bCount = 0;
  table->bMechanisms = 0;
  auto add = [&](std::string_view name, bool mechanism) {
    MechEntry& e = table->aEntry[table->bCount++];
    e.sName = std::string(name);
    // The fixed words are words of their own; a mechanism's line word lies
    // behind its symbol.
    std::int32_t at = FindMechanismAddress(reducedMapName, name);
    e.lInMap = at >= 0;
    e.wAddress = e.lInMap ? static_cast<std::uint16_t>(at + (mechanism ? kMechLineOffset : 0))
                          : kMechNotInMap;
  };
  if (firstPage) {
    add(kPriprLine, false);
    add(kZaverLine, false);
  }
  std::string line;
  std::string name;
  while (table->bMechanisms < MAX_MECH_FIRST && listing.ReadLine(&line, zaklad::kMaxShortStr)) {
    if (!fMechanismName(line, &name)) continue;
    add(name, true);
    ++table->bMechanisms;
  }
}

std::string MechLineText(std::uint16_t bcd, bool inMap) {
  std::string text = inMap ? zaklad::ValToStrRadix(bcd, 4, 'H') : "?";
  if (inMap) {
    std::size_t digit = text.find_first_not_of('0');
    text = digit == std::string::npos ? "0" : text.substr(digit);
  }
  text.resize(5, ' ');
  return text;
}

}  // namespace pelikan
