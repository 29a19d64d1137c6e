// The shared golden frames (testdata/golden_frames.txt), read by the suites
// of protocol/, debugger/ and sim/. The file's name comes from the build
// (KORVET_GOLDEN_FRAMES).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace protocol::testing {

struct GoldenFrame {
  int iLine = 0;      // in the file, for messages
  std::string sText;  // the line as written
  std::string sKind;
  std::vector<std::string> asArg;
  std::vector<std::uint8_t> abByte;

  std::uint32_t Hex(std::size_t i) const { return std::stoul(asArg.at(i), nullptr, 16); }
  std::uint32_t Dec(std::size_t i) const { return std::stoul(asArg.at(i), nullptr, 10); }
  std::vector<std::uint16_t> HexWords() const {
    std::vector<std::uint16_t> aw;
    for (std::size_t i = 0; i < asArg.size(); ++i) aw.push_back(static_cast<std::uint16_t>(Hex(i)));
    return aw;
  }
  std::string Where() const { return "golden_frames.txt:" + std::to_string(iLine) + ": " + sText; }
};

// Every frame of the file; a malformed line or a missing file fails the test.
inline std::vector<GoldenFrame> ReadGoldenFrames() {
  std::vector<GoldenFrame> a;
  std::ifstream in(KORVET_GOLDEN_FRAMES);
  EXPECT_TRUE(in) << KORVET_GOLDEN_FRAMES;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    GoldenFrame f;
    f.iLine = n;
    f.sText = line;
    const std::size_t eq = line.find(" = ");
    if (eq == std::string::npos) {
      ADD_FAILURE() << f.Where() << ": no \" = \"";
      continue;
    }
    std::istringstream head(line.substr(0, eq)), bytes(line.substr(eq + 3));
    head >> f.sKind;
    for (std::string w; head >> w;) f.asArg.push_back(w);
    for (std::string w; bytes >> w;) {
      char* end = nullptr;
      const unsigned long b = std::strtoul(w.c_str(), &end, 16);
      if (w.size() != 2 || *end != '\0' || b > 0xFF) ADD_FAILURE() << f.Where() << ": byte " << w;
      f.abByte.push_back(static_cast<std::uint8_t>(b));
    }
    a.push_back(std::move(f));
  }
  EXPECT_GE(a.size(), 20u) << "the golden frames were not all read";
  return a;
}

}  // namespace protocol::testing
