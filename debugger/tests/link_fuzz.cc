// The reception side against any line: whatever comes, PrijemDatZPC ends,
// stays inside its tables, and a silent line changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelikan;
  // Three bytes choose the set-up and the rest is what the line delivers. In byte 0, bits 0-1 pick
  // the frame, bit 2 the empty answer, bits 3-4 the gaps: 0x0D gives kStatusFrame, kHostTimeout
  // and one gap.
  if (size < 3) return 0;
  // Every input of the process on the same screen and clock.
  static const dos::ScopedHeadlessScreen screen;
  static const dos::ScopedVirtualClock clock;
  ResetState();
  const std::uint8_t kTypes[4] = {kWatchFrame, kStatusFrame, kMechFrame, kWriteFrame};
  const std::uint8_t bExpected = kTypes[data[0] & 3];
  // 0..19, so the count stays within the 20 entries of aw.
  const int wCount = data[1] % 20;
  testing::FakeLine line(
      (data[0] & 4) ? testing::FakeLine::Empty::kHostTimeout : testing::FakeLine::Empty::kSerlink,
      (data[0] >> 3) & 3);
  // Declared after line, so it is destroyed before the line it was given.
  dos::ScopedSerialService use(line);
  InitLink("COM1", "2400", "", "");
  Link().wTimeoutMs = 5;
  std::uint16_t aw[20];
  for (int i = 0; i < 20; ++i) aw[i] = static_cast<std::uint16_t>(0x100 * i + data[2]);
  if (bExpected == kMechFrame) {
    SendMechRequest(wCount, aw);
  } else {
    // Only the watch list needs the cut to MAX_WATCH; the mechanism request takes the count as
    // drawn.
    g.watch.WatchCount = wCount > MAX_WATCH ? MAX_WATCH : wCount;
    for (int i = 0; i < g.watch.WatchCount; ++i) g.watch.WatchList[i].wAddress = aw[i];
    SendWatchRequest();
  }
  line.Feed(std::vector<std::uint8_t>(data + 3, data + size));
  for (int round = 0; round < 64; ++round) {
    // Copies, because the reception changes the state in place; after is a reference and shows the
    // new values.
    const LinkState before = Link();
    const WatchState watchBefore = g.watch;
    const Reception r = PrijemDatZPC(bExpected);
    const LinkState& after = Link();
    if (after.bMechLines < 0 || after.bMechLines > MAX_MECH) std::abort();
    bool sameWatch = true;
    for (int i = 0; i < MAX_WATCH; ++i)
      sameWatch = sameWatch && g.watch.WatchList[i].bValue == watchBefore.WatchList[i].bValue &&
                  g.watch.WatchList[i].lReceived == watchBefore.WatchList[i].lReceived;
    // A silent reception must set lSilent and leave the status, watch values and mechanism lines
    // as they were.
    if (r == Reception::kSilent &&
        (after.ExecState != before.ExecState || after.StatusRecord != before.StatusRecord ||
         !sameWatch || after.awMechLine != before.awMechLine || !after.lSilent))
      std::abort();
    if (r == Reception::kOtherFrames && !after.ExecState) std::abort();
    if (r == Reception::kDone && after.lSilent) std::abort();
    // Silence alone does not end the rounds, since bytes may still be queued behind a gap.
    if (r == Reception::kSilent && line.Pending() == 0) break;
  }
  ResetState();
  return 0;
}
