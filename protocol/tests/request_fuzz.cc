// Any bytes fed to the request parser: nothing may crash, and every request
// it accepts must be the frame the encoders build from what it decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/frames.h"
#include "protocol/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  protocol::RequestParser parser;
  for (std::size_t i = 0; i < size; ++i) {
    if (parser.Feed(data[i]) != protocol::ParseResult::kRequest) continue;
    const protocol::Request& r = parser.Request();
    protocol::Frame f;
    switch (r.bType) {
      case protocol::kWatchFrame:
        f = protocol::EncodeWatchRequest(r.awAddress);
        break;
      case protocol::kMechFrame:
        f = protocol::EncodeMechRequest(r.awAddress);
        break;
      case protocol::kWriteFrame:
        f = protocol::EncodeWriteRequest(r.wAddress, r.bValue, r.bMask);
        break;
      default:
        // Run and clear-all carry no line: their line bytes are not looked at.
        if (r.bCommand == protocol::kBreakRun || r.bCommand == protocol::kBreakClearAll) continue;
        f = protocol::EncodeBreakRequest(r.liLine, static_cast<protocol::BreakCommand>(r.bCommand));
        break;
    }
    if (std::vector<std::uint8_t>(f.begin(), f.end()) != r.abBytes) std::abort();
  }
  return 0;
}
