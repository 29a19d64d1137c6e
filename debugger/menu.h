// The main menu, the help pages and the run of PELIKAN around them.
#pragma once

#include <string_view>

namespace pelikan {

// The whole run: the screen's start, the main menu until KONEC PROGRAMU, and
// the end on the cleared screen. Returns the exit code.
int pRunPelikan();

// The main menu until KONEC PROGRAMU is chosen (true), or a screen ends the
// run (false; its message is on the screen).
bool pMainMenu();

// The five help pages, Up and Down between them, Enter to leave.
void pHelp();

inline constexpr int MAX_HELP_PAGES = 5;
// The lines of a help page (1..5), each 79 characters, written from row 3.
int HelpPageLines(int page);
std::string_view HelpPageLine(int page, int line);

// The last step of the run: the whole screen light grey on black, cleared,
// "Program PELIKAN Ukoncen." on its second line.
void pEndScreen();

}  // namespace pelikan
