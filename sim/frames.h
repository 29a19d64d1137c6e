// The controller monitor's side of the serial frames.
//
// Principles of operation: every frame on the line, in both directions,
// starts with the four bytes FF F9 00 A5 and a type byte. The debugger sends
// requests (watch list, bit write, breakpoint and run commands, mechanism
// list); the monitor sends replies (watch values, program status, mechanism
// lines). RequestParser takes the line's bytes one at a time and hands back
// each complete request whose checksum holds; the Encode functions build the
// replies. Nothing here knows about time or the program: see monitor.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

inline constexpr std::uint8_t kFrameHeader[4] = {0xFF, 0xF9, 0x00, 0xA5};
inline constexpr std::size_t kHeaderSize = 4;

// The type byte, the same number for a request and its reply.
enum FrameType : std::uint8_t {
  kWatchFrame = 0x01,   // WatchRequest / WatchReply
  kWriteFrame = 0x02,   // WriteRequest (no reply of its own)
  kStatusFrame = 0x03,  // BreakRequest / StatusReply
  kMechFrame = 0x04,    // MechRequest / MechReply
};

// The command byte of a BreakRequest.
enum BreakCommand : std::uint8_t {
  kBreakClear = 0x00,
  kBreakSet = 0x01,
  kBreakRun = 0x02,
  kBreakClearAll = 0xFF,
};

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
  // Abandons a frame begun (the line went quiet in its middle).
  void Reset();
  bool InFrame() const { return state_ != State::kHeader || matched_ != 0; }
  // Bytes passed over outside any frame since the last call.
  std::size_t TakeSkipped() { return std::exchange(skipped_, 0); }

  const sim::Request& Request() const { return request_; }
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
  sim::Request request_;
  std::string error_;
};

// Packed BCD: the decimal digits of a line read as hexadecimal digits.
// Returns false (and leaves liLine alone) when a nibble is above 9.
bool BcdToLine(const std::uint8_t* ab, std::size_t n, std::uint32_t& liLine);
// The low four decimal digits of the line as a 16-bit BCD word.
std::uint16_t LineToBcd16(std::uint32_t liLine);
// The word back to its line; nibbles above 9 count as their value.
std::uint32_t Bcd16ToLine(std::uint16_t w);

std::uint8_t fChecksum(const std::uint8_t* ab, std::size_t n);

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
