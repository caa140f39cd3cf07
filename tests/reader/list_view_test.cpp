/*
 * Sends key and mouse events to a list of ten rows that starts at screen row 3, and checks the
 * outcome, the cursor, the top line and the drawn cells. The fixture's callback draws each line
 * through WriteCells, and TextAt reads the screen back. Each test sets the count before its first
 * event. Draw is called at most once, at the start, so text read after an event also shows that
 * Handle redraws.
 */
#include "reader/list_view.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace kelp::testing {
namespace {

class ListViewTest : public ReaderTest {
 protected:
  ListViewTest()
      : list_(3, 10, [this](std::size_t i, int row, bool selected) {
          // The bar is visible as text too: a selected line starts with ">", the others with a
          // space.
          WriteCells(row, 2, 20, selected ? 0x70 : 0x07,
                     (selected ? ">" : " ") + std::to_string(i));
        }) {}
  static ReaderEvent Key(KeyCode k) {
    ReaderEvent e;
    e.key = k;
    return e;
  }
  static ReaderEvent Mouse(MouseEvent::Kind kind, int row) {
    ReaderEvent e;
    e.is_mouse = true;
    e.mouse = MouseEvent{kind, row, 5};
    return e;
  }
  ListView list_;
};

TEST_F(ListViewTest, KeysMoveTheBarAndScrollItIntoView) {
  list_.SetCount(100);
  list_.Draw();
  // The steps build on each other. From cursor 1, page down goes to 11, and the top becomes 2 so
  // that 11 is the last of ten rows. Page up from 21 with top 12 goes to 11, which becomes the
  // top.
  const struct {
    KeyCode key;
    std::size_t cursor, top;
  } steps[] = {
      {kKeyUp, 0, 0},     {kKeyDown, 1, 0},   {kKeyPgDn, 11, 2},
      {kKeyPgDn, 21, 12}, {kKeyPgUp, 11, 11}, {kKeyEnd, 99, 90},
      {kKeyDown, 99, 90}, {kKeyHome, 0, 0},   {kKeyPgUp, 0, 0},
  };
  for (const auto& s : steps) {
    // A movement key counts as kMoved even at either end, where the cursor stays.
    EXPECT_EQ(list_.Handle(Key(s.key)), ListView::Outcome::kMoved) << int(s.key);
    EXPECT_EQ(list_.cursor(), s.cursor) << int(s.key);
    EXPECT_EQ(list_.top(), s.top) << int(s.key);
  }
  // What is drawn follows: the bar on the first row, the rows below unselected.
  EXPECT_EQ(TextAt(3, 2, 2), ">0");
  EXPECT_EQ(TextAt(4, 2, 2), " 1");
  EXPECT_EQ(list_.Handle(Key(kKeyEnter)), ListView::Outcome::kOpen);
  EXPECT_EQ(list_.Handle(Key('x')), ListView::Outcome::kNone);
}

TEST_F(ListViewTest, AClickSelectsADoubleClickOpensTheWheelScrolls) {
  list_.SetCount(30);
  list_.Draw();
  EXPECT_EQ(list_.Handle(Mouse(MouseEvent::Kind::kClick, 7)), ListView::Outcome::kMoved);
  EXPECT_EQ(list_.cursor(), 4u);
  EXPECT_EQ(TextAt(7, 2, 2), ">4");
  EXPECT_EQ(TextAt(3, 2, 2), " 0");
  EXPECT_EQ(list_.Handle(Mouse(MouseEvent::Kind::kDoubleClick, 9)), ListView::Outcome::kOpen);
  EXPECT_EQ(list_.cursor(), 6u);
  // Clicks beside the lines are not the list's.
  EXPECT_EQ(list_.Handle(Mouse(MouseEvent::Kind::kClick, 2)), ListView::Outcome::kNone);
  // The list covers rows 3 to 12, so 13 is the first row below it.
  EXPECT_EQ(list_.Handle(Mouse(MouseEvent::Kind::kClick, 13)), ListView::Outcome::kNone);
  EXPECT_EQ(list_.cursor(), 6u);

  list_.Handle(Mouse(MouseEvent::Kind::kWheelDown, 5));
  EXPECT_EQ(list_.top(), 3u);
  EXPECT_EQ(list_.cursor(), 9u);
  // Ten more steps would pass the end; the top stops at 30 - 10 = 20.
  for (int i = 0; i < 10; ++i) list_.Handle(Mouse(MouseEvent::Kind::kWheelDown, 5));
  EXPECT_EQ(list_.top(), 20u);  // no blank rows below the last line
  list_.Handle(Mouse(MouseEvent::Kind::kWheelUp, 5));
  EXPECT_EQ(list_.top(), 17u);
  EXPECT_EQ(TextAt(3, 2, 3), " 17");
}

TEST_F(ListViewTest, AnEmptyListOpensNothing) {
  list_.SetCount(0);
  EXPECT_EQ(list_.Handle(Key(kKeyEnter)), ListView::Outcome::kNone);
  EXPECT_EQ(list_.Handle(Mouse(MouseEvent::Kind::kDoubleClick, 3)), ListView::Outcome::kNone);
  // The key is still taken as a movement, but the cursor must stay at 0 when there is no last line
  // to stop at.
  EXPECT_EQ(list_.Handle(Key(kKeyDown)), ListView::Outcome::kMoved);
  EXPECT_EQ(list_.cursor(), 0u);
}

}  // namespace
}  // namespace kelp::testing
