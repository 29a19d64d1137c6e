// PELIKAN takes no command-line arguments.
#include "debugger/menu.h"
#include "dos/dos_process.h"

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  dos::Exit(pelikan::pRunPelikan());
}
