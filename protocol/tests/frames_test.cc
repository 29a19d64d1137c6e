// The frames against the shared golden bytes, the BCD conversions, the
// decoders and the request parser.
#include "protocol/frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/parser.h"
#include "protocol/tests/golden_frames.h"

namespace protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::GoldenFrame;

// Copies only the used bytes, since end() follows wLength; the unused rest of the array would
// spoil comparisons with golden bytes.
Bytes Of(const Frame& f) {
  return Bytes(f.begin(), f.end());
}

// Runs one fresh parser over the whole input, so a frame may follow junk or a dropped frame.
// Requests and reasons are copied out at once because the parser reuses both members. Without a
// dropped vector, drops pass silently and show only as missing requests.
std::vector<Request> ParseAll(const Bytes& ab, std::vector<std::string>* dropped = nullptr) {
  RequestParser parser;
  std::vector<Request> a;
  for (std::uint8_t b : ab) {
    const ParseResult r = parser.Feed(b);
    if (r == ParseResult::kRequest) a.push_back(parser.Request());
    if (r == ParseResult::kDropped && dropped) dropped->push_back(parser.Error());
  }
  return a;
}

// The frame the line describes, built by the encoders; false for a kind
// that is no frame of its own.
bool Encode(const GoldenFrame& g, Bytes& out) {
  // Argument bases differ by kind: addresses, write bytes and watch values are hexadecimal, while
  // listing lines and the status fields are decimal.
  const std::string& k = g.sKind;
  if (k == "watch-request" || k == "mech-request") {
    const std::vector<std::uint16_t> aw = g.HexWords();
    out = Of(k == "watch-request" ? EncodeWatchRequest(aw) : EncodeMechRequest(aw));
  } else if (k == "write-request") {
    out = Of(EncodeWriteRequest(static_cast<std::uint16_t>(g.Hex(0)),
                                static_cast<std::uint8_t>(g.Hex(1)),
                                static_cast<std::uint8_t>(g.Hex(2))));
  } else if (k == "break-set" || k == "break-clear") {
    out = Of(EncodeBreakRequest(g.Dec(0), k == "break-set" ? kBreakSet : kBreakClear));
  } else if (k == "run") {
    out = Of(EncodeRunRequest());
  } else if (k == "clear-all") {
    out = Of(EncodeClearAllRequest());
  } else if (k == "watch-reply") {
    Bytes values;
    // Argument 0 is the checksum of the request being answered, so the values start at 1.
    for (std::size_t i = 1; i < g.asArg.size(); ++i)
      values.push_back(static_cast<std::uint8_t>(g.Hex(i)));
    out = Of(EncodeWatchReply(values, static_cast<std::uint8_t>(g.Hex(0))));
  } else if (k == "status-reply") {
    out = Of(EncodeStatusReply(
        StatusRecord::Make(g.Dec(0), g.Dec(1) != 0, static_cast<std::uint16_t>(g.Dec(2)))));
  } else if (k == "mech-reply") {
    out = Of(EncodeMechReply(g.HexWords()));
  } else {
    // The kinds "no-header" and "status-reply-bad" end up here: no encoder produces such bytes, so
    // the golden test skips the comparison and checks them in its own branches.
    return false;
  }
  return true;
}

