// The reception side against any line: whatever comes, PrijemDatZPC ends,
// what it brings stays inside its tables, and a silent line brings nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/tests/fake_line.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"

// The input is split in two: its first three bytes set up the line and one request, the rest is
// what the controller "sends". Repeated receptions then read that queue, each applied to the same
// mirror and watch state, and a broken rule ends in abort(), which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelikan;
  if (size < 3) return 0;
  // Every input of the process on the same clock.
  static const dos::ScopedVirtualClock clock;
  // Byte 0 holds three settings: 0x0D gives kTypes[1], the host time-out answer (bit 2) and one
  // gap between bytes (bits 3 and 4).
  const std::uint8_t kTypes[4] = {kWatchFrame, kStatusFrame, kMechFrame, kWriteFrame};
  const std::uint8_t bExpected = kTypes[data[0] & 3];
  // At most 19, so the count stays inside aw[20].
  const int wCount = data[1] % 20;
  testing::FakeLine line(
      (data[0] & 4) ? testing::FakeLine::Empty::kHostTimeout : testing::FakeLine::Empty::kSerlink,
      (data[0] >> 3) & 3);
  dos::ScopedSerialService use(line);
  MonitorLink link(SerialPort(0), DosClock(), LinkTrace(), 5);
  std::uint16_t aw[20];
  for (int i = 0; i < 20; ++i) aw[i] = static_cast<std::uint16_t>(0x100 * i + data[2]);
  if (bExpected == kMechFrame) {
    link.SendMechRequest(wCount, aw);
  } else {
    // Status and write rounds also send a watch request.
    link.SendWatchRequest(wCount, aw);
  }
  line.Feed(std::vector<std::uint8_t>(data + 3, data + size));
  ControllerMirror mirror;
  WatchState watch;
  for (int round = 0; round < 64; ++round) {
    const ControllerMirror mirrorBefore = mirror;
    const WatchState watchBefore = watch;
    const Reception r = link.PrijemDatZPC(bExpected);
    ApplyReception(r, mirror, watch);
    if (r.wMechLines < 0 || r.wMechLines > MAX_MECH || r.wMechLines > link.LastMechCount() ||
        r.wValues < 0 || r.wValues > MAX_WATCH || r.wValues > link.LastWatchCount())
      std::abort();
    // The last test means more failed passes than passes; equal counts are allowed, as when every
    // pass fails.
    if (r.wPasses < 1 || r.wPasses > MAX_PASSES || r.wFailedPasses >= r.wPasses + 1) std::abort();
    bool sameWatch = true;
    for (int i = 0; i < MAX_WATCH; ++i)
      sameWatch = sameWatch && watch.WatchList[i].bValue == watchBefore.WatchList[i].bValue &&
                  watch.WatchList[i].lReceived == watchBefore.WatchList[i].lReceived;
    // wFailedPasses is not tested here, since failed passes may come before the silence.
    if (r.outcome == Outcome::kSilent &&
        (r.lFrame || !link.Silent() || mirror.ExecState != mirrorBefore.ExecState ||
         mirror.StatusRecord != mirrorBefore.StatusRecord || !sameWatch ||
         mirror.awMechLine != mirrorBefore.awMechLine))
      std::abort();
    if (r.outcome == Outcome::kOtherFrames && !mirror.ExecState) std::abort();
    if (r.outcome == Outcome::kReply && (link.Silent() || !r.lFrame || !r.lChecked)) std::abort();
    if (r.outcome == Outcome::kFailed && (r.wFailedPasses != MAX_PASSES || r.lChecked))
      std::abort();
    // Silence with bytes still queued goes on to another round, up to 64.
    if (r.outcome == Outcome::kSilent && line.Pending() == 0) break;
  }
  return 0;
}
