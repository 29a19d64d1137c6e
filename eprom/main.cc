/*
 * Passes the arguments to dos first, then exits with SumkaMain's result.
 */
#include "dos/dos_process.h"
#include "eprom/sumka.h"

int main(int argc, char** argv) {
  dos::SetProgramArgs(argc, argv);
  return sumka::SumkaMain(argc, argv);
}
