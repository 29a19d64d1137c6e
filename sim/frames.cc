/*
 * Turns serial bytes into decoded requests, builds reply frames and renders both as log text. Feed
 * walks a state machine one byte at a time and keeps the raw bytes in bytes_; when the final byte
 * matches the running sum, Finish decodes them at fixed offsets and fills request_. A rejected
 * frame goes through Drop, which records the reason and returns the parser to hunting for a
 * header. The encoders begin with StartFrame and put 16-bit words low byte first, an order
 * DescribeReply relies on when it reads a frame back.
 */
#include "sim/frames.h"

#include <cstdio>

namespace sim {

namespace {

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

// Leaves the type at index 4, so whatever the caller appends starts at index 5.
std::vector<std::uint8_t> StartFrame(std::uint8_t bType) {
  std::vector<std::uint8_t> ab(kFrameHeader, kFrameHeader + kHeaderSize);
  ab.push_back(bType);
  return ab;
}

std::string AddressList(const std::vector<std::uint16_t>& aw, const AddressNamer& name) {
  std::string s;
  for (std::uint16_t w : aw) {
    s += ' ';
    s += Hex4(w);
    // Calling an empty std::function would throw, so a missing namer is treated as having no name
    // for the address.
    std::string n = name ? name(w) : std::string();
    if (!n.empty()) s += "(" + n + ")";
  }
  return s;
}

}  // namespace

ParseResult RequestParser::Feed(std::uint8_t b) {
  if (state_ == State::kHeader) {
    // Clearing waits for the next header search, so Bytes() still holds the last frame after Feed
    // has reported it.
    if (matched_ == 0) bytes_.clear();
    // FF occurs only at the start of the header, so a mismatch can restart at one matched byte at
    // most. For FF F9 FF, two bytes are counted as skipped and the last FF is kept as a new first
    // match.
    if (b == kFrameHeader[matched_]) {
      bytes_.push_back(b);
      if (++matched_ == kHeaderSize) state_ = State::kType;
    } else {
      // A stray FF may begin the real header.
      skipped_ += matched_ + (b == kFrameHeader[0] ? 0 : 1);
      matched_ = b == kFrameHeader[0] ? 1 : 0;
      bytes_.assign(matched_, b);
    }
    return ParseResult::kNone;
  }
  bytes_.push_back(b);
  switch (state_) {
    case State::kHeader:
      break;
    case State::kType:
      // The sum starts after the type byte, so neither header nor type is covered by the checksum.
      bSum_ = 0;
      switch (b) {
        case kWatchFrame:
        case kMechFrame:
          state_ = State::kCount;
          return ParseResult::kNone;
        case kWriteFrame:
        case kStatusFrame:
          // Both bodies are four bytes: address low, address high, value and mask for a write;
          // three BCD line bytes and the command for a break.
          need_ = 4;
          state_ = State::kBody;
          return ParseResult::kNone;
        default:
          return Drop("unknown frame type " + Hex2(b));
      }
    case State::kCount:
      bSum_ = static_cast<std::uint8_t>(bSum_ + b);
      need_ = 2u * b;
      // An empty list has no body, and entering kBody with need_ at zero would make its decrement
      // wrap around.
      state_ = need_ == 0 ? State::kChecksum : State::kBody;
      return ParseResult::kNone;
    case State::kBody:
      bSum_ = static_cast<std::uint8_t>(bSum_ + b);
      if (--need_ == 0) state_ = State::kChecksum;
      return ParseResult::kNone;
    case State::kChecksum:
      if (b != bSum_) return Drop("checksum " + Hex2(b) + ", the bytes sum to " + Hex2(bSum_));
      return Finish();
  }
  return ParseResult::kNone;
}

// bytes_, error_ and request_ are left alone because callers read them after the parser has gone
// back to kHeader. bSum_ needs no reset here, since the type byte restarts it.
void RequestParser::Reset() {
  state_ = State::kHeader;
  matched_ = 0;
  need_ = 0;
}

ParseResult RequestParser::Drop(std::string why) {
  error_ = std::move(why);
  Reset();
  return ParseResult::kDropped;
}

// Runs only once the checksum has matched, by which time the state machine has collected every
// byte indexed here. The result is built in a local, so a drop leaves the previous request_
// untouched.
ParseResult RequestParser::Finish() {
  const std::vector<std::uint8_t>& ab = bytes_;
  sim::Request r;
  r.bType = ab[4];
  r.bChecksum = ab.back();
  r.abBytes = ab;
  switch (r.bType) {
    case kWatchFrame:
    case kMechFrame:
      // Addresses arrive low byte first: count 02 followed by 10 00 34 12 gives 0x0010 and 0x1234.
      for (std::size_t i = 0; i < ab[5]; ++i)
        r.awAddress.push_back(static_cast<std::uint16_t>(ab[6 + 2 * i] | ab[7 + 2 * i] << 8));
      break;
    case kWriteFrame:
      r.wAddress = static_cast<std::uint16_t>(ab[5] | ab[6] << 8);
      r.bValue = ab[7];
      r.bMask = ab[8];
      break;
    case kStatusFrame:
      r.bCommand = ab[8];
      if (r.bCommand != kBreakSet && r.bCommand != kBreakClear && r.bCommand != kBreakRun &&
          r.bCommand != kBreakClearAll)
        return Drop("unknown break command " + Hex2(r.bCommand));
      // The line number matters only to set and clear; for the other commands bad digits are
      // tolerated and liLine stays 0.
      if (!BcdToLine(&ab[5], 3, r.liLine) && (r.bCommand == kBreakSet || r.bCommand == kBreakClear))
        return Drop("line " + Hex2(ab[7]) + Hex2(ab[6]) + Hex2(ab[5]) + " is not packed BCD");
      break;
  }
  request_ = std::move(r);
  Reset();
  return ParseResult::kRequest;
}

bool BcdToLine(const std::uint8_t* ab, std::size_t n, std::uint32_t& liLine) {
  std::uint32_t v = 0;
  // The last byte holds the highest digits, so the walk runs backwards: 05 01 00 takes v through 0
  // and 1 to 105. Up to four bytes fit in 32 bits.
  for (std::size_t i = n; i-- > 0;) {
    unsigned hi = ab[i] >> 4, lo = ab[i] & 0x0Fu;
    if (hi > 9 || lo > 9) return false;
    v = v * 100 + hi * 10 + lo;
  }
  liLine = v;
  return true;
}

// Digits are peeled off from the lowest up, one nibble each: 105 becomes 0x0105, and 12345 loses
// its leading digit to become 0x2345.
std::uint16_t LineToBcd16(std::uint32_t liLine) {
  std::uint16_t w = 0;
  for (int shift = 0; shift < 16; shift += 4) {
    w = static_cast<std::uint16_t>(w | (liLine % 10) << shift);
    liLine /= 10;
  }
  return w;
}

std::uint32_t Bcd16ToLine(std::uint16_t w) {
  return (w >> 12 & 0xFu) * 1000 + (w >> 8 & 0xFu) * 100 + (w >> 4 & 0xFu) * 10 + (w & 0xFu);
}

// Adds modulo 256, the same rule Feed applies to incoming bytes; an empty range gives 0.
std::uint8_t fChecksum(const std::uint8_t* ab, std::size_t n) {
  std::uint8_t b = 0;
  for (std::size_t i = 0; i < n; ++i) b = static_cast<std::uint8_t>(b + ab[i]);
  return b;
}

// The final byte echoes the request's checksum and is not a sum of the values. No count is sent,
// so the number of values follows only from the frame length.
std::vector<std::uint8_t> EncodeWatchReply(const std::vector<std::uint8_t>& abValue,
                                           std::uint8_t bRequestChecksum) {
  std::vector<std::uint8_t> ab = StartFrame(kWatchFrame);
  ab.insert(ab.end(), abValue.begin(), abValue.end());
  ab.push_back(bRequestChecksum);
  return ab;
}

std::vector<std::uint8_t> EncodeStatusReply(std::uint32_t liStopLine, bool lRlo,
                                            std::uint16_t wDr) {
  std::vector<std::uint8_t> ab = StartFrame(kStatusFrame);
  std::uint16_t wLine = LineToBcd16(liStopLine);
  std::uint8_t abStatus[6] = {static_cast<std::uint8_t>(wLine),
                              static_cast<std::uint8_t>(wLine >> 8),
                              0x00,
                              static_cast<std::uint8_t>(lRlo ? 0x40 : 0x00),
                              static_cast<std::uint8_t>(wDr),
                              static_cast<std::uint8_t>(wDr >> 8)};
  ab.insert(ab.end(), abStatus, abStatus + 6);
  ab.push_back(fChecksum(abStatus, 6));
  return ab;
}

std::vector<std::uint8_t> EncodeMechReply(const std::vector<std::uint16_t>& awLine) {
  std::vector<std::uint8_t> ab = StartFrame(kMechFrame);
  // The count is a single byte, so it is exact for lists of up to 255 lines.
  ab.push_back(static_cast<std::uint8_t>(awLine.size()));
  for (std::uint16_t w : awLine) {
    ab.push_back(static_cast<std::uint8_t>(w));
    ab.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  // The debugger reads the final byte and ignores it; the sum of the count
  // and the words, as the requests carry it, is the natural content.
  ab.push_back(fChecksum(&ab[5], ab.size() - 5));
  return ab;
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
        // Covers kBreakClearAll, the one remaining command that Finish lets through.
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
  // Must come before the subtraction below, which is unsigned and would wrap on a shorter frame.
  if (ab.size() < kHeaderSize + 2) return "short frame";
  std::size_t n = ab.size() - kHeaderSize - 2;  // bytes between type and final byte
  const std::uint8_t* body = &ab[kHeaderSize + 1];
  switch (ab[kHeaderSize]) {
    case kWatchFrame: {
      std::string s = "WatchReply " + std::to_string(n) + " value" + (n == 1 ? "" : "s");
      for (std::size_t i = 0; i < n; ++i) s += " " + Hex2(body[i]);
      return s + ", request checksum " + Hex2(ab.back());
    }
    case kStatusFrame:
      // A status frame of another length falls through to the generic text, so the fixed offsets
      // below are read only when present.
      if (n != 6) break;
      return "StatusReply stop line " + std::to_string(Bcd16ToLine(body[0] | body[1] << 8)) +
             " RLO " + (body[3] & 0x40 ? "1" : "0") + " DR " +
             std::to_string(body[4] | body[5] << 8);
    case kMechFrame: {
      std::string s = "MechReply " + std::to_string(body[0]) + " line" + (body[0] == 1 ? "" : "s");
      // The loop is bounded by the bytes present, not by the count in body[0], and takes a word
      // only if both its bytes precede the final byte.
      for (std::size_t i = 1; i + 1 < n; i += 2)
        s += " " + std::to_string(Bcd16ToLine(body[i] | body[i + 1] << 8));
      return s;
    }
  }
  return "frame of type " + Hex2(ab[kHeaderSize]);
}

}  // namespace sim
