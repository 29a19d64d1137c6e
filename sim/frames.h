// The monitor's side of the frames: the replies as the simulator keeps them
// and the readable account of every frame for the log.
//
// The bytes themselves (header, types, BCD, encoders, the request parser)
// are protocol/'s; the replies are kept here as vectors because faults change
// them on their way out (see line.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "protocol/parser.h"

namespace sim {

using protocol::kBreakClear;
using protocol::kBreakClearAll;
using protocol::kBreakRun;
using protocol::kBreakSet;
using protocol::kHeaderSize;
using protocol::kMechFrame;
using protocol::kStatusFrame;
using protocol::kWatchFrame;
using protocol::kWriteFrame;
using protocol::LineToBcd16;
using protocol::ParseResult;
using protocol::Request;
using protocol::RequestParser;

// Replies, each a whole frame from the header to the final byte.
std::vector<std::uint8_t> EncodeWatchReply(const std::vector<std::uint8_t>& abValue,
                                           std::uint8_t bRequestChecksum);
std::vector<std::uint8_t> EncodeStatusReply(std::uint32_t liStopLine, bool lRlo, std::uint16_t wDr);
std::vector<std::uint8_t> EncodeMechReply(const std::vector<std::uint16_t>& awLine);

// "FF F9 00 A5 03 ..." for the log.
std::string HexBytes(const std::uint8_t* ab, std::size_t n);
// Names an address for the log ("" when it has none).
using AddressNamer = std::function<std::string(std::uint16_t)>;
// A readable account of a request ("BreakRequest set line 105").
std::string DescribeRequest(const Request& r, const AddressNamer& name);
// A readable account of a reply frame as the encoders above build it.
std::string DescribeReply(const std::vector<std::uint8_t>& ab);

}  // namespace sim
