/*
 * Registers the program's arguments before the locater's main routine runs.
 */
#include "dos/dos_process.h"
#include "locater/segloc.h"

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  return segloc::SeglocMain(argc, argv);
}
