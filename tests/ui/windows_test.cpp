/*
 * Opens, titles and closes windows on a patterned screen and compares cells, shadows, the text
 * window and the stack's entries with expected coordinates. Opening saves the covered area
 * including its shadow, draws the box and makes its interior the text window; closing puts the
 * area back and returns to the window below, so windows must close in reverse order. Most tests
 * rely on that round trip: a snapshot before opening must equal one after closing. The rest look
 * at the limits: screen edges, the smallest boxes, the full stack and failing memory.
 */
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "ui/attributes.h"
#include "ui/drawing.h"
#include "ui_fixture.h"

namespace kelp::testing {
namespace {

class WindowsTest : public UiTest {};

TEST_F(WindowsTest, FullScreenDialogHasInnerPanelInsideOuterPanelAndShiftedTitle) {
  FillPattern();
  const std::uint8_t a = 0x78;
  // The bevel needs two variants of the window attribute, with black and with bright foreground on
  // the same background. A raised panel is light at the top and left and black at the bottom and
  // right; a sunken one is the reverse.
  const std::uint8_t black = SetAttrColour(0, a, 0);   // 0x70
  const std::uint8_t light = SetAttrColour(15, a, 0);  // 0x7F
  // The request covers the whole screen, so the inner panel has to give way: one row at the top
  // and bottom and two columns at each side leave rows 2-24 and columns 3-78. The entry describes
  // this inner panel; the outer one appears there just by its height.
  OpenDialogWindow(1, 1, 25, 80, 25, a, 11, 20);
  ASSERT_EQ(Windows().count, 1);
  const ScreenWindow& w = Windows().entries[1];
  EXPECT_EQ(w.top, 2);
  EXPECT_EQ(w.left, 3);
  EXPECT_EQ(w.height, 23);
  EXPECT_EQ(w.width, 76);
  EXPECT_EQ(w.outer_height, 25);
  EXPECT_EQ(w.frame_style, 11);
  // Outer raised panel over the whole screen.
  EXPECT_EQ(Ch(1, 1), 0xDA);
  EXPECT_EQ(Ch(1, 80), 0xBF);
  EXPECT_EQ(Ch(25, 1), 0xC0);
  EXPECT_EQ(Ch(25, 80), 0xD9);
  // The loops stop short of the top right corner, which belongs to the right edge and is black,
  // while the bottom left corner belongs to the left edge and is light. The inner panel divides
  // its corners in the same way with the colours swapped.
  for (int c = 1; c <= 79; ++c) EXPECT_EQ(Attr(1, c), light) << c;
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Attr(r, 1), light) << r;
  EXPECT_EQ(Attr(1, 80), black);
  for (int c = 2; c <= 80; ++c) EXPECT_EQ(Attr(25, c), black) << c;
  // Inner sunken panel at rows 2-24, columns 3-78.
  EXPECT_EQ(Ch(2, 3), 0xDA);
  EXPECT_EQ(Ch(2, 78), 0xBF);
  EXPECT_EQ(Ch(24, 3), 0xC0);
  EXPECT_EQ(Ch(24, 78), 0xD9);
  EXPECT_EQ(Ch(12, 3), 0xB3);
  EXPECT_EQ(Ch(12, 78), 0xB3);
  for (int c = 3; c <= 77; ++c) EXPECT_EQ(Attr(2, c), black) << c;
  for (int c = 4; c <= 78; ++c) EXPECT_EQ(Attr(24, c), light) << c;
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(Attr(r, 78), light) << r;
  for (int r = 3; r <= 24; ++r) EXPECT_EQ(Attr(r, 3), black) << r;
  // Between the panels and inside: spaces in the window attribute; no shadow anywhere.
  EXPECT_EQ(Ch(12, 2), ' ');
  EXPECT_EQ(Attr(12, 2), a);
  EXPECT_EQ(Ch(12, 40), ' ');
  EXPECT_EQ(Attr(12, 40), a);
  for (const Cell& cell : Snapshot()) EXPECT_NE(cell.attr, kShadowAttr);
  // The text window lies within the inner frame, one cell in from it on all sides.
  const TextWindowRect tw = kit_.TextWindow();
  EXPECT_EQ(tw.left, 4);
  EXPECT_EQ(tw.top, 3);
  EXPECT_EQ(tw.right, 77);
  EXPECT_EQ(tw.bottom, 23);

