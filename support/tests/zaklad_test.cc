/*
 * Tests the zaklad helpers: number conversion in both directions, string functions, console
 * output, untyped files and the directory probe. Most conversion tests walk a table of inputs and
 * expected results. Output is caught by a Console object, and the file tests work with relative
 * names while a TempDir is alive. Two pieces of state outlive a single call, the default radix in
 * gZaklad and the stored I/O result, so tests that touch them must leave them as they found them.
 */
#include "support/zaklad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/dos_console.h"
#include "dos/dos_result.h"
#include "dos/tests/temp_dir.h"

namespace zaklad {
namespace {

using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// Captures the console for the life of the object.
class Console {
 public:
  const std::string& text() const { return text_; }

 private:
  // Must stay declared before sink_, which holds its address: members are built in this order and
  // destroyed in reverse, so the sink is gone before the string.
  std::string text_;
  dos::ScopedConsoleSink sink_{&text_};
};

// Tests compare the whole console text, so the message must appear exactly once with nothing
// beside it.
constexpr const char* kBadDigits = "*** ERROR Retezec obsahuje nespravne znaky\n";

// A last letter that names a radix is taken as the suffix even where it could be a hexadecimal
// digit: 10D is 10 and not 0x10D, and 1AD fails because A is no decimal digit. Without a suffix
// the text is hexadecimal here. A suffix alone, or no text, gives 0 without an error.
TEST(StrToVal, RadixSuffixesAndErrors) {
  struct Case {
    const char* text;
    std::int32_t value;
    bool error;
  } cases[] = {
      // clang-format off
      {"1F", 31, false},       {"10H", 16, false},   {"10D", 10, false},
      {"101B", 5, false},      {"17O", 15, false},   {"ffh", 255, false},
      {"12D", 12, false},      {"12d", 12, false},   {"11b", 3, false},
      {"7o", 7, false},        {"", 0, false},       {"H", 0, false},
      {"D", 0, false},         {"B", 0, false},      {"0", 0, false},
      {"FFFFFFFF", -1, false}, {"7FFFFFFF", 0x7FFFFFFF, false},
      {"100000000", 0, false},  // wraps in 32 bits
      {"4294967297D", 1, false},
      {"1G", 0, true},         {"2B", 0, true},      {"8O", 0, true},
      {"1AD", 0, true},        {"-1", 0, true},      {" 1", 0, true},
      {"1.0H", 0, true},
      // clang-format on
  };
  // A fresh Console for each case keeps one case's message out of the next comparison.
  for (const Case& c : cases) {
    Console con;
    EXPECT_EQ(StrToVal(c.text), c.value) << c.text;
    EXPECT_EQ(con.text(), c.error ? kBadDigits : "") << c.text;
  }
}

// Overflow depends on the value and not on the number of digits: 0FFFFFFFFH has nine digits and
// fits, while 100000010 does not, though its low 32 bits are a plausible 0x10.
TEST(StrToVal, TellsANumberBeyond32Bits) {
  struct Case {
    std::string text;
    bool overflow;
  } cases[] = {
      {"FFFFFFFF", false},
      {"0FFFFFFFFH", false},
      {"4294967295D", false},
      {"100000000", true},
      {"4294967296D", true},
      {"100000010", true},
      {"1" + std::string(32, '0') + "B", true},
  };
  for (const Case& c : cases) {
    bool overflow = false;
    StrToVal(c.text, nullptr, &overflow);
    EXPECT_EQ(overflow, c.overflow) << c.text;
  }
}

// The setting matters only for text without a suffix. With X, which names no radix, 99 gives 0 and
// no message, yet 99H is still read as hexadecimal.
TEST(StrToVal, DefaultRadixFollowsTheSetting) {
  Console con;
  gZaklad.cSetTransform = 'D';
  EXPECT_EQ(StrToVal("99"), 99);
  gZaklad.cSetTransform = 'X';
  EXPECT_EQ(StrToVal("99"), 0);
  EXPECT_EQ(StrToVal("99H"), 0x99);
  // The setting is global and the other tests count on hexadecimal. EXPECT, unlike ASSERT, carries
  // on after a failure, so this line is still reached.
  gZaklad.cSetTransform = 'H';
  EXPECT_EQ(con.text(), "");
}

// A number too long for the width becomes that many asterisks instead of being cut. Widths above 8
// still give eight digits, and width 0 gives an empty string.
TEST(ValToStr, HexadecimalWidths) {
  struct Case {
    std::int32_t value;
    std::uint8_t size;
    const char* text;
  } cases[] = {
      // clang-format off
      {0x1234, 4, "1234"},     {0x1234, 6, "001234"},   {0x12345, 4, "****"},
      {-1, 8, "FFFFFFFF"},     {-1, 7, "*******"},       {0x1234, 0, ""},
      {0xAB, 12, "000000AB"},  {0xF, 1, "F"},            {0x10, 1, "*"},
      {0xFFFFFFF, 7, "FFFFFFF"}, {0x10000000, 7, "*******"}, {0, 3, "000"},
      {static_cast<std::int32_t>(0x80000000u), 8, "80000000"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The width is a uint8_t, which a stream would print as a character without the cast.
    EXPECT_EQ(ValToStr(c.value, c.size), c.text) << c.value << "/" << int(c.size);
  }
}

// Widths are capped by radix at 11 characters for decimal, 32 for binary and 12 for octal, so
// binary 1 at width 40 has 32 digits. Only decimal shows a sign and pads with blanks. In octal, -1
// gives asterisks at width 11 and needs 12. An unknown radix gives an empty string.
TEST(ValToStrRadix, EveryRadixAndItsBoundaries) {
  struct Case {
    std::int32_t value;
    std::uint8_t size;
    char radix;
    std::string text;
  } cases[] = {
      // clang-format off
      // decimal: signed, right-aligned, asterisks when too long
      {-9, 2, 'D', "-9"},     {-10, 2, 'D', "**"},     {42, 5, 'D', "   42"},
      {42, 0, 'D', ""},       {0, 1, 'D', "0"},        {10, 1, 'D', "*"},
      {-2147483647 - 1, 11, 'D', "-2147483648"},
      {-2147483647 - 1, 20, 'D', "-2147483648"},
      {-2147483647 - 1, 10, 'D', "**********"},
      // binary
      {5, 4, 'B', "0101"},    {16, 4, 'B', "****"},     {15, 4, 'B', "1111"},
      {-1, 31, 'B', std::string(31, '*')},
      {0x7FFFFFFF, 31, 'B', std::string(31, '1')},
      {-1, 32, 'B', std::string(32, '1')},
      {1, 40, 'B', "00000000000000000000000000000001"},
      // octal
      {8, 2, 'O', "10"},      {64, 2, 'O', "**"},      {0, 0, 'O', ""},
      {07777777777, 10, 'O', "7777777777"},
      {010000000000, 10, 'O', "**********"},
      {0x7FFFFFFF, 11, 'O', "17777777777"},
      {-1, 11, 'O', "***********"},
      {-1, 12, 'O', "037777777777"},
      {8, 30, 'O', "000000000010"},
      // hexadecimal, and a radix that is none of the four
      {0xAB, 2, 'H', "AB"},   {0xAB, 2, 'X', ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValToStrRadix(c.value, c.size, c.radix), c.text)
        << c.value << "/" << int(c.size) << c.radix;
  }
}

TEST(ValToStrD, PlainDecimal) {
  EXPECT_EQ(ValToStrD(0), "0");
  EXPECT_EQ(ValToStrD(1234), "1234");
  EXPECT_EQ(ValToStrD(-5), "-5");
}

TEST(Strings, SubStrPadStrFindChrStrToChr) {
  // Positions count from 1, and a count of 0 means up to the end. A start beyond the end returns
  // the whole string, not an empty one.
  EXPECT_EQ(SubStr("ABCDEF", 3, 2), "CD");
  EXPECT_EQ(SubStr("ABCDEF", 3, 0), "CDEF");
  EXPECT_EQ(SubStr("ABCDEF", 5, 9), "EF");
  EXPECT_EQ(SubStr("ABCDEF", 6, 1), "F");
  EXPECT_EQ(SubStr("ABC", 5, 1), "ABC");
  EXPECT_EQ(SubStr("ABC", 4, 0), "ABC");
  EXPECT_EQ(SubStr("", 1, 1), "");
  // Results stop at 255 characters.
  EXPECT_EQ(SubStr(std::string(300, 'x'), 1, 0).size(), 255u);

  EXPECT_EQ(PadStr("AB", 4), "AB  ");
  EXPECT_EQ(PadStr("ABCDE", 3), "ABC");
  EXPECT_EQ(PadStr("ABC", 3), "ABC");
  EXPECT_EQ(PadStr("", 0), "");

  // Positions count from 1 and 0 means not found, which is also the answer when the search text is
  // not exactly one character.
  EXPECT_EQ(FindChr("A.B", "."), 2);
  EXPECT_EQ(FindChr("AB", "."), 0);
  EXPECT_EQ(FindChr("", "."), 0);
  EXPECT_EQ(FindChr("A.B", ".B"), 0);
  EXPECT_EQ(FindChr("A.B", ""), 0);
  EXPECT_EQ(FindChr("..", "."), 1);

  EXPECT_EQ(StrToChr("AB", 2), 'B');
  EXPECT_EQ(StrToChr("AB", 3), '\0');
  EXPECT_EQ(StrToChr("AB", 0), '\0');

  EXPECT_EQ(Upper("aZz09_\x81"), "AZZ09_\x81");
}

// Only the first character decides, and an empty string counts as false.
TEST(Strings, AlnumTests) {
  EXPECT_TRUE(IsNoAlnumChr(".A"));
  EXPECT_FALSE(IsNoAlnumChr("A."));
  EXPECT_FALSE(IsNoAlnumChr("9"));
  EXPECT_FALSE(IsNoAlnumChr(""));
  EXPECT_EQ(SkipNoAlnum("  .x1"), "x1");
  EXPECT_EQ(SkipNoAlnum("7"), "7");
  EXPECT_EQ(SkipNoAlnum("..."), "");
}

// Only the pair of carriage return and line feed becomes one line feed; a lone carriage return
// passes through.
TEST(Console, LineEndsBecomeTheConsoleLineEnd) {
  Console con;
  OutCon("a\r\nb");
  OutConNl("c");
  OutCon("d\re\n");
  EXPECT_EQ(con.text(), "a\nbc\nd\re\n");
}

// Opening for writing does not truncate: two bytes written over ABCDEF leave xyCDEF. A missing
// file is created, and names match host files regardless of case.
TEST(UntypedFile, OpenForWriteKeepsContentAndCreates) {
  TempDir tmp;
  WriteHostFile("old.bin", "ABCDEF");
  UntypedFile f;
  Assign(f, "OLD.BIN");
  ASSERT_EQ(OpenForWrite(f, 1), dos::kOk);
  // The count goes in as the number of bytes wanted and comes back as the number transferred.
  std::size_t n = 2;
  EXPECT_EQ(WriteFile(f, "xy", n), dos::kOk);
  EXPECT_EQ(n, 2u);
  EXPECT_NE(Handle(f), 0);
  EXPECT_EQ(CloseFile(f), dos::kOk);
  EXPECT_EQ(ReadHostFile("old.bin"), "xyCDEF");

  UntypedFile g;
  Assign(g, "NEW.BIN");
  ASSERT_EQ(OpenForWrite(g, 1), dos::kOk);
  // Opening again closes first and starts at position 0.
  n = 3;
  WriteFile(g, "123", n);
  ASSERT_EQ(OpenForWrite(g, 1), dos::kOk);
  n = 1;
  WriteFile(g, "9", n);
  CloseFile(g);
  EXPECT_EQ(ReadHostFile("NEW.BIN"), "923");
  EXPECT_EQ(TakeIoResult(), dos::kOk);
}

// The empty name stands for handle 1, and what is written there reaches the console sink.
TEST(UntypedFile, EmptyNameIsStandardOutput) {
  Console con;
  UntypedFile f;
  Assign(f, "");
  ASSERT_EQ(OpenForWrite(f, 1), dos::kOk);
  EXPECT_EQ(Handle(f), 1);
  std::size_t n = 3;
  EXPECT_EQ(WriteFile(f, "abc", n), dos::kOk);
  EXPECT_EQ(con.text(), "abc");
  CloseFile(f);
  EXPECT_FALSE(IsOpen(f));
}

// A failure is both returned and stored, and taking the stored result resets it to kOk.
TEST(UntypedFile, FailuresSetTheIoResult) {
  TempDir tmp;
  UntypedFile never;
  EXPECT_EQ(OpenForWrite(never, 1), dos::kFileNotAssigned);
  EXPECT_EQ(TakeIoResult(), dos::kFileNotAssigned);
  EXPECT_EQ(TakeIoResult(), dos::kOk);

  UntypedFile f;
  Assign(f, "NODIR\\X.BIN");
  EXPECT_EQ(OpenForWrite(f, 1), dos::kPathNotFound);
  EXPECT_EQ(TakeIoResult(), dos::kPathNotFound);

  Assign(f, "MISSING.BIN");
  EXPECT_EQ(Reset(f, 1), dos::kFileNotFound);
  char buf[4];
  std::size_t n = 4;
  EXPECT_EQ(ReadFile(f, buf, n), dos::kFileNotOpen);
  EXPECT_EQ(n, 0u);
  // The failed Reset was not taken, so this shows that the later failure replaces it.
  EXPECT_EQ(TakeIoResult(), dos::kFileNotOpen);

  WriteHostFile("in.bin", "12345");
  Assign(f, "IN.BIN");
  ASSERT_EQ(Reset(f, 1), dos::kOk);
  n = 4;
  EXPECT_EQ(ReadFile(f, buf, n), dos::kOk);
  EXPECT_EQ(std::string(buf, n), "1234");
  n = 4;
  // One byte of the five is left, so the count drops from 4 to 1.
  ReadFile(f, buf, n);
  EXPECT_EQ(n, 1u);
  CloseFile(f);
}

TEST(TestDir, WritableDirectoriesOnly) {
  TempDir tmp;
  std::filesystem::create_directory("Temp");
  EXPECT_TRUE(TestDir(""));
  EXPECT_TRUE(TestDir("\\"));
  EXPECT_TRUE(TestDir("TEMP\\"));
  EXPECT_TRUE(TestDir(".\\"));
  EXPECT_FALSE(TestDir("MISSING\\"));
  EXPECT_FALSE(std::filesystem::exists("Temp/$.$"));
  // The probe makes no fixed name: the user's own $.$ stays as it is.
  WriteHostFile("Temp/$.$", "mine");
  EXPECT_TRUE(TestDir("TEMP\\"));
  EXPECT_EQ(ReadHostFile("Temp/$.$"), "mine");
  // Counting the entries shows that the probe left nothing behind under some other name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("Temp"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace zaklad
