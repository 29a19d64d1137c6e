// The controller monitor's frames, both directions, as bytes.
//
// Principles of operation: every frame on the line starts with the four
// bytes FF F9 00 A5 and a type byte. The PC sends requests (watch list, bit
// write, breakpoint and run commands, mechanism list); the monitor answers
// with replies (watch values, program status, mechanism lines). A request's
// last byte is the low byte of the sum of the bytes after its type byte.
// Listing lines travel as packed BCD: three bytes to the controller, a
// 16-bit word back from it.
//
// Here are only the bytes: the encoders build whole frames, the decoders take
// whole frames apart, nothing waits, reads or writes. How a peer finds frames
// in a stream is its own business (the debugger's reception rules, the
// simulator's tolerant reader: see parser.h). docs/monitor-protocol.md
// describes the frames for someone writing a monitor or a test peer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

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

inline constexpr std::size_t kStatusRecordSize = 6;
inline constexpr std::uint8_t kRloBit = 0x40;  // in the status record's flag byte
// A list request's count is one byte: the longest frame carries 255 words.
inline constexpr std::size_t kMaxListCount = 255;
inline constexpr std::size_t kMaxFrame = kHeaderSize + 2 + 2 * kMaxListCount + 1;

// A mechanism's current-line word lies 3 bytes behind its symbol; the
// preparatory and final function blocks have words of their own, under
// these two fixed names.
inline constexpr std::uint16_t kMechLineOffset = 3;
inline constexpr std::string_view kPriprLine = "???PRIPR_LINE";
inline constexpr std::string_view kZaverLine = "???ZAVER_LINE";
// The word the controller reports a mechanism's line in, from the address of
// its symbol; the fixed words are their own.
constexpr std::uint16_t MechLineAddress(std::uint16_t wSymbol, bool lFixedWord) {
  return static_cast<std::uint16_t>(wSymbol + (lFixedWord ? 0 : kMechLineOffset));
}
// The two fixed names, as the map spells them (upper case).
constexpr bool fFixedMechName(std::string_view sUpperName) {
  return sUpperName == kPriprLine || sUpperName == kZaverLine;
}

// ---- packed BCD -------------------------------------------------------------------

// A line as the three bytes a BreakRequest carries: tens and units first,
// digits above the sixth dropped.
std::array<std::uint8_t, 3> LineToBcd3(std::uint32_t liLine);
// The three bytes back; false (liLine left alone) when a nibble is above 9.
bool Bcd3ToLine(const std::uint8_t* ab, std::uint32_t& liLine);
// The low four decimal digits of a line as the 16-bit word the controller
// reports lines in (1234 -> 1234h).
std::uint16_t LineToBcd16(std::uint32_t liLine);
// The word back to the number its digits show; a nibble above 9 counts as
// its value (1A00h -> 2000), as the debugger has always read it.
std::uint32_t Bcd16ToLine(std::uint16_t w);

// The word's digits as a person reads them off the line, without leading
// zeros ("0" for none); a nibble above 9 shows as its hexadecimal digit.
std::string Bcd16Text(std::uint16_t w);

// The low byte of the sum of the bytes.
std::uint8_t fChecksum(std::span<const std::uint8_t> ab);

// ---- records ------------------------------------------------------------------------

// A whole frame, header to final byte, without allocating.
struct Frame {
  std::array<std::uint8_t, kMaxFrame> abByte{};
  int wLength = 0;  // bytes used

  const std::uint8_t* data() const { return abByte.data(); }
  std::size_t size() const { return static_cast<std::size_t>(wLength); }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  std::span<const std::uint8_t> bytes() const { return {data(), size()}; }
  std::uint8_t Last() const { return abByte[size() - 1]; }
};

// The program's status as a StatusReply carries it: bytes 1-2 the stop line
// (16-bit BCD, low byte first), byte 3 not used, byte 4 flags (bit 6 RLO),
// bytes 5-6 DR (low byte first).
struct StatusRecord {
  std::array<std::uint8_t, kStatusRecordSize> ab{};

  static StatusRecord Make(std::uint32_t liStopLine, bool lRlo, std::uint16_t wDr);
  std::uint16_t StopLineBcd() const { return static_cast<std::uint16_t>(ab[1] << 8 | ab[0]); }
  std::uint32_t StopLine() const { return Bcd16ToLine(StopLineBcd()); }
  bool Rlo() const { return (ab[3] & kRloBit) != 0; }
  std::uint16_t Dr() const { return static_cast<std::uint16_t>(ab[5] << 8 | ab[4]); }
  std::uint8_t Checksum() const { return fChecksum(ab); }
  bool operator==(const StatusRecord&) const = default;
};

// ---- requests (PC to controller) ------------------------------------------------------

// Lists longer than kMaxListCount are cut to it.
Frame EncodeWatchRequest(std::span<const std::uint16_t> awAddress);
Frame EncodeMechRequest(std::span<const std::uint16_t> awAddress);
// The controller sets the bits of the byte that are 1 in the mask to the
// value's.
Frame EncodeWriteRequest(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask);
// Set or clear a breakpoint at a listing line.
Frame EncodeBreakRequest(std::uint32_t liLine, BreakCommand command);
Frame EncodeRunRequest();
Frame EncodeClearAllRequest();

// ---- replies (controller to PC) -------------------------------------------------------

// The values of the watched addresses in request order, then the checksum
// byte of the request they answer.
Frame EncodeWatchReply(std::span<const std::uint8_t> abValue, std::uint8_t bRequestChecksum);
Frame EncodeStatusReply(const StatusRecord& s);
// The mechanism lines as BCD words, low byte first, after their count; the
// final byte (which the debugger reads and ignores) is the sum of the count
// and the words, as the requests carry theirs.
Frame EncodeMechReply(std::span<const std::uint16_t> awLineBcd);

// The decoders take one whole frame, header included, and say whether it is
// the reply they read.
struct WatchReply {
  std::span<const std::uint8_t> abValue;  // into the frame given
  std::uint8_t bRequestChecksum = 0;
};
// n: the values the request asked for.
bool DecodeWatchReply(std::span<const std::uint8_t> frame, std::size_t n, WatchReply& out);
// False also when the checksum does not hold.
bool DecodeStatusReply(std::span<const std::uint8_t> frame, StatusRecord& out);
// awLineBcd gets the count's words (up to its size); false when the frame is
// no MechReply or is shorter than its count says.
bool DecodeMechReply(std::span<const std::uint8_t> frame, std::span<std::uint16_t> awLineBcd,
                     std::size_t& count);

}  // namespace protocol