  const std::string title = " KELP Disk Update Program ";
  WindowTitleShifted(4, 10, 1, 0x7E, title);
  // Shift 1 lifts the title from the inner border in row 2 to the outer one in row 1, but the
  // centring still uses the inner panel: 4 + (76 - 26 - 1) / 2 = 28.
  const int col = 3 + 1 + (76 - static_cast<int>(title.size()) - 1) / 2;
  EXPECT_EQ(TextAt(1, col, static_cast<int>(title.size())), title);
  EXPECT_EQ(Attr(1, col), 0x7E);
  EXPECT_EQ(Ch(1, col - 1), 0xC4);
}

// The first row holds the geometry asked for, the second the one expected in the entry after
// fitting.
struct DialogClampCase {
  int row, col, height, width, outer;
  int top, left, inner_height, inner_width, outer_height;
};

class DialogClampTest : public UiTest, public ::testing::WithParamInterface<DialogClampCase> {};

TEST_P(DialogClampTest, DialogIsFittedToTheScreen) {
  const DialogClampCase& c = GetParam();
  OpenDialogWindow(c.row, c.col, c.height, c.width, c.outer, 0x1F, 11, 21);
  const ScreenWindow& w = Windows().entries[1];
  EXPECT_EQ(w.top, c.top);
  EXPECT_EQ(w.left, c.left);
  EXPECT_EQ(w.height, c.inner_height);
  EXPECT_EQ(w.width, c.inner_width);
  EXPECT_EQ(w.outer_height, c.outer_height);
  // The outer panel's corners: one row above and two columns left of the inner panel.
  EXPECT_EQ(Ch(c.top - 1, c.left - 2), 0xDA);
  EXPECT_EQ(Ch(c.top - 1 + c.outer_height - 1, c.left - 2), 0xC0);
  EXPECT_EQ(Ch(c.top, c.left), 0xDA);
  EXPECT_EQ(Ch(c.top + c.inner_height - 1, c.left + c.inner_width - 1), 0xD9);
}

// In the third case the outer height 5 is first raised to 10 + 2 = 12. The outer panel starts in
// row 19, where 7 rows are left, so it becomes 7 and the inner panel 7 - 2 = 5.
INSTANTIATE_TEST_SUITE_P(
    Clamps, DialogClampTest,
    ::testing::Values(DialogClampCase{1, 1, 25, 80, 25, 2, 3, 23, 76, 25},
                      // outer height not above the height becomes height + 2
                      DialogClampCase{5, 10, 6, 30, 0, 5, 10, 6, 30, 8},
                      // too low on the screen: the outer panel shrinks, then the inner one
                      DialogClampCase{20, 10, 10, 30, 5, 20, 10, 5, 30, 7},
                      DialogClampCase{3, 20, 8, 40, 12, 3, 20, 8, 40, 12}));

// Opens a window of each kind over a patterned screen; every close gives
// back exactly the screen it covered.
struct OpenCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach the screen
  // through the installed kit.
  void (*open)();
};

// The last two arguments of OpenWindow are the shadow, 12 right, 13 left and 11 none, and the
// effect, 20 for exploding and imploding and 21 for plain.
const OpenCase kOpenCases[] = {
    {"FramedWithRightShadowExploding", [] { OpenWindow(5, 10, 8, 30, 0x1F, 0x1E, 3, 12, 20); }},
    {"FramedWithLeftShadowPlain", [] { OpenWindow(5, 2, 8, 30, 0x1F, 0x1E, 4, 13, 21); }},
    {"UnframedAtRightEdge", [] { OpenWindow(20, 60, 6, 21, 0x2F, 0x2F, 0, 12, 20); }},
    {"BevelSunken", [] { OpenBevelWindow(14, 9, 3, 65, 0x3F, 0x3F, 3, 13, 20, 8); }},
    {"Dialog", [] { OpenDialogWindow(1, 1, 25, 80, 25, 0x78, 11, 20); }},
    {"SmallDialog", [] { OpenDialogWindow(8, 20, 5, 30, 9, 0x4F, 12, 20); }},
    {"Nested",
     [] {
       // The windows overlap, so each save holds parts of the one below. Closed in any other
       // order, the older image would bring back cells of a window that is gone.
       OpenDialogWindow(1, 1, 25, 80, 25, 0x78, 11, 20);
       OpenWindow(5, 10, 8, 30, 0x1F, 0x1E, 3, 12, 20);
       OpenBevelWindow(7, 20, 3, 30, 0x3F, 0x3F, 3, 12, 20, 8);
     }},
};

