#include "dos/dos_timer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "dos/dos_screen.h"

namespace dos {
namespace {

TEST(Timer, VirtualClockTicksAtTheBiosRate) {
  ScopedVirtualClock clock;
  EXPECT_EQ(BiosTicks(), 0u);
  Delay(54);
  EXPECT_EQ(BiosTicks(), 0u);  // a tick is 54.9 ms
  Delay(1);
  EXPECT_EQ(BiosTicks(), 1u);
  Delay(1000 - 55);
  EXPECT_EQ(BiosTicks(), 18u);
  Delay(3600 * 1000 - 1000);
  EXPECT_EQ(BiosTicks(), 65543u);  // an hour
  for (int h = 1; h < 24; ++h) Delay(3600 * 1000);
  EXPECT_EQ(BiosTicks(), 0u);  // midnight: the count starts again
}

// An inner clock starts at midnight; the outer one goes on at its own time,
// and the real clock comes back after both.
TEST(Timer, VirtualClocksNestAndTheRealOneComesBack) {
  {
    ScopedVirtualClock outer;
    Delay(1000);
    {
      ScopedVirtualClock inner;
      EXPECT_EQ(MonotonicMs(), 0u);
      Delay(5);
      EXPECT_EQ(MonotonicMs(), 5u);
    }
    EXPECT_EQ(MonotonicMs(), 1000u);
  }
  EXPECT_GT(MonotonicMs(), 1000u);
  const auto start = std::chrono::steady_clock::now();
  Delay(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Timer, RealDelayWaitsAndTicksRun) {
  EXPECT_LT(BiosTicks(), kTicksPerDay);
  const auto start = std::chrono::steady_clock::now();
  Delay(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Speaker, EachSoundRingsTheBellOnce) {
  ScopedHeadlessScreen screen;
  Sound(440);
  NoSound();
  Sound(880);
  ScreenWrite("\a");
  EXPECT_EQ(ActiveScreen().BellCount(), 3);
}

}  // namespace
}  // namespace dos
