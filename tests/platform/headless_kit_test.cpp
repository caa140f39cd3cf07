/*
 * Checks the kit that stands in for a real screen, keyboard and clock by keeping them all in
 * memory. Tests draw or script keys through the kit and then read back cells, cursor, bell count
 * and virtual time. Screen rows and columns count from 1, and direct writes leave the cursor alone
 * while console output moves it.
 */
#include "platform/headless_kit.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(HeadlessKitTest, DelaysCostVirtualTimeOnly) {
  HeadlessKit kit;
  kit.Delay(5000);
  kit.Delay(10);
  EXPECT_EQ(kit.Now(), 5010);
  EXPECT_EQ(kit.Delays(), std::vector<int>({5000, 10}));
}

TEST(HeadlessKitTest, WritesAreCutAtTheScreenEdgesAndKeepTheCursor) {
  HeadlessKit kit;
  kit.SetCursorPos(3, 4);
  // Columns 77 to 80 hold ABCD; E and F are dropped, not wrapped to row 2.
  kit.Write("ABCDEF", 1, 77, 0x1F);
  EXPECT_EQ(kit.RowText(1).substr(76), "ABCD");
  EXPECT_EQ(kit.CharOf(2, 1), ' ');
  kit.Write("XY", 26, 1, 0x1F);
  kit.Write("XY", 0, 1, 0x1F);
  // X falls in column 0 and is cut, so Y lands in column 1.
  kit.Write("XY", 5, 0, 0x4F);
  EXPECT_EQ(kit.CharOf(5, 1), 'Y');
  EXPECT_EQ(kit.AttrOf(5, 1), 0x4F);
  EXPECT_EQ(kit.CursorRowAbs(), 3);
  EXPECT_EQ(kit.CursorColAbs(), 4);
}

TEST(HeadlessKitTest, CellMovesRunOnAcrossRowsLikeScreenMemory) {
  HeadlessKit kit;
  kit.Write("AB", 1, 79, 0x1F);
  kit.Write("CD", 2, 1, 0x2F);
  Cell cells[4];
  // Four cells from column 79 cover columns 79 and 80 of row 1, then 1 and 2 of row 2: A, B, C, D.
  kit.ReadCells(1, 79, 4, cells);
  EXPECT_EQ(cells[0], (Cell{'A', 0x1F}));
  EXPECT_EQ(cells[3], (Cell{'D', 0x2F}));
  const Cell z[2] = {{'Z', 0x30}, {'Y', 0x31}};
  kit.WriteCells(25, 80, 2, z);  // the second cell is past the end of the screen
  EXPECT_EQ(kit.CellAt(25, 80), z[0]);
  EXPECT_EQ(kit.CellAt(26, 1), Cell{});
}

TEST(HeadlessKitTest, InvalidTextWindowsAreIgnored) {
  HeadlessKit kit;
  kit.SetTextWindow(10, 5, 20, 8);
  // In turn: left below 1, right past 80, right before left, bottom past 25, bottom above top.
  // Each must leave the earlier window in force.
  for (auto [l, t, r, b] :
       {std::array{0, 1, 10, 10}, {1, 1, 81, 10}, {5, 5, 4, 10}, {1, 20, 10, 26}, {1, 9, 10, 8}}) {
    kit.SetTextWindow(l, t, r, b);
    const TextWindowRect w = kit.TextWindow();
    EXPECT_EQ(w.left, 10);
    EXPECT_EQ(w.bottom, 8);
  }
}

TEST(HeadlessKitTest, ConsoleOutputRingsWrapsAndScrollsInsideTheTextWindow) {
  HeadlessKit kit;
  kit.Write("OUTSIDE", 4, 1, 0x07);
  kit.SetTextWindow(10, 5, 14, 6);
  kit.SetCurrentAttr(0x1E);
  // The first line end scrolls FG up to row 5 and XY goes on row 6; the second drops FG and moves
  // XY up, leaving row 6 for Q.
  kit.ConsoleWrite("\a\aABCDEFG\r\nXY\r\nQ");
  EXPECT_EQ(kit.Bells(), 2);
  // ABCDE filled row 5, FG wrapped to row 6; the line ends scrolled the window up.
  EXPECT_EQ(kit.RowText(5).substr(9, 5), "XY   ");
  EXPECT_EQ(kit.RowText(6).substr(9, 5), "Q    ");
  EXPECT_EQ(kit.AttrOf(5, 10), 0x1E);
  EXPECT_EQ(kit.RowText(4).substr(0, 7), "OUTSIDE");
  // These positions count from the window's corner: after Q the cursor stands in its second row
  // and column.
  EXPECT_EQ(kit.CursorRow(), 2);
  EXPECT_EQ(kit.CursorCol(), 2);
}

TEST(HeadlessKitTest, ScriptedKeysArePeekedAndTakenInOrder) {
  HeadlessKit kit;
  kit.PushText("ab");
  std::uint16_t w = 0;
  // The flag says whether the key is taken; false leaves it queued, so the next call returns 'a'
  // again.
  ASSERT_TRUE(kit.PollKey(&w, false));
  EXPECT_EQ(w, 'a');
  ASSERT_TRUE(kit.PollKey(&w, true));
  EXPECT_EQ(w, 'a');
  ASSERT_TRUE(kit.PollKey(&w, true));
  EXPECT_EQ(w, 'b');
  EXPECT_FALSE(kit.PollKey(&w, true));
}

TEST(HeadlessKitTest, WaitingForAKeyThatNeverComesEndsWithEscapeAndIsCounted) {
  HeadlessKit kit;
  std::uint16_t w = 0;
  int idles = 0;
  // With no key scripted this loop would spin forever, so after kStarveLimit idle calls the kit
  // supplies Escape, 0x011B.
  while (!kit.PollKey(&w, true)) {
    kit.Idle();
    ++idles;
  }
  EXPECT_EQ(w, 0x011B);
  EXPECT_EQ(idles, HeadlessKit::kStarveLimit);
  EXPECT_EQ(kit.StarvedReads(), 1);
}

TEST(HeadlessKitTest, TheEightByEightFontGivesFiftyRows) {
  HeadlessKit kit;
  kit.SetTextMode(kModeColour | kFont8x8);
  EXPECT_EQ(kit.Rows(), 50);
  EXPECT_TRUE(kit.Font8x8Active());
  kit.SetTextMode(kModeColour);
  EXPECT_EQ(kit.Rows(), 25);
  EXPECT_FALSE(kit.Font8x8Active());
}

}  // namespace
}  // namespace kelp