class WindowRestoreTest : public UiTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(WindowRestoreTest, ClosingGivesBackTheCoveredScreen) {
  FillPattern();
  // Set to a position other than home, so that the check after closing shows it was saved with the
  // first window and not merely reset.
  kit_.SetCursorPos(7, 9);
  const auto before = Snapshot();
  GetParam().open();
  // Without this check a window that drew nothing would pass the comparison after closing.
  EXPECT_NE(Snapshot(), before);
  EXPECT_EQ(kit_.CursorShape(), kCursorUnderline);
  CloseAllWindows();
  EXPECT_EQ(Windows().count, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(kit_.CursorRowAbs(), 7);
  EXPECT_EQ(kit_.CursorColAbs(), 9);
  const TextWindowRect tw = kit_.TextWindow();
  EXPECT_EQ(tw.left, 1);
  EXPECT_EQ(tw.top, 1);
  EXPECT_EQ(tw.right, 80);
  EXPECT_EQ(tw.bottom, 25);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowRestoreTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsTest, TextWindowFollowsTheTopWindowInterior) {
  // With a frame the interior is one cell smaller on each side: columns 10-39 give 11-38, rows
  // 5-10 give 6-9. Frame 0 has no border, so the next window's text area is its whole box.
  OpenWindow(5, 10, 6, 30, 0x1F, 0x1E, 3, 11, 21);
  TextWindowRect tw = kit_.TextWindow();
  EXPECT_EQ(tw.left, 11);
  EXPECT_EQ(tw.top, 6);
  EXPECT_EQ(tw.right, 38);
  EXPECT_EQ(tw.bottom, 9);
  OpenWindow(12, 20, 4, 10, 0x1F, 0x1E, 0, 11, 21);
  tw = kit_.TextWindow();
  EXPECT_EQ(tw.left, 20);
  EXPECT_EQ(tw.right, 29);
  EXPECT_EQ(tw.top, 12);
  EXPECT_EQ(tw.bottom, 15);
  // Closing must hand the text window back to the window below and not to the full screen, or
  // further output would miss its box.
  CloseWindow();
  tw = kit_.TextWindow();
  EXPECT_EQ(tw.left, 11);
  EXPECT_EQ(tw.bottom, 9);
}

// A box needs two rows and two columns for its corners. At exactly two in one direction there is
// no interior, and below that nothing is drawn.
struct BoxCase {
  int height;
  int width;
  std::vector<std::string> rows;  // expected rows from (5, 10); empty: nothing drawn
};

class BoxSizeTest : public UiTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxSizeTest, SmallBoxesDrawOnlyTheirFrameAndTinyOnesNothing) {
  FillPattern();
  const auto before = Snapshot();
  const BoxCase& c = GetParam();
  DrawBox(5, 10, c.height, c.width, 0x1F, 0x1E, 3);
  if (c.rows.empty()) {
    EXPECT_EQ(Snapshot(), before);
    return;
  }
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    EXPECT_EQ(TextAt(5 + static_cast<int>(r), 10, c.width), c.rows[r]) << r;
  }
  // Index 4 * 80 + 9 + width is row 5, column 10 + width: the first cell to the right of the box,
  // which must keep its pattern.
  EXPECT_EQ(TextAt(5, 10 + c.width, 1),
            std::string(1, static_cast<char>(before[4 * 80 + 9 + c.width].ch)));
}

const std::string kTL = "\xDA", kTR = "\xBF", kBL = "\xC0", kBR = "\xD9", kH = "\xC4", kV = "\xB3";
INSTANTIATE_TEST_SUITE_P(
    Sizes, BoxSizeTest,
    ::testing::Values(BoxCase{2, 2, {kTL + kTR, kBL + kBR}},
                      BoxCase{2, 5, {kTL + kH + kH + kH + kTR, kBL + kH + kH + kH + kBR}},
                      BoxCase{4, 2, {kTL + kTR, kV + kV, kV + kV, kBL + kBR}},
                      BoxCase{3, 4, {kTL + kH + kH + kTR, kV + "  " + kV, kBL + kH + kH + kBR}},
                      BoxCase{1, 5, {}}, BoxCase{5, 1, {}}, BoxCase{0, 0, {}}));

