// Draws a framed, coloured screen on the terminal and shows the DOS codes of
// each key until 'q'; the terminal smoke test drives it in tmux, the pipe
// test feeds it keys.
#include <cstdio>
#include <string>

#include "dos/dos_console.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  // --keys-first: the keyboard takes the terminal before the screen does.
  if (argc > 1 && std::string(argv[1]) == "--keys-first") dos::KeyPressed();
  dos::TextBackground(dos::kBlue);
  dos::TextColor(dos::kWhite);
  dos::ClrScr();
  dos::ScreenWrite("Ladeni INTERFACE KORVET -");
  dos::Window(10, 5, 40, 9);
  dos::TextBackground(dos::kRed);
  dos::ClrScr();
  dos::Window(1, 1, 80, 25);
  dos::GotoXY(10, 5);
  dos::ScreenWrite("\xC9\xCD\xCD\xCD\xBB \xDA\xC4\xBF \x18\x19\x1A\x1B \xB0\xB1\xB2\xDB \x81\x84");
  dos::GotoXY(1, 25);
  dos::TextBackground(dos::kBlack);
  dos::ScreenWrite("keys:");
  dos::Window(1, 12, 80, 20);
  for (;;) {
    const std::uint8_t c = dos::ReadKey();
    if (c == 'q') break;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%d ", c);
    dos::ConsoleWrite(buf);  // at the cursor on a terminal, on standard output else
  }
  dos::Window(1, 1, 80, 25);
  dos::GotoXY(1, 22);
  dos::ScreenWrite("bye");
  return 0;
}
