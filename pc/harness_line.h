// The line side of a test: injects received bytes with their timing and
// conditions, and collects every byte sent with the time it left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/uart8250.h"

namespace pc {

class HarnessLine final : public LineSide {
 public:
  struct Sent {
    std::uint8_t b;
    std::uint64_t liNs;  // end of its stop bit
  };

  // Connects itself to the UART for its lifetime.
  explicit HarnessLine(Uart8250& uart);
  ~HarnessLine() override;
  HarnessLine(const HarnessLine&) = delete;
  HarnessLine& operator=(const HarnessLine&) = delete;

  // The bytes arrive back to back from liNotBeforeNs on (now when 0), each
  // with bFlags (kRx* conditions).
  void Inject(std::string_view bytes, std::uint8_t bFlags = 0, std::uint64_t liNotBeforeNs = 0);

  const std::vector<Sent>& SentBytes() const { return aSent_; }
  std::string SentText() const;
  void ClearSent() { aSent_.clear(); }

  // The settings last programmed and how often they changed.
  const LineSettings& Settings() const { return settings_; }
  int Configured() const { return iConfigured_; }
  std::uint8_t ModemCtrl() const { return bMcr_; }

  void Configure(const LineSettings& s) override;
  void ModemControl(std::uint8_t bMcr) override { bMcr_ = bMcr; }
  void Transmit(std::uint8_t b, std::uint64_t liNs) override;

 private:
  Uart8250& uart_;
  std::vector<Sent> aSent_;
  LineSettings settings_;
  int iConfigured_ = 0;
  std::uint8_t bMcr_ = 0;
};

}  // namespace pc