// Shadow geometry at the screen edges: the cells whose attribute becomes 8.
struct ShadowCase {
  const char* name;
  int col;
  int width;
  int type;
  std::vector<std::pair<int, int>> side;    // first and last column of the side strip (rows 6-9)
  std::vector<std::pair<int, int>> bottom;  // first and last column on row 10
};

class ShadowTest : public UiTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowTest, ShadowCoversExactlyItsStripsAndKeepsTheCharacters) {
  // The pattern has no attribute 8, so a cell with the shadow attribute can have come from the
  // shadow alone.
  FillPattern();
  const auto before = Snapshot();
  const ShadowCase& c = GetParam();
  OpenWindow(5, c.col, 5, c.width, 0x1F, 0x1E, 3, c.type, 21);
  // A set, because the side and bottom strips are built separately and the comparison needs just
  // membership.
  std::set<std::pair<int, int>> expected;
  for (auto [first, last] : c.side) {
    for (int r = 6; r <= 9; ++r) {
      for (int col = first; col <= last; ++col) expected.insert({r, col});
    }
  }
  for (auto [first, last] : c.bottom) {
    for (int col = first; col <= last; ++col) expected.insert({10, col});
  }
  const auto after = Snapshot();
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = r >= 5 && r <= 9 && col >= c.col && col < c.col + c.width;
      if (inside) continue;
      const std::size_t i = (r - 1) * 80 + (col - 1);
      // The shadow changes attributes only; text below it must stay readable.
      EXPECT_EQ(after[i].ch, before[i].ch) << r << "," << col;
      const bool shadowed = expected.count({r, col}) > 0;
      EXPECT_EQ(after[i].attr, shadowed ? kShadowAttr : before[i].attr) << r << "," << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ShadowTest,
    ::testing::Values(ShadowCase{"RightTwoColumns", 10, 20, 12, {{30, 31}}, {{12, 31}}},
                      ShadowCase{
                          "RightEdgeAtColumn78OneColumn", 59, 20, 12, {{79, 79}}, {{61, 79}}},
                      ShadowCase{"RightEdgeAtLastColumnBottomOnly", 61, 20, 12, {}, {{63, 80}}},
                      ShadowCase{"LeftTwoColumns", 10, 20, 13, {{8, 9}}, {{8, 28}}},
                      ShadowCase{"LeftColumn3OneColumn", 3, 20, 13, {{2, 2}}, {{2, 21}}},
                      ShadowCase{"LeftColumn1BottomOnly", 1, 20, 13, {}, {{1, 19}}},
                      ShadowCase{"NoShadowType", 10, 20, 11, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The cell's attribute is compared as a whole: 8 over 0x18 shares the foreground but does not
// match, so 8 stays. On a match, 8 and 0x0C turn into 7, and 5 turns into 8.
struct ContrastCase {
  std::uint8_t shadow;
  std::uint8_t below;
  std::uint8_t drawn;
};

class ShadowContrastTest : public UiTest, public ::testing::WithParamInterface<ContrastCase> {};

TEST_P(ShadowContrastTest, ShadowMatchingTheCellTwoRowsBelowTakesTheOtherGrey) {
  FillPattern();
  const ContrastCase& c = GetParam();
  // Window rows 5-9 at column 10: the contrast cell is row 11, column 10.
  kit_.SetAttr(1, 11, 10, c.below);
  // The attribute is checked on the first cell of the side strip, column 30, and of the bottom
  // strip, column 12, since the choice applies to both.
  DrawShadow(5, 10, 5, 20, c.shadow, 12);
  EXPECT_EQ(Attr(6, 30), c.drawn);
  EXPECT_EQ(Attr(10, 12), c.drawn);
}

INSTANTIATE_TEST_SUITE_P(Rule, ShadowContrastTest,
                         ::testing::Values(ContrastCase{8, 8, 7}, ContrastCase{0x0C, 0x0C, 7},
                                           ContrastCase{5, 5, 8}, ContrastCase{8, 7, 8},
                                           ContrastCase{8, 0x18, 8}));

TEST_F(WindowsTest, SaveAreaHoldsTheShadowColumnsAndRowButNothingBeyond) {
  FillPattern();
  const auto before = Snapshot();
  // The save areas are rectangles: rows 5-10 with columns 10-31 for the right shadow and 38-59 for
  // the left one. Cell (10, 10) is not shadowed but lies inside, so it is restored as well.
  OpenWindow(5, 10, 5, 20, 0x1F, 0x1E, 3, 12, 21);
  OpenWindow(5, 40, 5, 20, 0x1F, 0x1E, 3, 13, 21);
  const Cell z{'Z', 0x4E};
  // Inside the save areas (shadow columns and row), then just outside them.
  for (auto [r, c] : {std::pair{6, 31}, {10, 31}, {10, 10}, {6, 38}, {10, 38}}) {
    kit_.WriteCells(r, c, 1, &z);
  }
  // These cells touch the save areas from outside. If they came back as pattern, a save would
  // reach too far and undo drawing that belongs to others.
  for (auto [r, c] : {std::pair{6, 32}, {11, 20}, {6, 37}}) kit_.WriteCells(r, c, 1, &z);
  CloseWindow();
  CloseWindow();
  const auto after = Snapshot();
  for (auto [r, c] : {std::pair{6, 31}, {10, 31}, {10, 10}, {6, 38}, {10, 38}}) {
    EXPECT_EQ(after[(r - 1) * 80 + c - 1], before[(r - 1) * 80 + c - 1]) << r << "," << c;
  }
  for (auto [r, c] : {std::pair{6, 32}, {11, 20}, {6, 37}}) {
    EXPECT_EQ(after[(r - 1) * 80 + c - 1], z) << r << "," << c;
  }
}

// Frame style 11 marks a dialog only in an entry made by OpenDialogWindow: a
// plain window of that style saves the area of its own shadow (its bottom
// row included) and nothing of a dialog's outer panel, and gives it back cell
// by cell.
struct PlainStyle11Case {
  const char* name;
  int shadow, effect;
  int save_left, save_right, save_bottom;  // the save area from row 5
};

class PlainStyle11Test : public UiTest, public ::testing::WithParamInterface<PlainStyle11Case> {};

TEST_P(PlainStyle11Test, SavesItsShadowRowAndRestoresExactly) {
  const PlainStyle11Case& c = GetParam();
  FillPattern();
  const auto before = Snapshot();
  OpenWindow(5, 10, 5, 20, 0x1F, 0x1E, 11, c.shadow, c.effect);
  // The newest window sits at index count, as the entries start at 1.
  const ScreenWindow& w = Windows().entries[Windows().count];
  EXPECT_EQ(w.frame_style, 11);
  EXPECT_FALSE(w.dialog);
  // The shadow's bottom row (row 10) is drawn in the shadow attribute.
  if (c.shadow != 11) {
    // A right shadow begins at 10 + 2 = 12 in the bottom row, a left one at the left end of the
    // save area.
    EXPECT_EQ(Attr(10, c.shadow == 12 ? 12 : c.save_left), 8);
  }
  // Cells around the save area, where a dialog's area would reach, are changed
  // while the window is open; they must stay as changed.
  const Cell z{'Z', 0x4E};
  std::vector<std::pair<int, int>> outside = {{4, 10}, {4, 20}, {c.save_bottom + 1, 15}};
  // Keeps the marked cell on the screen; a save area starting in column 1 has no left neighbour.
  if (c.save_left > 1) outside.push_back({7, c.save_left - 1});
  outside.push_back({7, c.save_right + 1});
  for (auto [r, col] : outside) kit_.WriteCells(r, col, 1, &z);
  CloseWindow();
  EXPECT_EQ(Windows().count, 0);
  const auto after = Snapshot();
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      const std::size_t i = static_cast<std::size_t>((r - 1) * 80 + col - 1);
      // The marked cells must keep their mark and all others must show the pattern, so a save that
      // is too large fails just like one that is too small.
      const bool changed =
          std::find(outside.begin(), outside.end(), std::pair{r, col}) != outside.end();
      EXPECT_EQ(after[i], changed ? z : before[i]) << "row " << r << ", column " << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shadows, PlainStyle11Test,
    ::testing::Values(PlainStyle11Case{"RightShadowPlain", 12, 21, 10, 31, 10},
                      PlainStyle11Case{"RightShadowImploding", 12, 20, 10, 31, 10},
                      PlainStyle11Case{"LeftShadowImploding", 13, 20, 8, 29, 10},
                      PlainStyle11Case{"NoShadow", 11, 21, 10, 29, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsTest, ThirtyWindowsOpenAndTheThirtyFirstOnlyPrints) {
  FillPattern();
  // These windows overlap, with rows starting again after 20. They have no shadow and no effect,
  // so they fill the stack without running off the screen.
  for (int i = 0; i < 29; ++i) OpenWindow(1 + i % 20, 1 + i, 4, 12, 0x1F, 0x1E, 3, 11, 21);
  const auto before_30th = Snapshot();
  OpenWindow(10, 40, 5, 30, 0x2F, 0x2E, 3, 11, 21);
  EXPECT_EQ(Windows().count, 30);
  const auto with_30 = Snapshot();
  // Drops what was logged so far, so that the two bells and the missing delays belong to the
  // refused window alone.
  kit_.ClearLogs();

  OpenWindow(2, 2, 10, 10, 0x4F, 0x4E, 3, 12, 20);
  EXPECT_EQ(Windows().count, 30);
  EXPECT_EQ(kit_.Bells(), 2);
  EXPECT_TRUE(kit_.Delays().empty());
  // The message goes to the start of the current text window: the 30th window begins at row 10,
  // column 40, so its interior starts at 11, 41. The 17 characters end at column 57.
  EXPECT_EQ(TextAt(11, 41, 17), "Too Many Windows!");
  const auto after = Snapshot();
  for (std::size_t i = 0; i < after.size(); ++i) {
    const int r = static_cast<int>(i) / 80 + 1, c = static_cast<int>(i) % 80 + 1;
    if (r == 11 && c >= 41 && c < 58) continue;
    EXPECT_EQ(after[i], with_30[i]) << r << "," << c;
  }

  // The refused window added no entry, so this closes the 30th. Its save also removes the message,
  // which was printed inside it.
  CloseWindow();
  EXPECT_EQ(Windows().count, 29);
  EXPECT_EQ(Snapshot(), before_30th);
}

// Place 4 is the top border and 5 the bottom. Align 7 is left, 8 right and 10 centred; shift 1
// moves one row up and 2 one row down. A frame keeps a side title further from the corner: left is
// column 12 with a frame and 10 without, right is 33 and 35.
struct TitleCase {
  int place, align, shift, frame;
  int row, col;
};

class TitleTest : public UiTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, TitleLandsOnTheBorderByPlaceAlignAndShift) {
  const TitleCase& c = GetParam();
  OpenWindow(5, 10, 6, 30, 0x1F, 0x1E, c.frame, 11, 21);
  WindowTitleShifted(c.place, c.align, c.shift, 0x4F, "ABCD");
  EXPECT_EQ(TextAt(c.row, c.col, 4), "ABCD");
  EXPECT_EQ(Attr(c.row, c.col), 0x4F);
  EXPECT_NE(TextAt(c.row, c.col - 1, 1), "A");
}

// Window rows 5-10, columns 10-39, title length 4.
INSTANTIATE_TEST_SUITE_P(
    Places, TitleTest,
    ::testing::Values(TitleCase{4, 10, 0, 3, 5, 10 + 1 + (30 - 4 - 1) / 2},
                      TitleCase{4, 7, 0, 3, 5, 12}, TitleCase{4, 8, 0, 3, 5, 10 + 30 - 4 - 2 - 1},
                      TitleCase{5, 10, 0, 3, 10, 23}, TitleCase{4, 10, 1, 3, 4, 23},
                      TitleCase{4, 10, 2, 3, 6, 23}, TitleCase{4, 7, 0, 0, 5, 10},
                      TitleCase{4, 8, 0, 0, 5, 10 + 30 - 4 - 1}));

TEST_F(WindowsTest, ExplodeAndImplodeStepEveryTenMillisecondsAndEndAsThePlainBox) {
  FillPattern();
  const auto before = Snapshot();
  OpenWindow(5, 10, 6, 30, 0x1F, 0x1E, 3, 12, 20);
  // Height 6, width 30: step 4 columns; four steps reach the full box.
  EXPECT_EQ(kit_.Delays(), std::vector<int>({10, 10, 10, 10}));
  EXPECT_EQ(kit_.Now(), 40);
  const auto exploded = Snapshot();
  // The plain close brings the pattern back, so that the box and shadow drawn directly next start
  // from the same background as the exploded window.
  CloseWindowPlain();
  EXPECT_EQ(Snapshot(), before);
  DrawBox(5, 10, 6, 30, 0x1F, 0x1E, 3);
  DrawShadow(5, 10, 6, 30, 8, 12);
  EXPECT_EQ(Snapshot(), exploded);

  // The direct drawing made no save and cannot be closed away, so the screen is filled again.
  FillPattern();
  OpenWindow(5, 10, 6, 30, 0x1F, 0x1E, 3, 12, 20);
  // Removes the delays of the opening, leaving those of the implosion to be checked.
  kit_.ClearLogs();
  std::vector<std::uint8_t> corner_during;
  // The cells are restored before the first shrinking box is drawn, so the old corner shows the
  // pattern at each step.
  kit_.SetDelayHook([&](int) { corner_during.push_back(Ch(5, 10)); });
  CloseWindow();
  // Both loops would pass on empty lists, so at least one step is required first.
  EXPECT_FALSE(kit_.Delays().empty());
  for (int d : kit_.Delays()) EXPECT_EQ(d, 10);
  // The shrinking box never covers the corner; the restored screen shows there.
  for (std::uint8_t ch : corner_during) EXPECT_EQ(ch, before[4 * 80 + 9].ch);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowsTest, WindowIsDrawnAndStaysWhenNoMemoryIsLeftForItsSave) {
  FillPattern();
  // Sixteen bytes cannot hold the 7 rows of 32 cells that box and shadow cover.
  SetHeapLimit(HeapInUse() + 16);
  OpenWindow(5, 10, 6, 30, 0x1F, 0x1E, 3, 12, 20);
  // The window still gets an entry, so the caller's matching close stays in step with the stack.
  EXPECT_EQ(Windows().count, 1);
  EXPECT_EQ(Ch(5, 10), 0xDA);
  EXPECT_EQ(TextAt(25, 1, 18), " Out Of Memory !! ");
  EXPECT_EQ(Attr(25, 1), kit_.CurrentAttr());
  const std::vector<int>& delays = kit_.Delays();
  EXPECT_NE(std::find(delays.begin(), delays.end(), 5000), delays.end());
  EXPECT_EQ(kit_.SoundLog().front(), 220);
  kit_.ClearLogs();
  CloseWindow();
  EXPECT_EQ(Windows().count, 0);
  EXPECT_TRUE(kit_.Delays().empty());  // no implode without a save
  // With nothing saved, closing drops the entry and leaves the drawing on the screen.
  EXPECT_EQ(Ch(5, 10), 0xDA);
}

TEST_F(WindowsTest, ClosingWithNoWindowOpenDoesNothing) {
  FillPattern();
  const auto before = Snapshot();
  // Surplus closes must neither fail nor take the count below 0.
  CloseWindow();
  CloseWindowPlain();
  CloseAllWindows();
  EXPECT_EQ(Windows().count, 0);
  EXPECT_EQ(Snapshot(), before);
}

class CgaWindowsTest : public UiTest {
 protected:
  // The display type has to be known to the kit before SetUp, so it is passed through the
  // constructor.
  CgaWindowsTest() : UiTest(25, kDisplayCga) {}
};

TEST_F(CgaWindowsTest, CgaDisplayStepsEveryTwentyMillisecondsWithSnowAvoidance) {
  EXPECT_TRUE(kit_.SnowAvoidance());
  OpenWindow(5, 10, 6, 30, 0x1F, 0x1E, 3, 12, 20);
  // The same box takes the same four steps as on the colour display; only the pause doubles, from
  // 10 to 20.
  EXPECT_EQ(kit_.Delays(), std::vector<int>({20, 20, 20, 20}));
}

}  // namespace
}  // namespace kelp::testing
