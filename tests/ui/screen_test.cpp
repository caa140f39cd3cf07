/*
 * Checks the building blocks under the windows: attribute arithmetic, filled areas, frames, saving
 * and restoring the screen, and cursor shapes. The attribute tests need no screen; the others draw
 * on the headless kit and read its cells back. The save tests follow one pattern: take a snapshot,
 * save, spoil the state, restore, compare.
 */
#include <gtest/gtest.h>

#include "ui/attributes.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/screen_save.h"
#include "ui_fixture.h"

namespace kelp::testing {
namespace {

// A which of 0 replaces the foreground, 1 the background, and 2 leaves the attribute alone. The
// blink bit survives: background 3 put into 0x9E gives 0x80 + 0x30 + 0x0E = 0xBE.
struct ColourCase {
  int colour;
  std::uint8_t attr;
  int which;
  std::uint8_t result;
};

class SetAttrColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SetAttrColourTest, ReplacesOneColourKeepingBlink) {
  const ColourCase& c = GetParam();
  EXPECT_EQ(SetAttrColour(c.colour, c.attr, c.which), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetAttrColourTest,
    ::testing::Values(ColourCase{15, 0x78, 0, 0x7F}, ColourCase{0, 0x78, 0, 0x70},
                      ColourCase{0, 0xF8, 0, 0xF0}, ColourCase{1, 0x0E, 1, 0x1E},
                      ColourCase{3, 0x9E, 1, 0xBE},
                      // black on black comes back as light grey
                      ColourCase{0, 0x07, 0, 0x07}, ColourCase{0, 0x70, 1, 0x07},
                      ColourCase{4, 0x1E, 2, 0x1E}));

TEST(MakeAttrTest, CombinesColoursAndClearsBlink) {
  EXPECT_EQ(MakeAttr(14, 1), 0x1E);
  EXPECT_EQ(MakeAttr(8, 7), 0x78);
  EXPECT_EQ(MakeAttr(15, 12), 0x4F);  // background 12 loses its bit 3 (the blink bit)
  EXPECT_EQ(MakeAttr(0xB6 / 16, 0), 0x0B);
}

class ScreenTest : public UiTest {};

TEST_F(ScreenTest, FillRectCutsAtTheRightEdgeAndPutsTheCursorHome) {
  FillPattern();
  kit_.SetCursorPos(10, 10);
  // Columns 75 to 90 are cut to 75 to 80, six cells. Without the cut the surplus of row 4 would
  // run on into the start of row 5.
  FillRect(3, 75, 4, 90, 0x1F, 0xB1);
  EXPECT_EQ(TextAt(3, 75, 6), std::string(6, '\xB1'));
  EXPECT_EQ(Attr(4, 80), 0x1F);
  EXPECT_NE(Ch(5, 1), 0xB1);  // nothing spilled into the next row
  EXPECT_EQ(kit_.CursorRowAbs(), 1);
  EXPECT_EQ(kit_.CursorColAbs(), 1);
  const std::uint8_t before = Ch(7, 5);
  FillAttrRect(7, 5, 7, 6, 0x4E);
  EXPECT_EQ(Attr(7, 5), 0x4E);
  EXPECT_EQ(Ch(7, 5), before);
  EXPECT_EQ(AttrAt(7, 6), 0x4E);
}

TEST_F(ScreenTest, FrameSetSevenUsesItsOwnOddLineCharacters) {
  DrawBox(3, 3, 3, 4, 0x07, 0x07, 7);
  EXPECT_EQ(TextAt(3, 3, 4), "\xC9\xCC\xCC\xBB");
  EXPECT_EQ(TextAt(4, 3, 4), "\xB7  \xBA");
  EXPECT_EQ(TextAt(5, 3, 4), "\xC8\xCD\xCD\xBC");
  EXPECT_EQ(FrameSets()[0], FrameSets()[7]);
}

TEST_F(ScreenTest, SaveAndRestoreScreenBringBackCellsCursorShapeAndAttribute) {
  FillPattern();
  kit_.SetCursorPos(5, 6);
  kit_.SetCursorShape(0x0607);
  kit_.SetCurrentAttr(0x1F);
  const auto before = Snapshot();
  ScreenImage image;
  SaveScreen(image);
  ASSERT_FALSE(image.buffer.empty());
  // Attribute, cells, cursor position and shape are all changed here, so that a part left out of
  // the save would show.
  kit_.SetCurrentAttr(0x4E);
  kit_.ClearWindow();
  kit_.SetCursorPos(20, 20);
  CursorOff();
  RestoreScreen(image);
  EXPECT_TRUE(image.buffer.empty());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(kit_.CursorRowAbs(), 5);
  EXPECT_EQ(kit_.CursorColAbs(), 6);
  EXPECT_EQ(kit_.CursorShape(), 0x0607);
  EXPECT_EQ(kit_.CurrentAttr(), 0x1F);
}

TEST_F(ScreenTest, SaveScreenWithoutMemoryGivesTheNoticeAndRestoreDoesNothing) {
  FillPattern();
  // A screen of 2000 cells cannot fit into 100 bytes, so the save fails; TearDown lifts the limit
  // again.
  SetHeapLimit(HeapInUse() + 100);
  ScreenImage image;
  SaveScreen(image);
  EXPECT_TRUE(image.buffer.empty());
  EXPECT_EQ(TextAt(25, 1, 18), " Out Of Memory !! ");
  EXPECT_EQ(kit_.SoundLog(), std::vector<int>({220, 0}));
  // Taken after the failed save, because the notice itself has overwritten part of row 25.
  const auto after_notice = Snapshot();
  RestoreScreen(image);
  EXPECT_EQ(Snapshot(), after_notice);
}

TEST_F(ScreenTest, ScreenRowRoundTripsItsEightyCells) {
  FillPattern();
  const auto before = Snapshot();
  ScreenRowBuffer row;
  SaveScreenRow(12, row);
  FillRect(12, 1, 12, 80, 0x07, ' ');
  RestoreScreenRow(12, row);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ScreenTest, CursorShapesOnAColourScreen) {
  CursorOn();
  EXPECT_EQ(kit_.CursorShape(), 0x0607);
  std::uint16_t saved = 0;
  // Saving a shape also hides the cursor, so a save needs its matching restore.
  SaveCursorShape(saved);
  EXPECT_EQ(saved, 0x0607);
  EXPECT_EQ(kit_.CursorShape(), kCursorHidden);
  RestoreCursorShape(saved);
  EXPECT_EQ(kit_.CursorShape(), 0x0607);
  kit_.SetTextMode(kModeColour | kFont8x8);
  CursorOn();
  EXPECT_EQ(kit_.CursorShape(), 0x0507);
  EXPECT_EQ(ScreenRows(), 50);
  EXPECT_EQ(DisplayClass(), kDisplayVgaColour);
}

class MonoScreenTest : public UiTest {
 protected:
  // The display class is fixed when the kit is built, before SetUp starts the windows and the
  // keyboard.
  MonoScreenTest() : UiTest(25, kDisplayVgaMono) {}
};

TEST_F(MonoScreenTest, CursorShapesInMonochromeMode) {
  EXPECT_EQ(DisplayClass(), kDisplayVgaMono);
  CursorOn();
  EXPECT_EQ(kit_.CursorShape(), 0x0B0C);
  kit_.SetCursorShape(0x0607);
  std::uint16_t saved = 0;
  SaveCursorShape(saved);
  // In monochrome the colour shape 0x0607 is stored as 0x0C0D, so the saved value is not always
  // the shape that was set.
  EXPECT_EQ(saved, 0x0C0D);
  EXPECT_EQ(kit_.CursorShape(), kCursorHidden);
}

}  // namespace
}  // namespace kelp::testing
