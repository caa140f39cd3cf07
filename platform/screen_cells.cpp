/*
 * Keeps the screen as one row-by-row vector of cells, addressed from row 1, column 1. Direct
 * writes take absolute positions and leave the cursor alone, while console output moves the cursor
 * within the text window and scrolls only that window. The operations here hold a KitBusyScope
 * while they touch the cells, so KitBusy tells a fault handler that the kit was interrupted.
 */
#include "platform/screen_cells.h"

#include <algorithm>

#include "platform/kit_busy.h"

namespace kelp {

CellScreenKit::CellScreenKit(int rows) {
  Resize(rows);
}

void CellScreenKit::Resize(int rows) {
  KitBusyScope busy;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(rows) * kCols, Cell{});
  // The window is reset with the buffer, since one left from a taller screen would index past the
  // cells.
  window_ = {1, 1, kCols, rows};
  cursor_row_ = 1;
  cursor_col_ = 1;
}

void CellScreenKit::Write(std::string_view text, int row, int col, std::uint8_t attr) {
  KitBusyScope busy;
  if (row < 1 || row > rows_) return;
  for (char ch : text) {
    if (col > kCols) break;
    // Columns left of the screen use up characters without drawing: "abcd" at column -1 shows "c"
    // in column 1 and "d" in column 2.
    if (col >= 1) At(row, col) = Cell{static_cast<std::uint8_t>(ch), attr};
    ++col;
  }
}

void CellScreenKit::SetAttr(int count, int row, int col, std::uint8_t attr) {
  KitBusyScope busy;
  if (row < 1 || row > rows_) return;
  for (int i = 0; i < count && col <= kCols; ++i, ++col) {
    if (col >= 1) At(row, col).attr = attr;
  }
}

void CellScreenKit::ReadCells(int row, int col, int count, Cell* out) const {
  KitBusyScope busy;
  for (int i = 0; i < count; ++i) {
    // Screen memory is one run of cells: a count past the row end goes on
    // in the next row, as a block move in video memory does.
    const long index = static_cast<long>(row - 1) * kCols + (col - 1) + i;
    // With row 1, column 79 and count 4 the indexes are 78 to 81, so the last two cells come from
    // row 2. Positions past the buffer read as default cells.
    out[i] = (row >= 1 && col >= 1 && index >= 0 && index < static_cast<long>(cells_.size()))
                 ? cells_[index]
                 : Cell{};
  }
}

void CellScreenKit::WriteCells(int row, int col, int count, const Cell* in) {
  KitBusyScope busy;
  for (int i = 0; i < count; ++i) {
    const long index = static_cast<long>(row - 1) * kCols + (col - 1) + i;
    if (row >= 1 && col >= 1 && index >= 0 && index < static_cast<long>(cells_.size())) {
      cells_[index] = in[i];
    }
  }
}

void CellScreenKit::SetTextWindow(int left, int top, int right, int bottom) {
  KitBusyScope busy;
  // A rectangle that does not fit is ignored whole, keeping the old window and cursor.
  if (left < 1 || top < 1 || right > kCols || bottom > rows_ || left > right || top > bottom) {
    return;
  }
  window_ = {left, top, right, bottom};
  cursor_row_ = top;
  cursor_col_ = left;
}

void CellScreenKit::ClearWindow() {
  KitBusyScope busy;
  for (int r = window_.top; r <= window_.bottom; ++r) {
    for (int c = window_.left; c <= window_.right; ++c) At(r, c) = Cell{' ', current_attr_};
  }
  cursor_row_ = window_.top;
  cursor_col_ = window_.left;
}

// Rows are copied from the top down, so each is read before it is overwritten. The caller holds
// the busy scope.
void CellScreenKit::ScrollWindowUp() {
  for (int r = window_.top; r < window_.bottom; ++r) {
    for (int c = window_.left; c <= window_.right; ++c) At(r, c) = At(r + 1, c);
  }
  for (int c = window_.left; c <= window_.right; ++c) {
    At(window_.bottom, c) = Cell{' ', current_attr_};
  }
}

void CellScreenKit::ConsoleWrite(std::string_view text) {
  KitBusyScope busy;
  // A cursor outside the window (placed absolutely) starts at the window's corner.
  if (cursor_row_ < window_.top || cursor_row_ > window_.bottom || cursor_col_ < window_.left ||
      cursor_col_ > window_.right) {
    // Each coordinate is clamped alone: in a window of rows 5 to 10 and columns 10 to 20, a cursor
    // at row 7, column 40 goes to row 7, column 20.
    cursor_row_ = std::clamp(cursor_row_, window_.top, window_.bottom);
    cursor_col_ = std::clamp(cursor_col_, window_.left, window_.right);
  }
  auto line_feed = [this] {
    if (cursor_row_ < window_.bottom) {
      ++cursor_row_;
    } else {
      ScrollWindowUp();
    }
  };
  for (char ch : text) {
    switch (ch) {
      case '\a':
        OnConsoleBell();
        break;
      case '\r':
        cursor_col_ = window_.left;
        break;
      case '\n':
        // A line feed keeps the column; only a carriage return or a wrap goes back to the left
        // edge.
        line_feed();
        break;
      case '\b':
        if (cursor_col_ > window_.left) --cursor_col_;
        break;
      default:
        At(cursor_row_, cursor_col_) = Cell{static_cast<std::uint8_t>(ch), current_attr_};
        // The wrap comes at once, so filling the bottom right cell already scrolls the window.
        if (++cursor_col_ > window_.right) {
          cursor_col_ = window_.left;
          line_feed();
        }
    }
  }
}

void CellScreenKit::SetCursorPos(int row, int col) {
  KitBusyScope busy;
  cursor_row_ = std::clamp(row, 1, rows_);
  cursor_col_ = std::clamp(col, 1, kCols);
}

void CellScreenKit::SetBlinkMode(bool on) {
  KitBusyScope busy;
  if (blink_ == on) return;
  // Set before the hook runs, so that an override sees the new mode.
  blink_ = on;
  OnBlinkChanged();
}

}  // namespace kelp
