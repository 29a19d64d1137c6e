/*
 * Rebuilds requests from single bytes with a state machine that lives between Feed calls. The type
 * byte leads either to a count or to a fixed body, need_ counts the body down, and the checksum
 * state passes a matching frame to Finish, which decodes it by fixed offsets. Accepted and dropped
 * frames both end in Reset, which leaves bytes_ readable until the next Feed.
 */
#include "protocol/parser.h"

#include <cstdio>

namespace protocol {

namespace {

template <typename... T>
std::string Text(const char* format, T... a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(a)...);
  return buf;
}

}  // namespace

ParseResult RequestParser::Feed(std::uint8_t b) {
  if (state_ == State::kHeader) {
    if (matched_ == 0) bytes_.clear();
    if (b == kFrameHeader[matched_]) {
      bytes_.push_back(b);
      if (++matched_ == kHeaderSize) state_ = State::kType;
    } else {
      // A stray FF may begin the real header.
      skipped_ += matched_ + (b == kFrameHeader[0] ? 0 : 1);
      // FF occurs only at the header's start, so a mismatch can restart at one matched byte or
      // none. After FF F9, another FF skips two bytes and counts as the first match.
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
      bSum_ = 0;
      switch (b) {
        case kWatchFrame:
        case kMechFrame:
          state_ = State::kCount;
          return ParseResult::kNone;
        case kWriteFrame:
        case kStatusFrame:
          // Address, value and mask, or three line bytes and a command: four bytes either way.
          need_ = 4;
          state_ = State::kBody;
          return ParseResult::kNone;
        default:
          return Drop(Text("unknown frame type %02X", b));
      }
    case State::kCount:
      bSum_ = static_cast<std::uint8_t>(bSum_ + b);
      need_ = 2u * b;
      // An empty list must bypass kBody, where --need_ would wrap from zero.
      state_ = need_ == 0 ? State::kChecksum : State::kBody;
      return ParseResult::kNone;
    case State::kBody:
      bSum_ = static_cast<std::uint8_t>(bSum_ + b);
      if (--need_ == 0) state_ = State::kChecksum;
      return ParseResult::kNone;
    case State::kChecksum:
      if (b != bSum_) return Drop(Text("checksum %02X, the bytes sum to %02X", b, bSum_));
      return Finish();
  }
  return ParseResult::kNone;
}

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

ParseResult RequestParser::Finish() {
  const std::vector<std::uint8_t>& ab = bytes_;
  protocol::Request r;
  r.bType = ab[kHeaderSize];
  r.bChecksum = ab.back();
  r.abBytes = ab;
  switch (r.bType) {
    case kWatchFrame:
    case kMechFrame:
      // Byte 5 is the count and the words start at 6; the states have already collected all the
      // bytes indexed here.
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
        return Drop(Text("unknown break command %02X", r.bCommand));
      // Run and clear-all pass even with line bytes that are not BCD; liLine then stays 0.
      if (!Bcd3ToLine(&ab[5], r.liLine) && (r.bCommand == kBreakSet || r.bCommand == kBreakClear))
        return Drop(Text("line %02X%02X%02X is not packed BCD", ab[7], ab[6], ab[5]));
      break;
  }
  // r is local until here, so a drop above leaves the previous request in place.
  request_ = std::move(r);
  Reset();
  return ParseResult::kRequest;
}

}  // namespace protocol
