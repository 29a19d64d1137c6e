// PELIKAN's start: the configuration, the working files derived from the map
// and the source, in the order the run needs them, and the address lookup
// that reports a missing symbol to the engineer.
#pragma once

#include <cstdint>
#include <string_view>

#include "debugger/project.h"

namespace pelikan {

enum class StartResult {
  kReady,    // on to the main menu
  kStopped,  // the run cannot go on: its error box has been shown
  kFatal,    // the run ends here: the message is on the cleared screen
};

// The start-up between the screen's start and the main menu: reads
// PELIKAN.KNF, draws the title line, builds the reduced map and the
// declaration files and initialises the serial port. A map without its
// symbol table header is fatal.
StartResult pStartProject();

// The address of a symbol of the reduced map; -1 after the error box
// "Nenalezena promenna: " + name when there is none.
std::int32_t LookupAddress(const Config& cfg, std::string_view name);

}  // namespace pelikan
