#include "debugger/mechanisms.h"

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "debugger/project.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"
#include "support/zaklad.h"

namespace pelikan {

namespace {

constexpr std::string_view kMechBegin = "MECH_BEGIN";

// The view's frame and columns.
constexpr int kViewLeft = 50;    // the frame's left edge
constexpr int kViewTop = 3;      // its top row
constexpr int kViewBottom = 23;  // its bottom row
constexpr int kNameCol = 52;
constexpr int kDashCol = 69;
constexpr int kLineCol = 72;
constexpr int kLastEntryRow = 22;

constexpr unsigned kRefreshMs = 250;  // a live page asks again this often
constexpr unsigned kKeyPollMs = 20;   // and looks at the keyboard meanwhile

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
    e.wAddress = e.lInMap ? protocol::MechLineAddress(static_cast<std::uint16_t>(at), !mechanism)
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

std::string MechLineText(std::uint16_t bcd, bool known) {
  std::string text = "?";
  if (known) {
    text = protocol::Bcd16Text(bcd);
  }
  text.resize(5, ' ');
  return text;
}

namespace {

// The frame and its pages, until a page finds no mechanism.
void MechanismPages(const Controller& c, const Config& cfg, std::string_view listingName) {
  const int right = g.wWidth - 3;  // the frame's right edge
  DrawFrame(kViewLeft, kViewTop, right - kViewLeft - 1, kViewBottom - kViewTop - 1, dos::kBlack);
  FullScreenWindow();
  PutText(kViewLeft + 1, 4, " Nazev mechanizmu - Radek", kAttrWhiteOnBlack);
  PutText(kViewLeft + 1, 5, std::string(static_cast<std::size_t>(right - kViewLeft - 1), '\xC4'),
          kAttrWhiteOnBlack);
  PutText(kViewLeft + 1, 6, " PRIPRAVNE_FUNKCE - ", kAttrWhiteOnBlack);
  PutText(kViewLeft + 1, 7, " ZAVERECNE_FUNKCE - ", kAttrWhiteOnBlack);

  const std::string reducedMap = ReducedMapName(cfg[kMapFileName]);
  dos::TextReader listing;
  dos::TextReader mapTest;
  // Each missing file is told, the listing's and the reduced map's alike.
  const bool listingOpen = listing.Open(listingName) == dos::kOk;
  if (!listingOpen) ErrorBox("Chyba pro otvirani souboru *.LS1");
  const bool mapOpen = mapTest.Open(reducedMap) == dos::kOk;
  if (!mapOpen) ErrorBox("Chyba pro otvirani souboru *.MP2");
  const bool ready = listingOpen && mapOpen;
  mapTest.Close();

  MechTable table;
  for (bool first = true; ready; first = false) {
    ReadMechPage(listing, reducedMap, first, &table);
    // The first page always shows the two fixed words; a later page
    // without a mechanism ends the view.
    if (!first && table.bMechanisms == 0) break;
    std::uint16_t awAddress[MAX_MECH];
    for (int e = 1; e <= table.bCount; ++e) {
      const MechEntry& entry = table.aEntry[e - 1];
      awAddress[e - 1] = entry.wAddress;
      if (first && e <= 2) continue;  // the fixed labels stand already
      PutText(kNameCol, 5 + e, zaklad::PadStr(entry.sName, LEN_MECH_NAME), kAttrWhiteOnBlack);
      PutText(kDashCol, 5 + e, "-", kAttrWhiteOnBlack);
    }
    for (int row = 5 + table.bCount + 1; row <= kLastEntryRow; ++row)
      PutText(kNameCol, row, std::string(static_cast<std::size_t>(g.wWidth - 55), ' '),
              kAttrWhiteOnBlack);

    // The page follows the lines until a key: the controller answers a
    // request once, so each refresh asks again.
    WaitAnyKey([&] {
      c.link().SendMechRequest(table.bCount, awAddress);
      // A line is known only from this request's reply: a silent line,
      // failed passes or a reply of another count leave "?", not the words
      // of an older reply.
      const bool replied = c.Receive(kMechFrame) == Outcome::kReply;
      const ControllerMirror& m = c.mirror();
      for (int e = 1; e <= table.bCount; ++e) {
        const bool known = replied && e <= m.bMechLines && table.aEntry[e - 1].lInMap;
        PutText(kLineCol, 5 + e, MechLineText(m.awMechLine[e - 1], known), kAttrWhiteOnBlack);
      }
      for (unsigned waited = 0; waited < kRefreshMs && !dos::KeyPressed() && !dos::KeyInputEnded();
           waited += kKeyPollMs)
        dos::Delay(kKeyPollMs);
    });
  }
}

}  // namespace

void ShowMechanisms(const Controller& c, const Config& cfg, std::string_view listingName) {
  {
    AreaGuard saved(kViewLeft - 1, kViewTop, g.wWidth - 1, g.wHeight - 2);
    MechanismPages(c, cfg, listingName);
  }
  FullScreenWindow();
}

}  // namespace pelikan
