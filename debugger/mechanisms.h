// The mechanism-state view: for each mechanism of the listing, the source
// line on which it waits, as the controller reports it.
//
// Principles of operation. A page is up to 17 entries: on the first page the
// two fixed words of the preparatory and final function blocks, then the
// mechanisms in the order of their MECH_BEGIN lines in the listing, which is
// read by a reader of its own from its start. Each entry's address comes from
// the reduced map (a mechanism's current-line word lies 3 bytes behind its
// symbol); one request per page asks the controller for all the words, and
// the reply's packed BCD line numbers are shown as the decimal lines they
// spell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos_text.h"
#include "protocol/frames.h"

namespace pelikan {

inline constexpr int MAX_MECH = 17;                     // entries of a page
inline constexpr int MAX_MECH_FIRST = 15;               // mechanisms on any page
inline constexpr int LEN_MECH_NAME = 16;                // a name is shown in 16 columns
inline constexpr std::uint16_t kMechNotInMap = 0xFFFF;  // asked for a name the map lacks
using protocol::kPriprLine;
using protocol::kZaverLine;

struct MechEntry {
  std::string sName;                       // as found in the listing
  std::uint16_t wAddress = kMechNotInMap;  // of the word holding its current line
  bool lInMap = false;                     // the reduced map has the name
};

struct MechTable {
  std::array<MechEntry, MAX_MECH> aEntry;  // entries 1..bCount at [0..bCount-1]
  int bCount = 0;                          // entries of the page
  int bMechanisms = 0;                     // of them, mechanisms of the listing
};

// The mechanism of a listing line: the text behind "MECH_BEGIN" up to ";" or
// the line end, without blanks and tabs. False when the line has none.
bool fMechanismName(std::string_view line, std::string* name);

// The next page: on the first, the two fixed words and up to 15 mechanisms;
// later, up to 15 mechanisms; each with its address from the reduced map.
void ReadMechPage(dos::TextReader& listing, std::string_view reducedMapName, bool firstPage,
                  MechTable* table);

// A BCD line word as the view shows it: its hexadecimal digits without
// leading zeros, padded to 5; "?" when it is not known (a name the map
// lacks, or no reply for it).
std::string MechLineText(std::uint16_t bcd, bool known);

// The view (menu item STAV MECHANISMU, key F6 of tracing): page after page
// until a page finds no mechanism; the screen under it comes back after.
class Controller;
struct Config;
void ShowMechanisms(const Controller& c, const Config& cfg, std::string_view listingName);

}  // namespace pelikan
