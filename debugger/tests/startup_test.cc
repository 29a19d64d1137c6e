// Golden start-ups: each case of testdata/startup is a working directory
// (PELIKAN.KNF, listing, map, source), a script of keys and what the
// controller sends (line.hex). PELIKAN runs in
// it on the headless screen; every screen it waits on for a key is recorded
// (text, attributes and cursor), and the film, the exit code and the working files
// it wrote are compared with expected/.
#include "debugger/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/link.h"
#include "debugger/menu.h"
#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/tests/screen_golden.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"
#include "dos/tests/golden_files.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

namespace fs = std::filesystem;
using dos::testing::FirstDifferentLine;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

const fs::path kCases = fs::path("tests") / "testdata" / "startup";

// Key names of a script: Enter, Esc, Space, Up, Down, Left, Right, PgUp,
// PgDn, Home, End, Ins, Del, F1..F10, or a single character.
std::string KeyCodes(const std::string& script) {
  static const std::map<std::string, std::string> kNames = {
      {"Enter", "\r"},
      {"Esc", "\x1b"},
      {"Space", " "},
      {"Up", dos::ExtendedKey(dos::kScanUp)},
      {"Down", dos::ExtendedKey(dos::kScanDown)},
      {"Left", dos::ExtendedKey(dos::kScanLeft)},
      {"Right", dos::ExtendedKey(dos::kScanRight)},
      {"PgUp", dos::ExtendedKey(dos::kScanPgUp)},
      {"PgDn", dos::ExtendedKey(dos::kScanPgDn)},
      {"Home", dos::ExtendedKey(dos::kScanHome)},
      {"End", dos::ExtendedKey(dos::kScanEnd)},
      {"Ins", dos::ExtendedKey(dos::kScanIns)},
      {"Del", dos::ExtendedKey(dos::kScanDel)},
  };
  std::istringstream in(script);
  std::string word, codes;
  while (in >> word) {
    if (auto it = kNames.find(word); it != kNames.end()) {
      codes += it->second;
    } else if (word.size() >= 2 && word[0] == 'F' &&
               std::isdigit(static_cast<unsigned char>(word[1]))) {
      codes +=
          dos::ExtendedKey(static_cast<std::uint8_t>(dos::kScanF1 + std::stoi(word.substr(1)) - 1));
    } else {
      codes += word;
    }
  }
  return codes;
}

// Bytes as the .hex descriptions write them, 16 a line.
std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    text += buf;
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
  }
  return text;
}

class StartupGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(StartupGolden, Run) {
  const fs::path caseDir = fs::absolute(kCases / GetParam());
  std::map<std::string, std::string> inputs = dos::testing::CaseInputs(caseDir);
  std::map<std::string, std::string> expected = dos::testing::ReadTree(caseDir / "expected");
  const std::string keys = inputs["keys"];
  const std::string line = inputs["line.hex"];
  inputs.erase("keys");
  inputs.erase("line.hex");
  const std::string wantSent = dos::testing::TakeExpectation(&expected, "sent.hex");
  const std::string wantFilm = dos::testing::TakeExpectation(&expected, "screens");
  const std::string wantExit = dos::testing::TakeExpectation(&expected, "exit");

  TempDir dir;
  for (const auto& [name, bytes] : inputs) WriteHostFile(name, bytes);
  ResetState();
  dos::ScopedHeadlessScreen screen;
  dos::ScopedVirtualClock clock;
  testing::FakeLine controller;
  dos::ScopedSerialService service(controller);
  std::string error;
  const std::string reply = dos::testing::BytesFromHex(line, &error);
  ASSERT_EQ(error, "");
  controller.Feed(std::vector<std::uint8_t>(reply.begin(), reply.end()));
  dos::ScopedKeyScript script(KeyCodes(keys));
  testing::ShotRecorder recorder;
  const int rc = pRunPelikan();
  EXPECT_EQ(script.Left(), 0u) << "keys left unread";
  std::string film;
  int n = 0;
  for (const std::string& shot : testing::Shots())
    film += "== screen " + std::to_string(++n) + ", waiting for a key\n" + shot;
  film += "== end\n" + testing::ScreenDump();

  EXPECT_EQ(std::to_string(rc) + "\n", wantExit);
  EXPECT_EQ(HexText(controller.sent), wantSent) << "bytes sent to the controller";
  EXPECT_EQ(controller.Pending(), 0u) << "bytes of the controller left unread";
  EXPECT_EQ(FirstDifferentLine(wantFilm, film), "") << "screens";
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(name));
    EXPECT_EQ(FirstDifferentLine(bytes, ReadHostFile(name)), "");
  }
  if (std::getenv("KORVET_WRITE_FILM")) WriteHostFile("/tmp/film_" + GetParam() + ".txt", film);
}

// A symbol the reduced map lacks is told in an error box and gives -1.
TEST(LookupAddress, FoundOrToldInABox) {
  TempDir dir;
  ResetState();
  dos::ScopedHeadlessScreen screen;
  g.cfg.asConfigSlot[kMapFileName] = "RAV_EVO.MP2";
  WriteHostFile("RAV_EVO.MP_", "0042 MOTOR_ON \r\n");
  EXPECT_EQ(LookupAddress(g.cfg, "MOTOR_ON"), 0x42);
  {
    dos::ScopedKeyScript script(" ");
    testing::ShotRecorder recorder;
    EXPECT_EQ(LookupAddress(g.cfg, "MOTOR"), -1);
  }
  ASSERT_EQ(testing::Shots().size(), 1u);
  EXPECT_NE(testing::Shots()[0].find("║ Nenalezena promenna: MOTOR ║"), std::string::npos)
      << testing::Shots()[0];
}

// The built program: a map without the symbol table header ends the run
// with exit code 1, the system's message and the name of the map read.
TEST(StartupProgram, MapWithoutHeaderEndsWithExitCodeOne) {
  const char* build = std::getenv("KORVET_BUILD_DIR");
  if (build == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  TempDir dir;
  WriteHostFile("PELIKAN.KNF", "$PELIKAN.KNF\r\n01:RAV_EVO.\r\n02:rav_evo.mp2\r\n");
  WriteHostFile("RAV_EVO.MP2", "\fMODULE = RAV_EVO\r\n\r\n0040H   0042H  SYM  MOTOR_ON\r\n");
  const std::string cmd = "KORVET_SCREEN=headless '" + std::string(build) +
                          "/debugger/pelikan' </dev/null >out.txt 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadHostFile("out.txt"),
            "V mape RAV_EVO.MP2 nenalezen retezec BASE OFFSET TYPE SYMBOL\nrav_evo.mp2\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupGolden, ::testing::ValuesIn(dos::testing::CaseNames(kCases)),
                         dos::testing::CaseTestName);

}  // namespace
}  // namespace pelikan
