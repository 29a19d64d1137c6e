/*
 * Builds monitor frames as bytes and takes replies apart again, with no state kept between calls.
 * An encoder fills a local Builder, which writes the header and type first, then takes the
 * payload, and closes the frame with either a computed sum or a byte it is given. A decoder goes
 * through Starts, then insists on the exact length, and writes its outputs only once the last
 * check has passed. The BCD helpers convert line numbers for both directions.
 */
#include "protocol/frames.h"

#include <algorithm>

namespace protocol {

namespace {

// Put has no bounds check, so callers must stay within kMaxFrame. The longest list just fits: 4
// header bytes, type, count, 510 word bytes and the sum make 517.
class Builder {
 public:
  explicit Builder(std::uint8_t bType) {
    for (std::uint8_t b : kFrameHeader) Put(b);
    Put(bType);
  }
  // The comma matters: size() reads wLength, so the byte must be stored before the length grows.
  void Put(std::uint8_t b) { f_.abByte[f_.size()] = b, ++f_.wLength; }
  void PutWord(std::uint16_t w) {
    Put(static_cast<std::uint8_t>(w & 0xFF));
    Put(static_cast<std::uint8_t>(w >> 8));
  }
  // The low byte of the sum of everything after the type byte.
  Frame Checked() {
    // The sum is taken before Put appends it, so it never includes itself.
    Put(fChecksum(f_.bytes().subspan(kHeaderSize + 1)));
    return f_;
  }
  Frame Ended(std::uint8_t bFinal) {
    Put(bFinal);
    return f_;
  }

 private:
  Frame f_;
};

Frame List(std::uint8_t bType, std::span<const std::uint16_t> aw) {
  // Cut before the count is narrowed to a byte: 300 words would otherwise announce 44 and overrun
  // the frame.
  aw = aw.first(std::min(aw.size(), kMaxListCount));
  Builder f(bType);
  f.Put(static_cast<std::uint8_t>(aw.size()));
  for (std::uint16_t w : aw) f.PutWord(w);
  return f.Checked();
}

// Header and type, and the frame's length at least.
bool Starts(std::span<const std::uint8_t> frame, std::uint8_t bType, std::size_t minSize) {
  // The length test comes first because the other two read five bytes; minSize must therefore be
  // at least 5.
  return frame.size() >= minSize &&
         std::equal(kFrameHeader, kFrameHeader + kHeaderSize, frame.begin()) &&
         frame[kHeaderSize] == bType;
}

}  // namespace

std::array<std::uint8_t, 3> LineToBcd3(std::uint32_t liLine) {
  std::array<std::uint8_t, 3> ab{};
  for (std::uint8_t& b : ab) {
    // One byte takes two digits: 1234 gives 34h, then 12 gives 12h, then 0 gives 00h.
    b = static_cast<std::uint8_t>(liLine / 10 % 10 << 4 | liLine % 10);
    liLine /= 100;
  }
  return ab;
}

bool Bcd3ToLine(const std::uint8_t* ab, std::uint32_t& liLine) {
  std::uint32_t v = 0;
  // Runs from the last byte, which holds the highest digits: 56 34 12 builds 12, 1234, 123456.
  for (std::size_t i = 3; i-- > 0;) {
    const unsigned hi = ab[i] >> 4, lo = ab[i] & 0x0Fu;
    if (hi > 9 || lo > 9) return false;
    v = v * 100 + hi * 10 + lo;
  }
  liLine = v;
  return true;
}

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

std::string Bcd16Text(std::uint16_t w) {
  static constexpr char kDigit[] = "0123456789ABCDEF";
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned d = w >> shift & 0xFu;
    // Zeros are skipped only until a digit is written, and the last digit is written regardless:
    // 0A05h gives "A05", 0 gives "0".
    if (!s.empty() || d != 0 || shift == 0) s += kDigit[d];
  }
  return s;
}

std::uint8_t fChecksum(std::span<const std::uint8_t> ab) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : ab) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

