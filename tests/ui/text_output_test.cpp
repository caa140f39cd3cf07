/*
 * Checks the routines that put text on the screen: two kinds of inline colour marks, the animated
 * write, the centred message, the message box that waits for a key, and the button. Marks inside a
 * string change the colour of what follows and take no cell, so expected columns are counted on
 * the visible text. Timed and waiting routines are observed from inside through the kit's delay
 * and idle hooks, because the states in between are gone when the call returns.
 */
#include "ui/text_output.h"

#include <gtest/gtest.h>

#include "ui/attributes.h"
#include "ui/drawing.h"
#include "ui_fixture.h"

namespace kelp::testing {
namespace {

constexpr std::uint8_t kNormal = 0x1F;
constexpr std::uint8_t kHigh = 0x1E;

struct MarkedCase {
  const char* name;
  std::string text;
  std::string shown;  // the cells written from column 10
  std::string attrs;  // 'n' normal, 'h' highlight, per cell
};

class WriteMarkedTest : public UiTest, public ::testing::WithParamInterface<MarkedCase> {};

TEST_P(WriteMarkedTest, TildesSwitchColoursAndTakeNoCell) {
  FillPattern();
  const MarkedCase& c = GetParam();
  // The cell just behind the visible text is remembered. If a tilde took a cell, the text would
  // run on and overwrite it.
  const std::uint8_t after = Ch(3, 10 + static_cast<int>(c.shown.size()));
  WriteMarked(3, 10, kHigh, kNormal, c.text);
  EXPECT_EQ(TextAt(3, 10, static_cast<int>(c.shown.size())), c.shown);
  for (std::size_t i = 0; i < c.attrs.size(); ++i) {
    EXPECT_EQ(Attr(3, 10 + static_cast<int>(i)), c.attrs[i] == 'h' ? kHigh : kNormal) << i;
  }
  EXPECT_EQ(Ch(3, 10 + static_cast<int>(c.shown.size())), after);
}

// A tilde flips between the two colours, starting from normal. Two in a row flip there and back,
// so "ab~~cd" stays normal throughout; an odd count leaves the end highlighted.
INSTANTIATE_TEST_SUITE_P(
    Markup, WriteMarkedTest,
    ::testing::Values(MarkedCase{"NoTildeIsPlainNormal", "abcd", "abcd", "nnnn"},
                      MarkedCase{"LeadingTildeHighlightsAll", "~abcd", "abcd", "hhhh"},
                      MarkedCase{"PairHighlightsTheMiddle", "ab~cd~ef", "abcdef", "nnhhnn"},
                      MarkedCase{"OddCountLeavesTheRestHighlighted", "ab~cd~ef~gh", "abcdefgh",
                                 "nnhhnnhh"},
                      MarkedCase{"AdjacentTildesWriteNothing", "ab~~cd", "abcd", "nnnn"},
                      MarkedCase{"KelpPathLine", "KELP Path : ~C:\\KELP", "KELP Path : C:\\KELP",
                                 "nnnnnnnnnnnnhhhhhhh"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, WriteFlexSwitchesAndReturnsOnTheSameCode) {
  // The pieces are separate literals because a hex escape swallows every hex digit after it:
  // "\x01b" would be one character. The marks nest: 1 goes from 0x10 to 0x20, 2 on to 0x30, the
  // second 2 back to 0x20 and the second 1 back to 0x10.
  WriteFlex(2, 5, 0x10, 0x20, 0x30,
            "a\x01"
            "b\x02"
            "c\x02"
            "d\x01"
            "e");
  EXPECT_EQ(TextAt(2, 5, 5), "abcde");
  EXPECT_EQ(Attr(2, 5), 0x10);
  EXPECT_EQ(Attr(2, 6), 0x20);
  EXPECT_EQ(Attr(2, 7), 0x30);
  EXPECT_EQ(Attr(2, 8), 0x20);
  EXPECT_EQ(Attr(2, 9), 0x10);
}

TEST_F(UiTest, AnimateTextRevealsFromBothEndsOntoThePlainWriteCells) {
  FillRect(1, 1, 25, 80, 0x07, '.');
  std::vector<std::string> steps;
  // The hook sees the row as it stands at each wait. The nine cells from column 8 also take in two
  // cells on either side of the final text.
  kit_.SetDelayHook([&](int) { steps.push_back(TextAt(4, 8, 9)); });
  // A step of n characters starts at 10 + (5 - n) / 2, cut to a whole column: 12, 11, 11, 10, 10.
  // Every step covers the one before it, so nothing has to be erased in between.
  AnimateText(4, 10, 0x4F, 10, "ABCDE");
  EXPECT_EQ(steps, std::vector<std::string>({"....E....",     // E at 12
                                             "...AE....",     // AE at 11
                                             "...ADE...",     // ADE at 11
                                             "..ABDE...",     // ABDE at 10
                                             "..ABCDE.."}));  // ABCDE at 10
  EXPECT_EQ(kit_.Delays(), std::vector<int>(5, 10));
  EXPECT_EQ(Attr(4, 10), 0x4F);
}

TEST_F(UiTest, AnimateTextOfNothingWaitsOnce) {
  const auto before = Snapshot();
  AnimateText(4, 10, 0x4F, 7, "");
  EXPECT_EQ(kit_.Delays(), std::vector<int>({7}));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(UiTest, CentredMessageOfTwentyOneCharactersOpensAtColumn30AndBlinks) {
  const std::string text = ".. Finding KELP path ";
  ASSERT_EQ(text.size(), 21u);
  ShowCentredMessage(0x3F, 0x3F, 0x3E, text);
  ASSERT_EQ(Windows().count, 1);
  // Entries are numbered from 1. The width is the 21 characters plus a border and a blank on both
  // sides, 25, which puts the text at column 32 and the right border at 54.
  EXPECT_EQ(Windows().entries[1].top, 10);
  EXPECT_EQ(Windows().entries[1].left, 30);
  EXPECT_EQ(Windows().entries[1].width, 25);
  EXPECT_EQ(Ch(10, 30), 0xDA);
  EXPECT_EQ(Ch(12, 54), 0xD9);
  EXPECT_EQ(TextAt(11, 32, 21), text);
  EXPECT_EQ(Attr(11, 32), 0x3E | 0x80);
  EXPECT_EQ(Attr(13, 32), kShadowAttr);  // shadow right and below
  EXPECT_EQ(Attr(11, 55), kShadowAttr);
  // With blink mode off, the message must leave out bit 7, which then no longer means blinking.
  // The first window is closed so that the second opens on the same cells.
  kit_.SetBlinkMode(false);
  CloseWindowPlain();
  ShowCentredMessage(0x3F, 0x3F, 0x3E, text);
  EXPECT_EQ(Attr(11, 32), 0x3E);
}

// The box starts at the smaller of the asked column and 76 minus the text length, but not below 1:
// 20 characters asked at 70 give 56, and 76 characters give 0, raised to 1.
struct AwaitCase {
  const char* name;
  int col;
  std::string text;
  int box_col;
};

class AwaitKeyMessageTest : public UiTest, public ::testing::WithParamInterface<AwaitCase> {};

TEST_P(AwaitKeyMessageTest, BoxIsMovedLeftShownUntilAKeyAndTheScreenComesBack) {
  FillPattern();
  kit_.SetCursorShape(0x0607);
  kit_.SetCursorPos(3, 4);
  const auto before = Snapshot();
  const AwaitCase& c = GetParam();
  // The length rule counts tildes but the box is only as wide as the visible text: "~Press~ a key
  // now" is 17 long for the placing and 15 for the width.
  int visible = static_cast<int>(c.text.size());
  for (char ch : c.text) visible -= ch == '~';
  std::vector<Cell> raised;
  std::uint16_t shape_while_waiting = 0;
  // The hook runs while the box waits, takes its picture and then supplies the Enter that ends the
  // wait.
  kit_.SetIdleHook([&] {
    raised = Snapshot();
    shape_while_waiting = kit_.CursorShape();
    kit_.PushKey(0x1C0D);
  });
  std::vector<std::uint8_t> pressed_edge;
  // The pressed look lasts just for the 250 ms after the key, so it is caught at that delay.
  kit_.SetDelayHook([&](int) { pressed_edge.push_back(Attr(11, c.box_col + 1)); });

  const KeyCode key = AwaitKeyMessage(11, c.col, 0x4F, c.text);
  EXPECT_EQ(key, 13);
  ASSERT_FALSE(raised.empty());
  auto at = [&](int r, int col) { return raised[(r - 1) * 80 + col - 1]; };
  EXPECT_EQ(at(11, c.box_col).ch, 0xDA);
  EXPECT_EQ(at(11, c.box_col).attr, 0x4F);  // raised: bright top-left edges
  if (c.box_col + visible + 3 <= 80) {
    EXPECT_EQ(at(13, c.box_col + visible + 3).ch, 0xD9);
  }
  // A text starting with a tilde begins in the steady highlight colour; otherwise its first
  // character blinks.
  EXPECT_EQ(at(12, c.box_col + 2).attr, c.text[0] == '~' ? 0x4F : (0x4F | 0x80));
  EXPECT_EQ(shape_while_waiting, kCursorHidden);
  EXPECT_EQ(kit_.Delays(), std::vector<int>({250}));
  ASSERT_EQ(pressed_edge.size(), 1u);
  EXPECT_EQ(pressed_edge[0], 0x40);  // pressed: top edge black
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(kit_.CursorShape(), 0x0607);
  EXPECT_EQ(kit_.CursorRowAbs(), 3);
  EXPECT_EQ(Windows().count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Placement, AwaitKeyMessageTest,
    ::testing::Values(AwaitCase{"FitsWhereAsked", 10, "Disk full", 10},
                      AwaitCase{"MovedLeftTo76MinusLength", 70, "Archive not found !!", 56},
                      AwaitCase{"TildesCountInTheLengthRule", 70, "~Press~ a key now", 59},
                      AwaitCase{"LongTextStartsAtColumn1", 30, std::string(76, 'x'), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, AwaitKeyMessageWithoutMemoryStillWaitsAndLeavesItsBox) {
  FillPattern();
  // With 64 bytes left the screen below the box cannot be saved. The key is still read and
  // returned, and the box stays because there is nothing to put back.
  SetHeapLimit(HeapInUse() + 64);
  kit_.PushKey(0x011B);
  EXPECT_EQ(AwaitKeyMessage(11, 10, 0x4F, "Disk full"), 27);
  EXPECT_EQ(TextAt(25, 1, 18), " Out Of Memory !! ");
  EXPECT_EQ(Ch(11, 10), 0xDA);
  EXPECT_EQ(TextAt(12, 12, 9), "Disk full");
}

TEST_F(UiTest, AwaitKeyMessageReadsThroughTheKeyReader) {
  SetKeyReader([]() -> KeyCode { return 'z'; });
  EXPECT_EQ(AwaitKeyMessage(5, 5, 0x4F, "x"), 'z');
  // TearDown does not touch the reader, so the test puts it back; nullptr selects GetKey again.
  SetKeyReader(nullptr);
  EXPECT_EQ(KeyReader(), &GetKey);
}

TEST_F(UiTest, FlexButtonMarksItsLetterAndCastsAHalfBlockShadow) {
  FillRect(1, 1, 25, 80, 0xB8, ' ');
  // The literal is split around the marks because 'C' is a hex digit and would join the escape.
  // The marks take no cell, so the marked 'C' is at 30 + 8 = 38 and the text ends at 46.
  DrawFlexButton(18, 30, 0x7E, 0xB6, 0x7F,
                 "Any Key \x01"
                 "C\x01"
                 "ontinues");
  EXPECT_EQ(TextAt(18, 30, 17), "Any Key Continues");
  EXPECT_EQ(Attr(18, 30), 0x7E);
  EXPECT_EQ(Attr(18, 38), 0x7F);
  EXPECT_EQ(Attr(18, 39), 0x7E);
  // ShadowBase 0xB6: background 0xB (bit 7 as bit 3) on black.
  EXPECT_EQ(Ch(18, 47), 0xDF);
  EXPECT_EQ(Attr(18, 47), 0x0B);
  EXPECT_EQ(TextAt(19, 31, 17), std::string(17, '\xDC'));
  EXPECT_EQ(Attr(19, 31), 0x0B);
  EXPECT_EQ(Ch(19, 30), ' ');
  EXPECT_EQ(Ch(19, 48), ' ');
}

TEST_F(UiTest, BlinkBitFollowsTheBlinkMode) {
  // Callers add this bit to an attribute; 0 makes the same sum harmless when bit 7 is not blink.
  EXPECT_EQ(BlinkBit(), 0x80);
  kit_.SetBlinkMode(false);
  EXPECT_EQ(BlinkBit(), 0);
}

}  // namespace
}  // namespace kelp::testing
