#include "dos/dos_terminal.h"

namespace dos::terminal {

// The ncurses renderer is not written yet: every screen is headless.
std::unique_ptr<Renderer> OpenRenderer(int* /*videoMode*/) { return nullptr; }

}  // namespace dos::terminal
