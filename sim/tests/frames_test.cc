// The monitor's frames against the byte sequences the debugger sends and
// expects.
#include "sim/frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/tests/golden_frames.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the bytes and returns the requests and drop reasons in order.
struct Fed {
  std::vector<Request> requests;
  std::vector<std::string> dropped;
};
// Every call starts a new parser, so nothing is carried from one frame to the next. Each result is
// fetched before the next byte goes in. An incomplete frame adds to neither list, which the
// callers notice by the number of requests.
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
    // Must stop the test here, since the next lines index the first request.
    ASSERT_EQ(fed.requests.size(), 1u) << c.text;
    EXPECT_EQ(DescribeRequest(fed.requests[0], nullptr), c.text);
    // The request keeps the frame as received, header and checksum included.
    EXPECT_EQ(fed.requests[0].abBytes, c.ab) << c.text;
  }
}

TEST(Replies, HaveTheFormsTheDebuggerReads) {
  // Stop line 201, RLO 1, DR 10: the status record 01 02 00 40 0A 00, sum 4D.
  EXPECT_EQ(EncodeStatusReply(201, true, 10),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x01, 0x02, 0x00, 0x40, 0x0A, 0x00, 0x4D}));
  // Line and DR look alike here but are coded differently: the line is decimal 1234 in BCD, the DR
  // the binary value 1234h. With RLO 0 the flag byte is 00, and 34 + 12 + 34 + 12 gives 8C.
  EXPECT_EQ(EncodeStatusReply(1234, false, 0x1234),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x03, 0x34, 0x12, 0x00, 0x00, 0x34, 0x12, 0x8C}));
  // Watch values end with the request's checksum.
  EXPECT_EQ(EncodeWatchReply({0x5A, 0x01}, 0x58),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x5A, 0x01, 0x58}));
  // With no values the reply is just the header, the type and the checksum handed in.
  EXPECT_EQ(EncodeWatchReply({}, 0x00), (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x01, 0x00}));
  // Mechanism lines: count, words low byte first, one final byte.
  EXPECT_EQ(EncodeMechReply({0x0141, 0x0000}),
            (Bytes{0xFF, 0xF9, 0x00, 0xA5, 0x04, 0x02, 0x41, 0x01, 0x00, 0x00, 0x44}));
  // The text shows the DR in decimal, 0A as 10, and the line as its digits read.
  EXPECT_EQ(DescribeReply(EncodeStatusReply(201, true, 10)),
            "StatusReply stop line 201 RLO 1 DR 10");
  EXPECT_EQ(DescribeReply(EncodeMechReply({0x0141, 0x0000})), "MechReply 2 lines 141 0");
}

// The shared golden frames from the monitor's side: it reads every request
// there and builds every reply.
TEST(MonitorFrames, GoldenFramesAreReadAndBuilt) {
  int iUsed = 0;
  for (const protocol::testing::GoldenFrame& g : protocol::testing::ReadGoldenFrames()) {
    const std::string& k = g.sKind;
    if (k == "watch-reply") {
      Bytes values;
      // Argument 0 is the request's checksum; the values start at 1.
      for (std::size_t i = 1; i < g.asArg.size(); ++i)
        values.push_back(static_cast<std::uint8_t>(g.Hex(i)));
      EXPECT_EQ(EncodeWatchReply(values, static_cast<std::uint8_t>(g.Hex(0))), g.abByte)
          << g.Where();
    } else if (k == "status-reply" || k == "status-reply-bad") {
      Bytes built =
          EncodeStatusReply(g.Dec(0), g.Dec(1) != 0, static_cast<std::uint16_t>(g.Dec(2)));
      if (k == "status-reply-bad") {
        // The same record; only the final byte differs.
        ASSERT_EQ(built.size(), g.abByte.size()) << g.Where();
        // The golden frame has to be bad in its last byte. That byte is then copied over, so the
        // comparison below still checks all the others.
        EXPECT_NE(built.back(), g.abByte.back()) << g.Where();
        built.back() = g.abByte.back();
      }
      EXPECT_EQ(built, g.abByte) << g.Where();
    } else if (k == "mech-reply") {
      EXPECT_EQ(EncodeMechReply(g.HexWords()), g.abByte) << g.Where();
    } else if (k == "no-header") {
      // PELIKAN finds no header in it; the monitor only builds the reply
      // behind the stray FF.
      ASSERT_FALSE(g.abByte.empty()) << g.Where();
      EXPECT_EQ(g.abByte[0], 0xFF) << g.Where();
      EXPECT_EQ(EncodeStatusReply(g.Dec(0), g.Dec(1) != 0, static_cast<std::uint16_t>(g.Dec(2))),
                Bytes(g.abByte.begin() + 1, g.abByte.end()))
          << g.Where();
    } else {
      // All remaining kinds are requests. Each must yield exactly one request with its bytes
      // unchanged before the decoded content is compared.
      Fed fed = FeedAll(g.abByte);
      ASSERT_EQ(fed.requests.size(), 1u) << g.Where();
      const Request& r = fed.requests[0];
      EXPECT_EQ(r.abBytes, g.abByte) << g.Where();
      std::string want;
      // Both kinds carry a list of addresses and differ only in the type byte, so they share the
      // checks.
      if (k == "watch-request" || k == "mech-request") {
        EXPECT_EQ(r.bType, k == "watch-request" ? kWatchFrame : kMechFrame) << g.Where();
        EXPECT_EQ(r.awAddress, g.HexWords()) << g.Where();
      } else if (k == "write-request") {
        // The arguments are pasted in as text, so the golden file must write them just as
        // DescribeRequest prints them.
        EXPECT_EQ(DescribeRequest(r, nullptr),
                  "WriteRequest " + g.asArg[0] + " value " + g.asArg[1] + " mask " + g.asArg[2])
            << g.Where();
      } else if (k == "break-set" || k == "break-clear") {
        // Cutting the six characters of "break-" leaves "set" or "clear", the word the description
        // uses.
        EXPECT_EQ(DescribeRequest(r, nullptr),
                  "BreakRequest " + k.substr(6) + " line " + g.asArg[0])
            << g.Where();
      } else if (k == "run" || k == "clear-all") {
        EXPECT_EQ(DescribeRequest(r, nullptr),
                  k == "run" ? "BreakRequest run" : "BreakRequest clear all")
            << g.Where();
      } else {
        // A new kind in the golden file must fail here and not pass unchecked.
        ADD_FAILURE() << g.Where() << ": unknown kind";
      }
    }
    ++iUsed;
  }
  // Without a lower bound an empty or shortened golden file would pass, as the loop would have
  // little or nothing to compare.
  EXPECT_GE(iUsed, 20);
}

}  // namespace
}  // namespace sim
