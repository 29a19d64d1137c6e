// A mebibyte each way through the rings at 115200 bit/s of emulated time,
// with the service called at random intervals.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "serial/tests/driver_fixture.h"

namespace serlink {
namespace {

using testing::Driver;

TEST_F(Driver, MebibyteEachWayKeepsEveryByteInOrder) {
  constexpr std::size_t kBytes = 1 << 20;
  // The exact time is 86805.56 ns; rounding down keeps this a valid lower bound for the gap check
  // at the end.
  constexpr std::uint64_t kByteNs = 86805;  // 10 bits at 115200 bit/s
  ASSERT_EQ(Install({"COM1", "4", "115200"}), 0);
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 rng(22);
  std::string sOut(kBytes, '\0'), sIn(kBytes, '\0');
  for (char& c : sOut) c = static_cast<char>(rng());
  for (char& c : sIn) c = static_cast<char>(rng());

  std::string sReceived;
  sReceived.reserve(kBytes);
  std::size_t iSent = 0, iInjected = 0;
  std::uniform_int_distribution<std::uint64_t> pause(0, 1500000);  // up to 1.5 ms
  std::uniform_int_distribution<int> burst(0, 64);
  while (sReceived.size() < kBytes || line1_.SentBytes().size() < kBytes) {
    // Tops up by at most 4096 bytes once the backlog is below 4096, so input stays pending without
    // queuing the whole mebibyte at once.
    if (com1_.ReceiveBacklog() < 4096 && iInjected < kBytes) {
      const std::size_t n = std::min<std::size_t>(4096, kBytes - iInjected);
      line1_.Inject(std::string_view(sIn).substr(iInjected, n));
      iInjected += n;
    }
    m_.Advance(pause(rng));
    // The status bit is tested again before each send, so a full ring ends the burst instead of
    // failing the assertion on the send.
    for (int i = burst(rng); i > 0 && iSent < kBytes && (Call(FN_STATUS).ax & 0x2000); --i) {
      ASSERT_EQ(Call(FN_SEND, static_cast<std::uint8_t>(sOut[iSent])).ax, 0);
      ++iSent;
    }
    // At least 16 reads are tried per pass, while a 0.75 ms average pause brings in about 9 bytes,
    // so the reader keeps ahead on average.
    for (int i = burst(rng) + 16; i > 0; --i) {
      const pc::Regs r = Call(FN_RECEIVE);
      if (r.ax == 0x0100) break;
      ASSERT_EQ(r.Ah(), 0);
      sReceived.push_back(static_cast<char>(r.Al()));
    }
    // A mebibyte takes about 91 s at line rate, so 200 s is reached only if a direction stops
    // moving.
    ASSERT_LT(m_.NowNs(), 200 * pc::kNsPerSecond) << "stalled";
  }

  EXPECT_EQ(g.Count_Err_Owerflov, 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two mebibyte strings.
  EXPECT_TRUE(sReceived == sIn) << "received bytes lost or reordered";
  ASSERT_EQ(line1_.SentBytes().size(), kBytes);
  EXPECT_TRUE(line1_.SentText() == sOut) << "sent bytes lost or reordered";
  std::uint64_t liShortest = UINT64_MAX;
  for (std::size_t i = 1; i < kBytes; ++i) {
    liShortest = std::min(liShortest, line1_.SentBytes()[i].liNs - line1_.SentBytes()[i - 1].liNs);
  }
  EXPECT_GE(liShortest, kByteNs) << "no byte left faster than the line rate";
  const std::uint64_t liSpan = line1_.SentBytes().back().liNs - line1_.SentBytes()[0].liNs;
  // The 5 ms of slack covers the rounding in kByteNs, about 0.58 ms over the run, plus brief idle
  // gaps.
  EXPECT_LT(liSpan, kBytes * kByteNs + 5000000) << "the ring kept the transmitter busy";
}

}  // namespace
}  // namespace serlink