// Checks each golden line in both directions: the encoders must reproduce its bytes, and the
// parser or the matching decoder must recover its arguments. A new kind in the golden file needs a
// branch here, and one in Encode if an encoder can build it; otherwise the last else fails the
// test.
TEST(ProtocolGolden, EncodersBuildThemAndDecodersReadThemBack) {
  for (const GoldenFrame& g : testing::ReadGoldenFrames()) {
    Bytes built;
    if (Encode(g, built)) {
      EXPECT_EQ(built, g.abByte) << g.Where();
    }
    const std::string& k = g.sKind;
    if (k.ends_with("-request") || k.starts_with("break-") || k == "run" || k == "clear-all") {
      const std::vector<Request> r = ParseAll(g.abByte);
      // Fatal, because r[0] is read next; it also ends the loop, so later golden lines go
      // unchecked after a failure.
      ASSERT_EQ(r.size(), 1u) << g.Where();
      EXPECT_EQ(r[0].abBytes, g.abByte) << g.Where();
      if (k.starts_with("break-")) {
        EXPECT_EQ(r[0].liLine, g.Dec(0)) << g.Where();
      }
      if (k.ends_with("-request") && k != "write-request") {
        EXPECT_EQ(r[0].awAddress, g.HexWords()) << g.Where();
      }
    } else if (k == "watch-reply") {
      WatchReply w;
      // The first argument is the request checksum, so one less than the argument count is the
      // number of values expected.
      ASSERT_TRUE(DecodeWatchReply(g.abByte, g.asArg.size() - 1, w)) << g.Where();
      EXPECT_EQ(w.bRequestChecksum, g.Hex(0)) << g.Where();
    } else if (k == "status-reply" || k == "status-reply-bad") {
      StatusRecord s;
      // One call covers both kinds: the good reply must decode and the bad one must be refused.
      EXPECT_EQ(DecodeStatusReply(g.abByte, s), k == "status-reply") << g.Where();
      if (k == "status-reply") {
        EXPECT_EQ(s.StopLine(), g.Dec(0)) << g.Where();
        EXPECT_EQ(s.Rlo(), g.Dec(1) != 0) << g.Where();
        EXPECT_EQ(s.Dr(), g.Dec(2)) << g.Where();
      }
    } else if (k == "mech-reply") {
      // Room for eight words. The vector below is built from aw to aw + n, and n is the frame's
      // count, so a golden mech-reply must not list more than eight lines.
      std::uint16_t aw[8] = {};
      std::size_t n = 0;
      ASSERT_TRUE(DecodeMechReply(g.abByte, aw, n)) << g.Where();
      EXPECT_EQ(std::vector<std::uint16_t>(aw, aw + n), g.HexWords()) << g.Where();
    } else if (k == "no-header") {
      // A stray FF before a whole status reply.
      ASSERT_FALSE(g.abByte.empty()) << g.Where();
      EXPECT_EQ(g.abByte[0], 0xFF) << g.Where();
      // With the stray FF taken off, the rest must be exactly the encoder's status reply, which
      // shows that the line differs from a good frame by that one byte.
      EXPECT_EQ(Bytes(g.abByte.begin() + 1, g.abByte.end()),
                Of(EncodeStatusReply(StatusRecord::Make(g.Dec(0), g.Dec(1) != 0,
                                                        static_cast<std::uint16_t>(g.Dec(2))))))
          << g.Where();
    } else {
      ADD_FAILURE() << g.Where() << ": unknown kind";
    }
  }
}

TEST(ProtocolBcd, LinesAsPackedDigits) {
  EXPECT_EQ(LineToBcd3(1234), (std::array<std::uint8_t, 3>{0x34, 0x12, 0x00}));
  EXPECT_EQ(LineToBcd3(7), (std::array<std::uint8_t, 3>{0x07, 0x00, 0x00}));
  // Seven digits do not fit three bytes: the leading 1 is lost and 234567 remains.
  EXPECT_EQ(LineToBcd3(1234567), (std::array<std::uint8_t, 3>{0x67, 0x45, 0x23}));
  std::uint8_t ab[3] = {0x56, 0x34, 0x12};
  // A starting value that differs from the expected result, so the check below proves that the
  // call wrote it.
  std::uint32_t line = 7;
  EXPECT_TRUE(Bcd3ToLine(ab, line));
  EXPECT_EQ(line, 123456u);
  // The low nibble of 3Ah is 10, so decoding fails, and line must keep 123456 from the call
  // before.
  std::uint8_t bad[3] = {0x3A, 0x12, 0x00};
  EXPECT_FALSE(Bcd3ToLine(bad, line));
  EXPECT_EQ(line, 123456u);
  EXPECT_EQ(LineToBcd16(201), 0x0201);
  EXPECT_EQ(LineToBcd16(9999), 0x9999);
  EXPECT_EQ(LineToBcd16(12345), 0x2345);
  EXPECT_EQ(Bcd16ToLine(0x0141), 141u);
  // Nibbles above 9 count as their value, as the screens have always shown.
  EXPECT_EQ(Bcd16ToLine(0x1A00), 2000u);
  // The largest result possible: 15 * 1000 + 15 * 100 + 15 * 10 + 15, well above 9999.
  EXPECT_EQ(Bcd16ToLine(0xFFFF), 16665u);
  EXPECT_EQ(Bcd16Text(0x0201), "201");
  EXPECT_EQ(Bcd16Text(0), "0");
  EXPECT_EQ(Bcd16Text(0x9999), "9999");
  EXPECT_EQ(Bcd16Text(0x0A05), "A05");
}

