/*
 * Tests the view of mechanism lines, from parsing a name up to the drawn screen. Names come from
 * the MECH_BEGIN lines of the listing, addresses from the map file, and the values shown from a
 * controller played by FakeLine. ReadMechPage builds one page at a time and ShowMechanisms asks
 * the controller for the words at that page's addresses. The view tests share the global state g,
 * which SetUp resets, and they queue replies and keys before calling ShowMechanisms, which returns
 * only once the view is closed.
 */
#include "debugger/mechanisms.h"

#include <gtest/gtest.h>

#include <string>

#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/tests/screen_golden.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// The name is what follows MECH_BEGIN up to a semicolon, with blanks and tabs removed, so "A B ;C"
// gives "AB". The keyword must be in upper case. A line with the keyword but no name still counts
// as found, with an empty name.
TEST(MechanismName, FromTheListingLine) {
  struct {
    const char* line;
    bool found;
    const char* name;
  } cases[] = {
      {" 165      \tMECH_BEGIN\tREVOLVER\t; RUNS OVER MANY CYCLES", true, "REVOLVER"},
      {" 138      \tMECH_BEGIN\tMAZANI", true, "MAZANI"},
      {"  12      MECH_BEGIN  A B ;C", true, "AB"},
      {"  13      MECH_BEGIN", true, ""},
      {"  14 D    \tMECH_END", false, ""},
      {"  15      \tmech_begin\tX", false, ""},
  };
  for (const auto& c : cases) {
    std::string name = "old";
    EXPECT_EQ(fMechanismName(c.line, &name), c.found) << c.line;
    // The name is compared only for a find; what it holds after a miss is left open.
    if (c.found) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

TEST(MechanismPages, FixedWordsThenFifteenMechanismsAPage) {
  TempDir dir;
  std::string listing = "   1 C    ; MECHANISMS\r\n";
  for (int i = 1; i <= 20; ++i)
    listing += "  " + std::to_string(10 + i) + "      \tMECH_BEGIN\tM" + std::to_string(i) + "\r\n";
  // Only M1 and M20 have map entries among the twenty mechanisms. The entry for XM2 is there to
  // show that a symbol has to match as a whole, not by its ending.
  WriteHostFile("T.LS1", listing);
  WriteHostFile("T.MP_",
                "0010 ???PRIPR_LINE \r\n0012 ???ZAVER_LINE \r\n00C8 M1 \r\n0100 M20 \r\n"
                "0200 XM2 \r\n");
  dos::TextReader in;
  ASSERT_EQ(in.Open("T.LS1"), 0);

  MechTable t;
  // The reader keeps its place between calls, so the calls must follow in page order. The flag
  // puts the two fixed words in front, which makes the first page 2 + 15 = 17 entries.
  ReadMechPage(in, "T.MP_", true, &t);
  ASSERT_EQ(t.bCount, 17);
  EXPECT_EQ(t.bMechanisms, 15);
  EXPECT_EQ(t.aEntry[0].sName, "???PRIPR_LINE");
  EXPECT_EQ(t.aEntry[0].wAddress, 0x10);  // a word of its own: no offset
  EXPECT_EQ(t.aEntry[1].wAddress, 0x12);
  EXPECT_EQ(t.aEntry[2].sName, "M1");
  EXPECT_EQ(t.aEntry[2].wAddress, 0xC8 + 3);
  EXPECT_TRUE(t.aEntry[2].lInMap);
  EXPECT_EQ(t.aEntry[3].sName, "M2");  // XM2 is another symbol
  EXPECT_FALSE(t.aEntry[3].lInMap);
  EXPECT_EQ(t.aEntry[3].wAddress, kMechNotInMap);
  EXPECT_EQ(t.aEntry[16].sName, "M15");

  ReadMechPage(in, "T.MP_", false, &t);
  ASSERT_EQ(t.bCount, 5);
  EXPECT_EQ(t.aEntry[0].sName, "M16");
  // M20 is the fifth entry after M16, and its address is 0x100 + 3 = 0x103.
  EXPECT_EQ(t.aEntry[4].wAddress, 0x103);

  // With the listing read to its end, a further call gives an empty table instead of repeating the
  // last page.
  ReadMechPage(in, "T.MP_", false, &t);
  EXPECT_EQ(t.bCount, 0);
}

// The word is written as hex digits without leading zeros and padded to five places, so a shorter
// value wipes out a longer one. Zero keeps one digit, and an unknown value becomes a question
// mark.
TEST(MechanismPages, LineTexts) {
  EXPECT_EQ(MechLineText(0x0123, true), "123  ");
  EXPECT_EQ(MechLineText(0, true), "0    ");
  EXPECT_EQ(MechLineText(0x9999, true), "9999 ");
  EXPECT_EQ(MechLineText(0x0105, true), "105  ");
  EXPECT_EQ(MechLineText(0x0105, false), "?    ");
}

// The line column of the view's first three entries (rows 6..8, columns
// 72..76) while it waits for a key.
std::string gLines;
// Runs as a key wait hook, while the view is still on the screen. It appends, so the caller has to
// clear gLines before each view.
void TakeLines() {
  for (int row = 6; row <= 8; ++row) {
    for (int col = 72; col <= 76; ++col)
      gLines += static_cast<char>(dos::ReadScreenCell(col, row).ch);
    gLines += '|';
  }
}

// The view over a scripted controller: what it asks for and what it shows.
class MechanismView : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    ScreenStart();
    // The tests write the map as T.MP_, so the view has to derive that name from the configured
    // T.MP2.
    g.cfg.asConfigSlot[kMapFileName] = "T.MP2";
    g.listing.sName = "T.LS1";
    ClearWorkArea();
  }
  // A MechReply with these words.
  static std::vector<std::uint8_t> Reply(const std::vector<std::uint16_t>& words) {
    // The sixth byte counts words, not bytes, and must fit in eight bits. Each word follows with
    // its low byte first, so 0x0141 is sent as 41 01.
    std::vector<std::uint8_t> r = {0xFF, 0xF9,       0x00,
                                   0xA5, kMechFrame, static_cast<std::uint8_t>(words.size())};
    for (std::uint16_t w : words) {
      r.push_back(static_cast<std::uint8_t>(w));
      r.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    r.push_back(0);
    return r;
  }

  TempDir dir;
  // The service refers to this line, so the line is declared first and is destroyed after it.
  testing::FakeLine controller;
  dos::ScopedSerialService service{controller};
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
};

TEST_F(MechanismView, PagesOfFifteenWithTheFixedWordsFirst) {
  std::string listing = "   1 C    ; MECHANISMS\r\n";
  auto name = [](int i) {
    return "MECHANISMUS_" + std::to_string(i) + (i == 5 ? "_DLOUHY" : "");  // 5: cut to 16
  };
  for (int i = 1; i <= 17; ++i)
    listing += "  " + std::to_string(10 + i) + "      \tMECH_BEGIN\t" + name(i) + "\t; C\r\n";
  WriteHostFile("T.LS1", listing);
  std::string map = "0010 ???PRIPR_LINE \r\n0012 ???ZAVER_LINE \r\n";
  for (int i = 1; i <= 17; ++i) {
    if (i == 4) continue;  // not in the map: asked at FFFFh, shown as "?"
    char offset[8];
    std::snprintf(offset, sizeof offset, "%04X ", 0x100 + 5 * i);
    map += offset + name(i) + " \r\n";
  }
  WriteHostFile("T.MP_", map);
  std::vector<std::uint16_t> first = {0x0078, 0x0080};
  // The digits of i are placed as hex digits, so mechanism 12 gets 0x0112 and shows as 112.
  // Mechanism 2 gets 0 to cover that value on the screen.
  for (int i = 1; i <= 15; ++i)
    first.push_back(i == 2 ? 0 : static_cast<std::uint16_t>(0x0100 + i / 10 * 16 + i % 10));
  // Both replies wait on the line from the start, one for each page. Nothing may be pending at the
  // end, so each page has to take exactly its own.
  controller.Feed(Reply(first));
  controller.Feed(Reply({0x9999, 0x1234}));

  // The first key turns to page 2 and the second closes the view.
  keys_.Add("  ");
  {
    testing::ShotRecorder recorder;
    ShowMechanisms(TheController(), g.cfg, g.listing.sName);
  }
  ASSERT_EQ(testing::Shots().size(), 2u);
  testing::ExpectScreen(testing::Shots()[0], "mechanisms_page1");
  testing::ExpectScreen(testing::Shots()[1], "mechanisms_page2");
  EXPECT_EQ(controller.Pending(), 0u);

  // Page 1 asks for 17 words: the two fixed ones as they are, mechanism 4 at
  // FFFFh, the others 3 bytes behind their symbols; page 2 for two.
  ASSERT_EQ(controller.sent.size(), 4u + 2 + 2 * 17 + 1 + 4 + 2 + 2 * 2 + 1);
  // The first request takes 4 + 2 + 34 + 1 = 41 bytes, with its count at index 5 and word k at 6 +
  // 2 * k. Mechanism 4 is word 5, hence index 16. The second request starts at 41, so its count is
  // at 46.
  EXPECT_EQ(controller.sent[5], 17);
  EXPECT_EQ(controller.sent[6] | controller.sent[7] << 8, 0x0010);
  EXPECT_EQ(controller.sent[10] | controller.sent[11] << 8, 0x0105 + 3);
  EXPECT_EQ(controller.sent[16] | controller.sent[17] << 8, 0xFFFF);
  EXPECT_EQ(controller.sent[46], 2);
  EXPECT_EQ(controller.sent[47] | controller.sent[48] << 8, 0x0100 + 5 * 16 + 3);

  // The screen under the view comes back.
  dos::TextScreen after = dos::ActiveScreen();
  // The copy in after holds what the view left behind; clearing the live screen then gives the
  // state from SetUp to compare with.
  ClearWorkArea();
  EXPECT_EQ(after.Text(1, 2, 80, 24), dos::ActiveScreen().Text(1, 2, 80, 24));
  EXPECT_EQ(after.Attributes(1, 2, 80, 24), dos::ActiveScreen().Attributes(1, 2, 80, 24));
}

TEST_F(MechanismView, LinesWithoutAReplyOfTheirOwnAreNotKnown) {
  WriteHostFile("T.LS1", "  11      MECH_BEGIN X\r\n");
  WriteHostFile("T.MP_", "0010 ???PRIPR_LINE \r\n0012 ???ZAVER_LINE \r\n0020 X \r\n");
  struct {
    const char* name;
    std::vector<std::uint8_t> line;
    const char* shown;  // rows 6..8 from column 72
  } cases[] = {
      {"reply", Reply({0x78, 0x80, 0x141}), "78   |80   |141  |"},
      {"count differs", Reply({0x78, 0x80}), "?    |?    |?    |"},
      {"silent line", {}, "?    |?    |?    |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh link and mirror for each case keep the reply of one case from counting in the next.
    g.link = MonitorLink();
    g.controller = ControllerMirror{};
    // These words would show as 11, 22 and 33 if the view fell back on old values. With two words
    // for three entries the whole reply is dropped, even the two that came.
    g.controller.awMechLine = {0x11, 0x22, 0x33};  // an older reply's words
    controller.Feed(c.line);
    keys_.Add(" ");
    gLines.clear();
    {
      dos::ScopedKeyWaitHook hook(TakeLines);
      ShowMechanisms(TheController(), g.cfg, g.listing.sName);
    }
    EXPECT_EQ(gLines, c.shown);
  }
}

TEST_F(MechanismView, MissingFilesCloseTheView) {
  struct {
    bool listing, map;
    const char* message;
  } cases[] = {
      {false, true, "Chyba pro otvirani souboru *.LS1"},
      {true, false, "Chyba pro otvirani souboru *.MP2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Both files are removed before each case; remove does not throw when a file is already gone.
    std::filesystem::remove("T.LS1");
    std::filesystem::remove("T.MP_");
    if (c.listing) WriteHostFile("T.LS1", "  11      MECH_BEGIN X\r\n");
    if (c.map) WriteHostFile("T.MP_", "0010 X \r\n");
    // One key answers the one message box, after which the view closes by itself.
    keys_.Add(" ");
    {
      testing::ShotRecorder recorder;
      ShowMechanisms(TheController(), g.cfg, g.listing.sName);
    }
    ASSERT_EQ(testing::Shots().size(), 1u);
    EXPECT_NE(testing::Shots()[0].find(c.message), std::string::npos) << testing::Shots()[0];
    // With either file missing, no request goes out on the line.
    EXPECT_TRUE(controller.sent.empty());
  }
  // Both missing: both are told, one box after the other.
  std::filesystem::remove("T.LS1");
  std::filesystem::remove("T.MP_");
  // Each of the two boxes takes a key of its own, so a missing listing does not keep the map from
  // being tried.
  keys_.Add("  ");
  {
    testing::ShotRecorder recorder;
    ShowMechanisms(TheController(), g.cfg, g.listing.sName);
  }
  ASSERT_EQ(testing::Shots().size(), 2u);
  EXPECT_NE(testing::Shots()[0].find("Chyba pro otvirani souboru *.LS1"), std::string::npos);
  EXPECT_NE(testing::Shots()[1].find("Chyba pro otvirani souboru *.MP2"), std::string::npos);
  EXPECT_TRUE(controller.sent.empty());
}

}  // namespace
}  // namespace pelikan
