// A scrolling list of lines on rows of the screen, with a selection bar:
// the arrows, PgUp/PgDn and Home/End move it, Enter opens the line; a click
// selects a line, a double click opens it, the wheel scrolls. What a line
// shows is the caller's.
#pragma once

#include <cstddef>
#include <functional>

#include "reader/reader_screen.h"

namespace kelp {

class ListView {
 public:
  // Draws item index on row, selected or not.
  using DrawItem = std::function<void(std::size_t index, int row, bool selected)>;

  // Rows first_row .. first_row + height - 1 show the items.
  ListView(int first_row, int height, DrawItem draw);

  void SetCount(std::size_t count);
  std::size_t count() const { return count_; }
  std::size_t cursor() const { return cursor_; }
  std::size_t top() const { return top_; }
  // Selects index (kept in range) and scrolls it into view.
  void Select(std::size_t index);
  void Draw() const;

  enum class Outcome { kMoved, kOpen, kNone };
  // Takes a key or mouse event: kMoved when it moved the bar or scrolled,
  // kOpen for Enter or a double click on a line, kNone for what the list
  // does not take (the caller's keys). Redraws what changed.
  Outcome Handle(const ReaderEvent& event);

 private:
  void ScrollIntoView();
  std::size_t PageSize() const { return static_cast<std::size_t>(height_ > 0 ? height_ : 1); }

  int first_row_;
  int height_;
  DrawItem draw_;
  std::size_t count_ = 0;
  std::size_t cursor_ = 0;
  std::size_t top_ = 0;
};

}  // namespace kelp
