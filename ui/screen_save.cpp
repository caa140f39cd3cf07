/*
 * Copies character cells between the screen and memory, so that an area can be drawn over and put
 * back later. Rectangles and whole screens go into a CellBuffer, which owns its block, while
 * single rows go into an array from the caller. A CellBuffer holds no position or width, so a
 * restore needs the same coordinates as the save before it.
 */
#include "ui/screen_save.h"

#include <utility>

#include "services/memory.h"
#include "ui/cursor.h"
#include "ui/keyboard.h"

namespace kelp {

CellBuffer::CellBuffer(CellBuffer&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), count_(std::exchange(other.count_, 0)) {}

CellBuffer& CellBuffer::operator=(CellBuffer&& other) noexcept {
  if (this != &other) {
    // The block held so far is freed first, as overwriting block_ would lose the pointer to it.
    Release();
    block_ = std::exchange(other.block_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

bool CellBuffer::Allocate(std::size_t count) {
  Release();
  // Zero cells still take a block, because empty() tests the pointer and a successful call must
  // not look empty.
  if (count == 0) count = 1;
  if (!AllocBlock(&block_, count * sizeof(Cell))) return false;
  count_ = count;
  return true;
}

void CellBuffer::Release() {
  // FreeBlock gets the byte size that AllocBlock was asked for, so count_ has to stay unchanged
  // while a block is held.
  if (block_ != nullptr) FreeBlock(&block_, count_ * sizeof(Cell));
  block_ = nullptr;
  count_ = 0;
}

void SaveRect(int left, int top, int right, int bottom, bool allocate, CellBuffer& buffer) {
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  if (width <= 0 || height <= 0) return;
  const auto count = static_cast<std::size_t>(width) * height;
  if (allocate && !buffer.Allocate(count)) {
    OutOfMemoryNotice();
    return;
  }
  if (buffer.empty() || buffer.count() < count) return;
  for (int r = 0; r < height; ++r) KitMoveCells(top + r, left, buffer.cells() + r * width, width);
}

void RestoreRect(int left, int top, int right, int bottom, bool release, CellBuffer& buffer) {
  if (buffer.empty()) return;
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  // A rectangle larger than the saved count is not copied, which keeps the reads inside the block;
  // a requested release still happens.
  if (width > 0 && height > 0 &&
      buffer.count() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    for (int r = 0; r < height; ++r) {
      KitMoveCells(buffer.cells() + r * width, top + r, left, width);
    }
  }
  if (release) buffer.Release();
}

void SaveScreen(ScreenImage& image) {
  const int rows = ScreenRows();
  const int cols = ScreenCols();
  if (!image.buffer.Allocate(static_cast<std::size_t>(rows) * cols)) {
    OutOfMemoryNotice();
    return;
  }
  image.cursor_row = Kit().CursorRowAbs();
  image.cursor_col = Kit().CursorColAbs();
  image.cursor_shape = Kit().CursorShape();
  KitMoveCells(1, 1, image.buffer.cells(), rows * cols);
  image.current_attr = Kit().CurrentAttr();
}

void RestoreScreen(ScreenImage& image) {
  if (!image.buffer.empty()) {
    // If the screen has more cells now than at the save, the cells are not copied, but cursor and
    // attribute still come back.
    const int cells = ScreenRows() * ScreenCols();
    if (image.buffer.count() >= static_cast<std::size_t>(cells)) {
      KitMoveCells(image.buffer.cells(), 1, 1, cells);
    }
    image.buffer.Release();
    PlaceCursor(image.cursor_row, image.cursor_col);
    RestoreCursorShape(image.cursor_shape);
    Kit().SetCurrentAttr(image.current_attr);
  }
  image.buffer.Release();
}

void SaveScreenRow(int row, ScreenRowBuffer& buffer) {
  KitMoveCells(row, 1, buffer.data(), static_cast<int>(buffer.size()));
}

void RestoreScreenRow(int row, const ScreenRowBuffer& buffer) {
  KitMoveCells(buffer.data(), row, 1, static_cast<int>(buffer.size()));
}

void OutOfMemoryNotice() {
  Kit().Bell();
  Tone(220, 200);
  KitWrite(" Out Of Memory !! ", ScreenRows(), 1, Kit().CurrentAttr());
  KitDelay(5000);
}

}  // namespace kelp
