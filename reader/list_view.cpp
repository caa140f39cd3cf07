/*
 * Keeps a bar (cursor_) and a first visible item (top_) over count_ items and paints them through
 * the caller's draw_. Changes to either end in ScrollIntoView, which restores the rules that the
 * bar is on a visible row and that the view does not run past the last item. Handle applies an
 * event, then repaints the whole list, two rows or nothing; Select and SetCount repaint nothing,
 * so their caller must call Draw.
 */
#include "reader/list_view.h"

#include <algorithm>

namespace kelp {

ListView::ListView(int first_row, int height, DrawItem draw)
    : first_row_(first_row), height_(height), draw_(std::move(draw)) {}

void ListView::SetCount(std::size_t count) {
  count_ = count;
  Select(cursor_);
}

void ListView::Select(std::size_t index) {
  cursor_ = count_ == 0 ? 0 : std::min(index, count_ - 1);
  ScrollIntoView();
}

void ListView::ScrollIntoView() {
  if (cursor_ < top_) top_ = cursor_;
  // With 20 rows, top_ 0 and cursor_ 25, top_ becomes 6 and the bar sits on the last row.
  if (cursor_ >= top_ + PageSize()) top_ = cursor_ + 1 - PageSize();
  // No blank rows below the last item while items above are hidden.
  if (count_ > PageSize() && top_ > count_ - PageSize()) top_ = count_ - PageSize();
  if (count_ <= PageSize()) top_ = 0;
}

void ListView::Draw() const {
  for (int r = 0; r < height_; ++r) {
    const std::size_t index = top_ + static_cast<std::size_t>(r);
    if (index < count_) {
      draw_(index, first_row_ + r, index == cursor_);
    } else {
      WriteCells(first_row_ + r, 2, ScreenCols() - 2, Colours().body, "");
    }
  }
}

ListView::Outcome ListView::Handle(const ReaderEvent& event) {
  const std::size_t before_cursor = cursor_, before_top = top_;
  Outcome outcome = Outcome::kMoved;
  if (event.is_mouse) {
    const MouseEvent& m = event.mouse;
    const int r = m.row - first_row_;
    const bool on_line = r >= 0 && r < height_ && top_ + static_cast<std::size_t>(r) < count_;
    switch (m.kind) {
      case MouseEvent::Kind::kClick:
        if (!on_line) return Outcome::kNone;
        cursor_ = top_ + static_cast<std::size_t>(r);
        break;
      case MouseEvent::Kind::kDoubleClick:
        if (!on_line) return Outcome::kNone;
        cursor_ = top_ + static_cast<std::size_t>(r);
        outcome = Outcome::kOpen;
        break;
      case MouseEvent::Kind::kWheelUp:
      case MouseEvent::Kind::kWheelDown: {
        // The wheel moves the view three lines and the bar with it.
        const std::size_t step = 3;
        if (m.kind == MouseEvent::Kind::kWheelUp) {
          const std::size_t by = std::min(step, top_);
          top_ -= by;
          cursor_ -= std::min(by, cursor_);
        } else if (count_ > PageSize()) {
          // ScrollIntoView keeps top_ at or below count_ - PageSize(), so the subtraction cannot
          // wrap: 100 items, 20 rows and top_ 79 scroll by 1.
          const std::size_t by = std::min(step, count_ - PageSize() - top_);
          top_ += by;
          cursor_ = std::min(cursor_ + by, count_ - 1);
        }
        break;
      }
    }
  } else {
    // Keeps count_ - 1 from wrapping to a huge index in an empty list.
    const std::size_t last = count_ == 0 ? 0 : count_ - 1;
    switch (event.key) {
      case kKeyUp:
        cursor_ = cursor_ > 0 ? cursor_ - 1 : 0;
        break;
      case kKeyDown:
        cursor_ = std::min(cursor_ + 1, last);
        break;
      case kKeyPgUp:
        cursor_ = cursor_ > PageSize() ? cursor_ - PageSize() : 0;
        break;
      case kKeyPgDn:
        cursor_ = std::min(cursor_ + PageSize(), last);
        break;
      case kKeyHome:
        cursor_ = 0;
        break;
      case kKeyEnd:
        cursor_ = last;
        break;
      case kKeyEnter:
        if (count_ == 0) return Outcome::kNone;
        outcome = Outcome::kOpen;
        break;
      default:
        return Outcome::kNone;
    }
  }
  if (count_ == 0) cursor_ = 0;
  ScrollIntoView();
  if (top_ != before_top) {
    Draw();
  } else if (cursor_ != before_cursor) {
    // The view did not scroll, so both rows are still on screen and repainting them is enough.
    draw_(before_cursor, first_row_ + static_cast<int>(before_cursor - top_), false);
    draw_(cursor_, first_row_ + static_cast<int>(cursor_ - top_), true);
  }
  // kMoved is also returned when a key was taken but the bar was already at the end.
  return outcome;
}

}  // namespace kelp
