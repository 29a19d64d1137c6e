#include "debugger/mechanisms.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::TempDir;
using dos::testing::WriteHostFile;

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
  WriteHostFile("T.LS1", listing);
  WriteHostFile("T.MP_",
                "0010 ???PRIPR_LINE \r\n0012 ???ZAVER_LINE \r\n00C8 M1 \r\n0100 M20 \r\n"
                "0200 XM2 \r\n");
  dos::TextReader in;
  ASSERT_EQ(in.Open("T.LS1"), 0);

  MechTable t;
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
  EXPECT_EQ(t.aEntry[4].wAddress, 0x103);

  ReadMechPage(in, "T.MP_", false, &t);
  EXPECT_EQ(t.bCount, 0);
}

TEST(MechanismPages, LineTexts) {
  EXPECT_EQ(MechLineText(0x0123, true), "123  ");
  EXPECT_EQ(MechLineText(0, true), "0    ");
  EXPECT_EQ(MechLineText(0x9999, true), "9999 ");
  EXPECT_EQ(MechLineText(0x0105, true), "105  ");
  EXPECT_EQ(MechLineText(0x0105, false), "?    ");
}

}  // namespace
}  // namespace pelikan
