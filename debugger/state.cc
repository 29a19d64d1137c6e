/*
 * Holds the one shared program state and puts it back to its initial values.
 */
#include "debugger/pelikan.h"

namespace pelikan {

PelikanState g;

void ResetState() {
  g = PelikanState{};
}

}  // namespace pelikan
