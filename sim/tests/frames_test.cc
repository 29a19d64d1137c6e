// The monitor's frames against the byte sequences the debugger sends and
// expects.
#include "sim/frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the bytes and returns the requests and drop reasons in order.
struct Fed {
  std::vector<Request> requests;
  std::vector<std::string> dropped;
};
Fed FeedAll(const Bytes& ab) {
  RequestParser parser;
  Fed fed;
  for (std::uint8_t b : ab) {
    ParseResult r = parser.Feed(b);
    if (r == ParseResult::kRequest) fed.requests.push_back(parser.Request());
    if (r == ParseResult::kDropped) fed.dropped.push_back(parser.Error());
  }
  return fed;
}

TEST(RequestParser, AcceptsTheDebuggersRequests) {
  struct Case {
    Bytes ab;
    std::string text;
  };
  // clang-format off
  const Case kCases[] = {
    {{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x07}, "BreakRequest set line 105"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x00, 0x06}, "BreakRequest clear line 105"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x34, 0x12, 0x00, 0x01, 0x47}, "BreakRequest set line 1234"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x02, 0x02}, "BreakRequest run"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF}, "BreakRequest clear all"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x02, 0x34, 0x12, 0x10, 0x00, 0x58}, "WatchRequest 2 addresses 1234 0010"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00, 0x00}, "WatchRequest 0 addresses"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0xFF, 0x04, 0x45}, "WriteRequest 0042 value FF mask 04"},
    {{0xFF, 0xF9, 0x00, 0xA5, 0x04, 0x01, 0x2F, 0x00, 0x30}, "MechRequest 1 address 002F"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    Fed fed = FeedAll(c.ab);
    ASSERT_EQ(fed.requests.size(), 1u) << c.text;
    EXPECT_EQ(DescribeRequest(fed.requests[0], nullptr), c.text);
    EXPECT_EQ(fed.requests[0].abBytes, c.ab) << c.text;
  }
}

TEST(RequestParser, FindsTheHeaderAfterJunkAndDropsBadFrames) {
  // A stray FF directly before the header, then a frame with a wrong
  // checksum, an unknown type, a break command the monitor does not know, a
  // set with a line that is not BCD, and last a good frame.
  Bytes ab = {0x00, 0xFF, 0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x02, 0x02,
              0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x05, 0x01, 0x00, 0x01, 0x08, 0xFF, 0xF9,
              0x00, 0xA5, 0x07, 0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x00, 0x00, 0x00, 0x05,
              0x05, 0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x0A, 0x00, 0x00, 0x01, 0x0B, 0xFF,
              0xF9, 0x00, 0xA5, 0x02, 0x42, 0x00, 0x00, 0x01, 0x43};
  Fed fed = FeedAll(ab);
  ASSERT_EQ(fed.requests.size(), 2u);
  EXPECT_EQ(DescribeRequest(fed.requests[0], nullptr), "BreakRequest run");
  EXPECT_EQ(DescribeRequest(fed.requests[1], nullptr), "WriteRequest 0042 value 00 mask 01");
  EXPECT_EQ(fed.dropped, (std::vector<std::string>{
                             "checksum 08, the bytes sum to 07", "unknown frame type 07",
                             "unknown break command 05", "line 00000A is not packed BCD"}));
}

TEST(Replies, HaveTheFormsTheDebuggerReads) {
  // Stop line 201, RLO 1, DR 10: the status record 01 02 00 40 0A 00, sum 4D.
  EXPECT_EQ(EncodeStatusReply(201, true, 10),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x01, 0x02, 0x00, 0x40, 0x0A, 0x00, 0x4D}));
  EXPECT_EQ(EncodeStatusReply(1234, false, 0x1234),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x34, 0x12, 0x00, 0x00, 0x34, 0x12, 0x8C}));
  // Watch values end with the request's checksum.
  EXPECT_EQ(EncodeWatchReply({0x5A, 0x01}, 0x58),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x5A, 0x01, 0x58}));
  EXPECT_EQ(EncodeWatchReply({}, 0x00), (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00}));
  // Mechanism lines: count, words low byte first, one final byte.
  EXPECT_EQ(EncodeMechReply({0x0141, 0x0000}),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x04, 0x02, 0x41, 0x01, 0x00, 0x00, 0x44}));
  EXPECT_EQ(DescribeReply(EncodeStatusReply(201, true, 10)),
            "StatusReply stop line 201 RLO 1 DR 10");
  EXPECT_EQ(DescribeReply(EncodeMechReply({0x0141, 0x0000})), "MechReply 2 lines 141 0");
}

TEST(Bcd, LinesAsPackedDigits) {
  std::uint8_t ab[3] = {0x34, 0x12, 0x00};
  std::uint32_t line = 7;
  EXPECT_TRUE(BcdToLine(ab, 3, line));
  EXPECT_EQ(line, 1234u);
  std::uint8_t big[3] = {0x56, 0x34, 0x12};
  EXPECT_TRUE(BcdToLine(big, 3, line));
  EXPECT_EQ(line, 123456u);
  std::uint8_t bad[3] = {0x3A, 0x12, 0x00};
  EXPECT_FALSE(BcdToLine(bad, 3, line));
  EXPECT_EQ(line, 123456u);
  EXPECT_EQ(LineToBcd16(201), 0x0201);
  EXPECT_EQ(LineToBcd16(9999), 0x9999);
  EXPECT_EQ(Bcd16ToLine(0x0141), 141u);
}

}  // namespace
}  // namespace sim
