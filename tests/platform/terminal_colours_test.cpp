/*
 * Checks how a PC text attribute is turned into what a terminal can show with 256, 8 or no
 * colours. LookOf splits the attribute byte into colours and flags, and ColourPairOf numbers the
 * resulting colours as a pair.
 */
#include "platform/terminal_colours.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(TerminalColoursTest, BiosAndAnsiOrdersSwapBlueRedAndCyanBrown) {
  // The two orders swap bits 0 and 2 and keep the bright bit: 1 becomes 4, 3 becomes 6, 9 becomes
  // 12.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int bios = 0; bios < 16; ++bios) EXPECT_EQ(AnsiColour(bios), expected[bios]) << bios;
}

TEST(TerminalColoursTest, ManyColoursShowBrightColoursAndBrightBackgroundsWhenBlinkIsOff) {
  TerminalLook look = LookOf(0x1E, 256, true);
  EXPECT_EQ(look.fore, 11);
  EXPECT_EQ(look.back, 4);
  EXPECT_FALSE(look.bold);
  look = LookOf(0x78, 256, true);
  EXPECT_EQ(look.fore, 8);
  EXPECT_EQ(look.back, 7);
  look = LookOf(0x9C, 256, true);
  EXPECT_TRUE(look.blink);
  // Bit 7 means blink here, leaving background 1, which maps to 4; with blink off it joins the
  // background, making 9, which maps to 12.
  EXPECT_EQ(look.back, 4);
  look = LookOf(0x9C, 256, false);
  EXPECT_FALSE(look.blink);
  EXPECT_EQ(look.back, 12);
  EXPECT_EQ(ColourPairOf(LookOf(0x1E, 256, true), 256), 1 + 11 * 16 + 4);
}

TEST(TerminalColoursTest, EightColoursShowBrightForegroundsAsBold) {
  // Foreground 14 maps to 11, which eight colours show as 3 plus bold.
  TerminalLook look = LookOf(0x1E, 8, true);
  EXPECT_EQ(look.fore, 3);
  EXPECT_EQ(look.back, 4);
  EXPECT_TRUE(look.bold);
  look = LookOf(0x78, 8, true);
  EXPECT_EQ(look.fore, 0);
  EXPECT_TRUE(look.bold);
  EXPECT_EQ(look.back, 7);
  // Pair 0 is the fixed default pair in curses, so light grey on black takes it.
  EXPECT_EQ(ColourPairOf(LookOf(0x07, 8, true), 8), 0);
  EXPECT_EQ(ColourPairOf(LookOf(0x00, 8, true), 8), 56);
  for (int attr = 0; attr < 256; ++attr) {
    const int pair = ColourPairOf(LookOf(static_cast<std::uint8_t>(attr), 8, true), 8);
    EXPECT_GE(pair, 0);
    EXPECT_LT(pair, 64);
  }
}

TEST(TerminalColoursTest, WithoutColoursLightBackgroundsShowReversed) {
  EXPECT_TRUE(LookOf(0x70, 0, true).reverse);
  EXPECT_FALSE(LookOf(0x07, 0, true).reverse);
  EXPECT_TRUE(LookOf(0x0F, 0, true).bold);
  EXPECT_TRUE(LookOf(0x01, 0, true).underline);
}

}  // namespace
}  // namespace kelp