StatusRecord StatusRecord::Make(std::uint32_t liStopLine, bool lRlo, std::uint16_t wDr) {
  const std::uint16_t wLine = LineToBcd16(liStopLine);
  return {{static_cast<std::uint8_t>(wLine), static_cast<std::uint8_t>(wLine >> 8), 0x00,
           lRlo ? kRloBit : std::uint8_t{0}, static_cast<std::uint8_t>(wDr),
           static_cast<std::uint8_t>(wDr >> 8)}};
}

Frame EncodeWatchRequest(std::span<const std::uint16_t> awAddress) {
  return List(kWatchFrame, awAddress);
}

Frame EncodeMechRequest(std::span<const std::uint16_t> awAddress) {
  return List(kMechFrame, awAddress);
}

Frame EncodeWriteRequest(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) {
  Builder f(kWriteFrame);
  f.PutWord(wAddress);
  f.Put(bValue);
  f.Put(bMask);
  return f.Checked();
}

Frame EncodeBreakRequest(std::uint32_t liLine, BreakCommand command) {
  Builder f(kStatusFrame);
  for (std::uint8_t b : LineToBcd3(liLine)) f.Put(b);
  f.Put(command);
  return f.Checked();
}

Frame EncodeRunRequest() {
  return EncodeBreakRequest(0, kBreakRun);
}

Frame EncodeClearAllRequest() {
  return EncodeBreakRequest(0, kBreakClearAll);
}

Frame EncodeWatchReply(std::span<const std::uint8_t> abValue, std::uint8_t bRequestChecksum) {
  Builder f(kWatchFrame);
  // No count goes into this frame, so the receiver must know how many values it asked for.
  for (std::uint8_t b : abValue.first(std::min(abValue.size(), kMaxListCount))) f.Put(b);
  return f.Ended(bRequestChecksum);
}

Frame EncodeStatusReply(const StatusRecord& s) {
  Builder f(kStatusFrame);
  for (std::uint8_t b : s.ab) f.Put(b);
  return f.Ended(s.Checksum());
}

Frame EncodeMechReply(std::span<const std::uint16_t> awLineBcd) {
  return List(kMechFrame, awLineBcd);
}

bool DecodeWatchReply(std::span<const std::uint8_t> frame, std::size_t n, WatchReply& out) {
  if (!Starts(frame, kWatchFrame, kHeaderSize + 2 + n) || frame.size() != kHeaderSize + 2 + n)
    return false;
  // A view, not a copy: the frame's bytes must outlive out. The request checksum is handed on
  // uncompared.
  out.abValue = frame.subspan(kHeaderSize + 1, n);
  out.bRequestChecksum = frame.back();
  return true;
}

bool DecodeStatusReply(std::span<const std::uint8_t> frame, StatusRecord& out) {
  constexpr std::size_t kSize = kHeaderSize + 2 + kStatusRecordSize;
  if (!Starts(frame, kStatusFrame, kSize) || frame.size() != kSize) return false;
  StatusRecord s;
  std::copy_n(frame.begin() + kHeaderSize + 1, kStatusRecordSize, s.ab.begin());
  if (s.Checksum() != frame.back()) return false;
  out = s;
  return true;
}

bool DecodeMechReply(std::span<const std::uint8_t> frame, std::span<std::uint16_t> awLineBcd,
                     std::size_t& count) {
  // Seven bytes is an empty list: header, type, count 0 and the final byte.
  if (!Starts(frame, kMechFrame, kHeaderSize + 3)) return false;
  const std::size_t c = frame[kHeaderSize + 1];
  if (frame.size() != kHeaderSize + 3 + 2 * c) return false;
  // The frame's own count, which may exceed awLineBcd.size(); callers must bound their reads by
  // both.
  count = c;
  for (std::size_t i = 0; i < c && i < awLineBcd.size(); ++i)
    awLineBcd[i] = static_cast<std::uint16_t>(frame[kHeaderSize + 2 + 2 * i] |
                                              frame[kHeaderSize + 3 + 2 * i] << 8);
  return true;
}

}  // namespace protocol