TEST(ProtocolStatus, KnowsItsStopLineRloAndDr) {
  const StatusRecord s = StatusRecord::Make(201, true, 10);
  EXPECT_EQ(s.ab, (std::array<std::uint8_t, 6>{0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}));
  EXPECT_EQ(s.StopLineBcd(), 0x0201);
  EXPECT_EQ(s.Checksum(), 0x4D);
  // Other flag bits are not the RLO.
  StatusRecord t{{0, 0, 0, 0xBF, 0, 0}};
  EXPECT_FALSE(t.Rlo());
}

TEST(ProtocolDecoders, RefuseWhatIsNotTheirReply) {
  const Frame status = EncodeStatusReply(StatusRecord::Make(5, false, 0));
  StatusRecord s;
  EXPECT_TRUE(DecodeStatusReply(status.bytes(), s));
  EXPECT_FALSE(DecodeStatusReply(status.bytes().first(status.size() - 1), s));
  WatchReply w;
  // Asking for 6 values makes the expected length 12, exactly that of a status reply, so only the
  // type byte can cause the refusal.
  EXPECT_FALSE(DecodeWatchReply(status.bytes(), 6, w));  // another type
  const std::uint16_t lines[] = {0x0141, 0x0000};
  const Frame mech = EncodeMechReply(lines);
  std::uint16_t aw[1] = {};
  std::size_t n = 0;
  EXPECT_TRUE(DecodeMechReply(mech.bytes(), aw, n));  // more words than room: the first kept
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(aw[0], 0x0141);
  // Two words need 11 bytes and only 9 are given, so the length check against the count refuses
  // the frame.
  EXPECT_FALSE(DecodeMechReply(mech.bytes().first(mech.size() - 2), aw, n));
  // Longer lists than a count byte holds are cut to 255.
  std::vector<std::uint16_t> many(300);
  EXPECT_EQ(EncodeWatchRequest(many).abByte[5], 255);
  // 255 words fill the frame to its last byte, so this also guards the size of the Builder's
  // buffer.
  EXPECT_EQ(EncodeWatchRequest(many).size(), kMaxFrame);
}

TEST(ProtocolParser, FindsTheHeaderAfterJunkAndDropsBadFrames) {
  // A stray FF directly before the header, then a frame with a wrong
  // checksum, an unknown type, a break command the monitor does not know, a
  // set with a line that is not BCD, and last a good frame.
  Bytes ab = {0x00, 0xFF, 0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x02, 0x02,
              0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x08, 0xFF, 0xF9,
              0x00, 0xA5, 0x07, 0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x05,
              0x05, 0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x0A, 0x00, 0x00, 0x01, 0x0B, 0xFF,
              0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0x00, 0x01, 0x43};
  // The first frame is a run request whose four bytes sum to 02. The second sums to 05 + 01 + 00 +
  // 01 = 07 but ends in 08. Type 07 is dropped at the type byte itself, so the next FF begins a
  // new header. The last two drops have correct checksums and fail only in Finish.
  std::vector<std::string> dropped;
  const std::vector<Request> r = ParseAll(ab, &dropped);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].bCommand, kBreakRun);
  EXPECT_EQ(r[1].bType, kWriteFrame);
  EXPECT_EQ(r[1].bMask, 0x01);
  // Reasons come in stream order. The line's bytes are printed highest first, so 0A 00 00 on the
  // wire reads 00000A.
  EXPECT_EQ(dropped, (std::vector<std::string>{"checksum 08, the bytes sum to 07",
                                               "unknown frame type 07", "unknown break command 05",
                                               "line 00000A is not packed BCD"}));
}

}  // namespace
}  // namespace protocol
