// The host terminal under the screen and the keyboard: the ncurses renderer,
// the terminal modes, and putting the terminal back on every way out (normal
// exit, fatal errors, SIGINT, SIGTERM, SIGHUP, SIGQUIT). Inside the DOS layer
// only; programs use dos_screen.h and dos_keyboard.h.
#pragma once

#include <memory>

#include "dos/dos_screen.h"

namespace dos::terminal {

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Draws the rows the screen marks as changed, the cursor and the bells.
  virtual void Draw(TextScreen& screen) = 0;
  // Restores the terminal and leaves the screen's text on it.
  virtual void Close(const TextScreen& screen) = 0;
};

// A renderer on standard output, or null when it is no terminal that ncurses
// can drive. *videoMode becomes the colour or the monochrome mode.
std::unique_ptr<Renderer> OpenRenderer(int* videoMode);

}  // namespace dos::terminal
