/*
 * Gives the simulator its replies as plain vectors and puts requests and replies into words for
 * the log. The encoders leave the layout to protocol and only copy the finished frame out. The two
 * describers switch on the frame type and build their text with the hex helpers; a type they have
 * no case for still gets a generic text. Nothing is kept between calls.
 */
#include "sim/frames.h"

#include <cstdio>

namespace sim {

namespace {

// The mask holds the result to two digits whatever comes in: 0x1A5 gives "A5".
std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
  return buf;
}

std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

std::vector<std::uint8_t> Bytes(const protocol::Frame& f) {
  return {f.begin(), f.end()};
}

// Each address brings its own leading space, so callers put none before the list, and an empty
// list adds nothing. 0x0010 named "X" gives " 0010(X)".
std::string AddressList(const std::vector<std::uint16_t>& aw, const AddressNamer& name) {
  std::string s;
  for (std::uint16_t w : aw) {
    s += ' ';
    s += Hex4(w);
    // Calling an empty std::function throws, so a caller without a namer is caught here.
    std::string n = name ? name(w) : std::string();
    if (!n.empty()) s += "(" + n + ")";
  }
  return s;
}

}  // namespace

std::vector<std::uint8_t> EncodeWatchReply(const std::vector<std::uint8_t>& abValue,
                                           std::uint8_t bRequestChecksum) {
  return Bytes(protocol::EncodeWatchReply(abValue, bRequestChecksum));
}

std::vector<std::uint8_t> EncodeStatusReply(std::uint32_t liStopLine, bool lRlo,
                                            std::uint16_t wDr) {
  return Bytes(protocol::EncodeStatusReply(protocol::StatusRecord::Make(liStopLine, lRlo, wDr)));
}

std::vector<std::uint8_t> EncodeMechReply(const std::vector<std::uint16_t>& awLine) {
  return Bytes(protocol::EncodeMechReply(awLine));
}

std::string HexBytes(const std::uint8_t* ab, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += Hex2(ab[i]);
  }
  return s;
}

std::string DescribeRequest(const Request& r, const AddressNamer& name) {
  switch (r.bType) {
    case kWatchFrame:
      return "WatchRequest " + std::to_string(r.awAddress.size()) + " address" +
             (r.awAddress.size() == 1 ? "" : "es") + AddressList(r.awAddress, name);
    case kWriteFrame:
      return "WriteRequest" + AddressList({r.wAddress}, name) + " value " + Hex2(r.bValue) +
             " mask " + Hex2(r.bMask);
    case kStatusFrame:
      switch (r.bCommand) {
        case kBreakSet:
          return "BreakRequest set line " + std::to_string(r.liLine);
        case kBreakClear:
          return "BreakRequest clear line " + std::to_string(r.liLine);
        case kBreakRun:
          return "BreakRequest run";
        // Every command without a case above is worded as clear all; a new command needs its own
        // case.
        default:
          return "BreakRequest clear all";
      }
    case kMechFrame:
      return "MechRequest " + std::to_string(r.awAddress.size()) + " address" +
             (r.awAddress.size() == 1 ? "" : "es") + AddressList(r.awAddress, name);
  }
  return "frame of type " + Hex2(r.bType);
}

std::string DescribeReply(const std::vector<std::uint8_t>& ab) {
  // Header, type and final byte are the least a frame can have; with fewer, the unsigned n below
  // would wrap round.
  if (ab.size() < kHeaderSize + 2) return "short frame";
  std::size_t n = ab.size() - kHeaderSize - 2;  // bytes between type and final byte
  const std::uint8_t* body = &ab[kHeaderSize + 1];
  switch (ab[kHeaderSize]) {
    case kWatchFrame: {
      std::string s = "WatchReply " + std::to_string(n) + " value" + (n == 1 ? "" : "s");
      for (std::size_t i = 0; i < n; ++i) s += " " + Hex2(body[i]);
      return s + ", request checksum " + Hex2(ab.back());
    }
    case kStatusFrame: {
      // Checked before the copy, so that exactly one record's bytes go into st; a frame of another
      // size gets the generic text at the end.
      if (n != protocol::kStatusRecordSize) break;
      protocol::StatusRecord st;
      std::copy(body, body + n, st.ab.begin());
      return "StatusReply stop line " + std::to_string(st.StopLine()) + " RLO " +
             (st.Rlo() ? "1" : "0") + " DR " + std::to_string(st.Dr());
    }
    case kMechFrame: {
      std::string s = "MechReply " + std::to_string(body[0]) + " line" + (body[0] == 1 ? "" : "s");
      // Pairs follow the count byte, low byte first: 05 01 makes 0x0105. The bound leaves out an
      // odd last byte instead of pairing it with the frame's final byte.
      for (std::size_t i = 1; i + 1 < n; i += 2)
        s += " " + std::to_string(protocol::Bcd16ToLine(
                       static_cast<std::uint16_t>(body[i] | body[i + 1] << 8)));
      return s;
    }
  }
  return "frame of type " + Hex2(ab[kHeaderSize]);
}

}  // namespace sim
