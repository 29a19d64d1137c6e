/*
 * Delays, BIOS ticks and elapsed time come from the host clocks or, while gVirtual is set, from a
 * counter that Delay advances. ScopedVirtualClock saves that pair of globals and restores it on
 * destruction, so nested scopes must end in reverse order.
 */
#include "dos/dos_timer.h"

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "dos/dos_screen.h"

namespace dos {

namespace {
bool gVirtual = false;
std::uint64_t gVirtualMs = 0;  // virtual milliseconds since midnight

// The PIT's 1193180 Hz divided by 65536, as integers.
std::uint32_t TicksFromMs(std::uint64_t msSinceMidnight) {
  // Multiplying before dividing keeps the fraction: 1000 ms gives 18 ticks. A full day, 86400000
  // ms, gives exactly kTicksPerDay and wraps to 0; the product still fits easily in 64 bits.
  return static_cast<std::uint32_t>(msSinceMidnight * 1193180 / 65536 / 1000 % kTicksPerDay);
}
}  // namespace

ScopedVirtualClock::ScopedVirtualClock() : previousOn_(gVirtual), previousMs_(gVirtualMs) {
  gVirtual = true;
  gVirtualMs = 0;
}

ScopedVirtualClock::~ScopedVirtualClock() {
  gVirtual = previousOn_;
  gVirtualMs = previousMs_;
}

void Delay(unsigned ms) {
  ScreenFlush();
  if (gVirtual) {
    gVirtualMs += ms;
    return;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the unslept time in left, so a signal doesn't shorten the delay.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::uint32_t BiosTicks() {
  if (gVirtual) return TicksFromMs(gVirtualMs);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const std::uint64_t ms =
      (static_cast<std::uint64_t>(local.tm_hour) * 3600 +
       static_cast<std::uint64_t>(local.tm_min) * 60 + static_cast<std::uint64_t>(local.tm_sec)) *
          1000 +
      static_cast<std::uint64_t>(now.tv_nsec / 1000000);
  return TicksFromMs(ms);
}

std::uint64_t MonotonicMs() {
  if (gVirtual) return gVirtualMs;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void Sound(unsigned /*hz*/) {
  Bell();
}
void NoSound() {}

}  // namespace dos
