// The host terminal under the screen and the keyboard: the ncurses renderer,
// the terminal modes, and putting the terminal back on every way out (normal
// exit, fatal errors, SIGINT, SIGTERM, SIGHUP, SIGQUIT, a crash), also
// across a stop (Ctrl+Z) and a resize. Inside the DOS layer only; programs
// use dos_screen.h and dos_keyboard.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/dos_screen.h"

namespace dos::terminal {

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Draws the cells that changed, the cursor and its shape, and the bells.
  virtual void Draw(TextScreen& screen) = 0;
  // Restores the terminal and leaves the screen's text on it.
  virtual void Close(const TextScreen& screen) = 0;
  // The terminal is smaller than the screen: it shows a message instead, and
  // keys typed meanwhile are dropped (they would act on a screen nobody sees).
  virtual bool TooSmall() const { return false; }
  // The terminal shows the page's graphics (blocks, lines) as Unicode
  // glyphs; else as their ASCII stand-ins.
  virtual bool Unicode() const { return true; }
};

// The message a terminal of cols x rows shows instead of the screen, a line
// each, none wider than 40 characters.
std::string TooSmallMessage(int cols, int rows);

// A renderer on standard output, or null when that is no terminal ncurses
// can drive. *videoMode becomes the colour or the monochrome mode. When
// standard output is a terminal that cannot take the screen, *failure says
// why (else it is empty).
std::unique_ptr<Renderer> OpenRenderer(int* videoMode, std::string* failure);

// Puts standard input, when it is a terminal, in the mode the keyboard needs
// (each key at once, no echo, Enter as CR, Ctrl+C still a signal). False while
// the process runs in the background, where its terminal is not to be read.
bool PrepareKeyboard();

// How an attribute is shown on a terminal with 16, 8 or no (0) colours.
// Colours are the terminal's (ANSI order); -1 in monochrome.
struct TermStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool blank = false;  // foreground as background: draw a blank
  friend bool operator==(const TermStyle&, const TermStyle&) = default;
};
TermStyle StyleForAttr(std::uint8_t attr, int colours);

// What stays on the terminal when the screen closes: the rows down to the
// last one that is not blank, trailing blanks cut, in UTF-8 or ASCII.
std::string ExitText(const TextScreen& screen, bool utf8);

}  // namespace dos::terminal
