/*
 * Checks the text helpers, largely with tables of input and expected result that print the input
 * when a row fails. The rows sit where the rules change: empty input, widths smaller than the
 * text, the 255-character limit of Text, the ends of the 32-bit range and character codes above
 * 127. SplitAt shortens its argument and TextToNumber writes through its second one, so their
 * tests check the argument as well as the result.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

std::string S(const Text& t) {
  return t.str();
}

TEST(UpCaseChar, AsciiLettersAndTheCountryTable) {
  const struct {
    int in, out;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'0', '0'}, {'{', '{'}, {129, 154}, {130, 69},
      {131, 65},  {132, 142}, {133, 65},  {134, 143}, {135, 128}, {136, 69},  {137, 69},
      {138, 69},  {139, 73},  {140, 73},  {141, 73},  {145, 146}, {147, 79},  {148, 153},
      {149, 79},  {150, 85},  {151, 85},  {152, 89},  {160, 65},  {161, 73},  {162, 79},
      {163, 85},  {164, 165}, {128, 128}, {142, 142}, {153, 153}, {165, 165}, {166, 166},
      {224, 224}, {255, 255},
  };
  // Where char is signed, code 154 comes back as -102, so the result goes through unsigned char
  // before it is compared with the int of the table.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(UpCaseChar(static_cast<char>(c.in))), c.out) << c.in;
}

// The table above gives the 25 codes that change; this loop covers the other 103 of 128 to 255, so
// an extra mapping shows up too.
TEST(UpCaseChar, EveryUnlistedHighCodeStaysItself) {
  const int changed[] = {129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141,
                         145, 147, 148, 149, 150, 151, 152, 160, 161, 162, 163, 164};
  for (int code = 128; code < 256; ++code) {
    bool listed = std::find(std::begin(changed), std::end(changed), code) != std::end(changed);
    if (!listed) {
      EXPECT_EQ(static_cast<unsigned char>(UpCaseChar(static_cast<char>(code))), code) << code;
    }
  }
}

// Lower-casing does not simply undo upper-casing: 144 becomes 130 here, while UpCaseChar turns 130
// into a plain E (69).
TEST(LowCaseChar, LettersAndTheAccentedCapitals) {
  const struct {
    int in, out;
  } cases[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['},
               {128, 135}, {142, 132}, {143, 134}, {144, 130}, {146, 145},
               {153, 148}, {154, 129}, {165, 164}, {129, 129}, {200, 200}};
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(LowCaseChar(static_cast<char>(c.in))), c.out) << c.in;
}

TEST(UpperCaseText, ConvertsEveryCharacter) {
  // The hex escape \x82 ends at t, which is no hex digit. Code 0x82 (130) becomes E and 0x84 (132)
  // becomes 0x8E (142).
  EXPECT_EQ(S(UpperCaseText("kelp\x82t\x84")), "KELPET\x8E");
}

TEST(StringOfChar, CopiesAndLimits) {
  EXPECT_EQ(S(StringOfChar('#', 3)), "###");
  EXPECT_EQ(S(StringOfChar('#', 0)), "");
  EXPECT_EQ(S(StringOfChar('#', -4)), "");
  EXPECT_EQ(StringOfChar('#', 300).size(), 255u);
}

TEST(Trimming, TheRulesOfEachTrim) {
  const struct {
    const char* in;
    const char* leading;
    const char* trailing;
    const char* both;
  } cases[] = {
      {"  ab  ", "ab  ", "  ab", "ab"},
      {"    ", " ", "", ""},  // leading trim never removes the last character
      {"", "", "", ""},
      {"ab\t\r\n ", "ab\t\r\n ", "ab", "ab"},  // trailing trim removes codes <= 32
      {"\tab", "\tab", "\tab", "\tab"},        // leading trim removes spaces only
      {" x", "x", " x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(TrimLeading(c.in)), c.leading) << '"' << c.in << '"';
    EXPECT_EQ(S(TrimTrailing(c.in)), c.trailing) << '"' << c.in << '"';
    // Four spaces tell the trims apart: the leading trim alone leaves one space, but trimming both
    // ends leaves nothing.
    EXPECT_EQ(S(TrimText(c.in)), c.both) << '"' << c.in << '"';
  }
}

TEST(IsBlank, EmptyOrSpacesOnly) {
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank(" a "));
  // A tab is not blank here, although TrimTrailing would remove it.
  EXPECT_FALSE(IsBlank("\t"));
}

TEST(Padding, PadsOrCutsToTheWidth) {
  const struct {
    const char* in;
    int width;
    const char* right;
    const char* left;
  } cases[] = {
      {"ab", 5, "ab   ", "   ab"}, {"abcdef", 3, "abc", "abc"},  // both keep the first W characters
      {"abc", 3, "abc", "abc"},    {"", 2, "  ", "  "},         {"abc", 0, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(PadRight(c.in, c.width)), c.right) << c.in << ' ' << c.width;
    EXPECT_EQ(S(PadLeft(c.in, c.width)), c.left) << c.in << ' ' << c.width;
  }
}

// Width 5 leaves 3 spare columns for "ab": 1 goes left and 2 go right. Text longer than the width
// keeps its first characters.
TEST(CentreText, OddSpareColumnGoesRight) {
  EXPECT_EQ(S(CentreText("ab", 5)), " ab  ");
  EXPECT_EQ(S(CentreText("ab", 6)), "  ab  ");
  EXPECT_EQ(S(CentreText("  ab  ", 7)), "  ab   ");  // trimmed first
  EXPECT_EQ(S(CentreText("abcdef", 4)), "abcd");
}

TEST(SplitAt, TakesThePartBeforeTheCharacter) {
  Text s("KEY=VALUE=X");
  // Each call works on what the one before left in s, so the order of these lines matters.
  EXPECT_EQ(S(SplitAt(s, '=')), "KEY");
  EXPECT_EQ(S(s), "VALUE=X");
  EXPECT_EQ(S(SplitAt(s, '=')), "VALUE");
  EXPECT_EQ(S(s), "X");
  EXPECT_EQ(S(SplitAt(s, '=')), "X");  // without the character: all of it, s emptied
  EXPECT_EQ(S(s), "");
  Text lead("=rest");
  EXPECT_EQ(S(SplitAt(lead, '=')), "");
  EXPECT_EQ(S(lead), "rest");
}

TEST(RemoveChars, DropsEveryCharacterOfTheSet) {
  EXPECT_EQ(S(RemoveChars("a-b_c-d", "-_")), "abcd");
  EXPECT_EQ(S(RemoveChars("abc", "")), "abc");
}

// The width is a minimum and counts only with zero fill: 7 in width 4 without it stays "7". Zeros
// go in front of the whole text, sign included, so -7 gives "00-7".
TEST(NumberText, WidthAndZeroFill) {
  const struct {
    int value, width;
    bool zero;
    const char* out;
  } cases[] = {
      {7, 4, true, "0007"},
      {7, 4, false, "7"},
      {12345, 4, true, "12345"},
      {-7, 4, true, "00-7"},
      {-7, 4, false, "-7"},
      {0, 1, true, "0"},
      {2147483647, 0, false, "2147483647"},
      {-2147483647 - 1, 3, true, "-2147483648"},
      {10000, 4, true, "10000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S(NumberText(c.value, c.width, c.zero)), c.out) << c.value << ' ' << c.width;
}

TEST(ZeroPad, PadsThenTurnsSpacesToZeros) {
  // The padding is on the right: "12" becomes "12" with two spaces, then "1200". A space inside
  // the text turns to zero as well.
  EXPECT_EQ(S(ZeroPad("12", 4)), "1200");
  EXPECT_EQ(S(ZeroPad("1 2", 4)), "1020");
}

TEST(HexText, LastDigitsOfTheEightDigitText) {
  EXPECT_EQ(S(HexText(0x3E0F1C71, 8)), "3E0F1C71");
  // A width below eight drops the high digits, so 0x3E0F1C71 in width 4 leaves 1C71.
  EXPECT_EQ(S(HexText(0x3E0F1C71, 4)), "1C71");
  EXPECT_EQ(S(HexText(0xab, 2)), "AB");
  EXPECT_EQ(S(HexText(2, 4)), "0002");
}

TEST(TextToNumber, ParsesOrReportsAFormatError) {
  const struct {
    const char* in;
    bool ok;
    int value;
  } cases[] = {
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"", false, 0},
      {"4x", false, 0},
      {"-", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", true, -2147483647 - 1},
      {"99999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // Starting from 12345 shows that a failed parse sets n to 0 and does not leave the old value.
    std::int32_t n = 12345;
    EXPECT_EQ(TextToNumber(c.in, n), c.ok) << c.in;
    EXPECT_EQ(n, c.value) << c.in;
  }
}

}  // namespace
}  // namespace kelp
