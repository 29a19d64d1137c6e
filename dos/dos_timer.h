// Time and the speaker, as the run-time library and the BIOS give them.
#pragma once

#include <cstdint>

namespace dos {

// Waits the given milliseconds; the screen is drawn first.
void Delay(unsigned ms);

// The BIOS tick count (the double word at 0040:006C): 18.2 ticks a second
// since local midnight, back to 0 after kTicksPerDay.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;
std::uint32_t BiosTicks();

// Milliseconds on a clock that only runs forward (for time limits); on the
// virtual clock, the virtual milliseconds.
std::uint64_t MonotonicMs();

// The speaker. A terminal has no tones, only its bell: each Sound rings it
// once, whatever the pitch, and NoSound ends nothing.
void Sound(unsigned hz);
void NoSound();

// Tests: while one lives, time stands at midnight and moves only by Delay,
// which then returns at once. The clock before (real, or virtual at its own
// time) comes back when it ends.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock();
  ~ScopedVirtualClock();
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

 private:
  bool previousOn_;
  std::uint64_t previousMs_;
};

}  // namespace dos
