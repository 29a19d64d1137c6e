/*
 * Passes the arguments to the dos layer first, then exits with KaloraMain's result.
 */
#include "compiler/kalora.h"
#include "dos/dos_process.h"

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  return kalora::KaloraMain(argc, argv);
}
