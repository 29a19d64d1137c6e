// The watch-list file reader over arbitrary bytes: a .PLK file is outside
// input (written by the old tool, by hand, or cut short). Whatever it holds,
// the reader must end with a list whose count matches its used slots, and a
// list it wrote must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debugger/watch.h"
#include "dos/tests/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = dos::testing::MakeFuzzScratchDir("pelikan_watch");
  if (!dos::testing::WriteFuzzInput(dir + "/IN.PLK", data, size)) return 0;
  pelikan::WatchState w;
  if (pelikan::ReadWatchFile("IN.PLK", w) != 0) return 0;
  int used = 0;
  for (const pelikan::WatchSlot& s : w.WatchList) {
    if (s.wAddress != pelikan::kFreeAddress) ++used;
    if (s.sDeclLine.size() > 255) std::abort();
    pelikan::ParseWatchDeclaration(s.sDeclLine);
  }
  if (used != w.WatchCount) std::abort();
  // A declaration line that holds a line end cannot round-trip; all others must.
  for (const pelikan::WatchSlot& s : w.WatchList) {
    if (s.sDeclLine.find_first_of("\r\n") != std::string::npos) return 0;
  }
  if (pelikan::WriteWatchFile("OUT.PLK", w) != 0) return 0;
  pelikan::WatchState back;
  if (pelikan::ReadWatchFile("OUT.PLK", back) != 0) std::abort();
  for (int i = 0; i < pelikan::MAX_WATCH; ++i) {
    if (back.WatchList[i].sDeclLine != w.WatchList[i].sDeclLine ||
        back.WatchList[i].wAddress != w.WatchList[i].wAddress) {
      std::abort();
    }
  }
  return 0;
}
