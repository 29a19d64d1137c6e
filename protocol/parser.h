// Requests as the controller's side of the line finds them, one byte at a
// time.
//
// Principles of operation: RequestParser looks for FF F9 00 A5 (a stray FF
// in front of it may itself begin the header), reads the type and the bytes
// the type says, and hands back each complete request whose checksum holds;
// a frame with a wrong checksum, an unknown type or break command, or a
// breakpoint line that is not BCD is thrown away with the reason. It knows
// nothing of time: a peer that gives up on a frame stopped in its middle
// calls Reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/frames.h"

namespace protocol {

// One request as received: the watch, write, break (set, clear, run, clear
// all) and mechanism requests, told apart by bType and, for a break, bCommand.
struct Request {
  std::uint8_t bType = 0;                // FrameType
  std::vector<std::uint16_t> awAddress;  // watch and mechanism lists
  std::uint16_t wAddress = 0;            // write: the byte
  std::uint8_t bValue = 0;               // write: new bits
  std::uint8_t bMask = 0;                // write: which bits
  std::uint8_t bCommand = 0;             // break: BreakCommand
  std::uint32_t liLine = 0;              // break: listing line (decoded BCD)
  std::uint8_t bChecksum = 0;            // the frame's checksum byte
  std::vector<std::uint8_t> abBytes;     // the whole frame as received
};

// What one byte fed to the parser ended.
enum class ParseResult {
  kNone,     // nothing complete yet
  kRequest,  // a valid request is in Request()
  kDropped,  // a frame was thrown away; Error() says why, Bytes() what it held
};

class RequestParser {
 public:
  ParseResult Feed(std::uint8_t b);
  // Abandons a frame begun.
  void Reset();
  bool InFrame() const { return state_ != State::kHeader || matched_ != 0; }
  // Bytes passed over outside any frame since the last call.
  std::size_t TakeSkipped() { return std::exchange(skipped_, 0); }

  const protocol::Request& Request() const { return request_; }
  const std::string& Error() const { return error_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  enum class State {
    kHeader,    // matching FF F9 00 A5; matched_ bytes so far
    kType,      // the type byte
    kCount,     // watch and mechanism lists: the count n
    kBody,      // the bytes up to the checksum; need_ left
    kChecksum,  // the final byte
  };
  ParseResult Drop(std::string why);
  ParseResult Finish();

  State state_ = State::kHeader;
  std::size_t matched_ = 0;  // header bytes matched
  std::size_t need_ = 0;     // body bytes still to come
  std::uint8_t bSum_ = 0;    // running checksum
  std::size_t skipped_ = 0;  // bytes outside frames
  std::vector<std::uint8_t> bytes_;
  protocol::Request request_;
  std::string error_;
};

}  // namespace protocol
