/*
 * Plays the far end of the line in tests: injected bytes go straight to the UART's receive side,
 * and bytes the UART transmits pile up with their times until cleared. The UART must outlive this
 * object, whose destructor still calls it.
 */
#include "pc/harness_line.h"

namespace pc {

HarnessLine::HarnessLine(Uart8250& uart) : uart_(uart) {
  uart_.SetLine(this);
  iConfigured_ = 0;  // the UART's settings at connection are not a change
}

HarnessLine::~HarnessLine() {
  uart_.SetLine(nullptr);
}

void HarnessLine::Inject(std::string_view bytes, std::uint8_t bFlags, std::uint64_t liNotBeforeNs) {
  for (char c : bytes) uart_.Receive(static_cast<std::uint8_t>(c), bFlags, liNotBeforeNs);
}

std::string HarnessLine::SentText() const {
  std::string s;
  s.reserve(aSent_.size());
  for (const Sent& x : aSent_) s.push_back(static_cast<char>(x.b));
  return s;
}

void HarnessLine::Configure(const LineSettings& s) {
  settings_ = s;
  ++iConfigured_;
}

void HarnessLine::Transmit(std::uint8_t b, std::uint64_t liNs) {
  aSent_.push_back({b, liNs});
}

}  // namespace pc
