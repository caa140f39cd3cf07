/*
 * Checks the translation of curses keys and typed characters into PC key words, which hold a scan
 * code in the high byte and a character in the low byte. Separate functions handle curses key
 * codes, plain characters and Alt combinations, and each gives an empty result where no word
 * exists.
 */
#include "platform/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace kelp {
namespace {

struct CursesKeyCase {
  int key;
  std::uint16_t word;
};

TEST(TerminalKeysTest, FunctionKeysBecomePcKeyWords) {
  const CursesKeyCase cases[] = {
      {KEY_UP, 0x4800},    {KEY_DOWN, 0x5000},      {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
      {KEY_HOME, 0x4700},  {KEY_FIND, 0x4700},      {KEY_END, 0x4F00},   {KEY_SELECT, 0x4F00},
      {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},     {KEY_IC, 0x5200},    {KEY_DC, 0x5300},
      {KEY_F(1), 0x3B00},  {KEY_F(10), 0x4400},     {KEY_F(11), 0x8500}, {KEY_F(12), 0x8600},
      {KEY_F(13), 0x5400}, {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D},
  };
  for (const auto& c : cases) {
    const auto word = KeyWordOfCursesKey(c.key);
    ASSERT_TRUE(word.has_value()) << c.key;
    EXPECT_EQ(*word, c.word) << c.key;
  }
  EXPECT_FALSE(KeyWordOfCursesKey(KEY_MOUSE).has_value());
}

TEST(TerminalKeysTest, TypedCharactersBecomeKeyWords) {
  // Control characters carry the scan code of their letter, so 0x01 gives 0x1E01, the A key. Both
  // cases of x share scan code 0x2D, while digits and accented letters have a zero high byte and
  // their code page 437 value.
  const struct {
    char32_t c;
    std::uint16_t word;
  } cases[] = {
      {U'\b', 0x0E08},     {0x7F, 0x0E08},      {U'\r', 0x1C0D}, {U'\n', 0x1C0D},
      {0x1B, 0x011B},      {0x01, 0x1E01},      {0x12, 0x1312},  {0x1A, 0x2C1A},
      {U'x', 0x2D78},      {U'X', 0x2D58},      {U'5', 0x0035},  {U'\u00E9', 0x0082},
      {U'\u00C4', 0x008E}, {U'\u2592', 0x00B1},
  };
  for (const auto& c : cases) {
    const auto word = KeyWordOfChar(c.c);
    ASSERT_TRUE(word.has_value()) << static_cast<unsigned>(c.c);
    EXPECT_EQ(*word, c.word) << static_cast<unsigned>(c.c);
  }
  // Characters code page 437 lacks are ignored, and so are its control glyphs.
  EXPECT_FALSE(KeyWordOfChar(U'\u20AC').has_value());
  // This face is glyph 1 in code page 437, so accepting it would yield a control code.
  EXPECT_FALSE(KeyWordOfChar(U'\u263A').has_value());
  EXPECT_FALSE(KeyWordOfChar(0).has_value());
}

TEST(TerminalKeysTest, AltLettersAndDigitsGiveTheirScanCodes) {
  EXPECT_EQ(AltKeyWord(U'x'), 0x2D00);
  EXPECT_EQ(AltKeyWord(U'X'), 0x2D00);
  EXPECT_EQ(AltKeyWord(U'q'), 0x1000);
  // The digit row runs from 0x78 for 1 up to 0x81 for 0, which comes last as on the keyboard.
  EXPECT_EQ(AltKeyWord(U'1'), 0x7800);
  EXPECT_EQ(AltKeyWord(U'0'), 0x8100);
  EXPECT_FALSE(AltKeyWord(U'[').has_value());
}

}  // namespace
}  // namespace kelp
