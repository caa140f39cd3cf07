// Saving and restoring screen areas: rectangles, the whole screen, single
// rows, and the notice given when no memory is left for a save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/screen_kit.h"

namespace kelp {

// Cells kept in a block taken with AllocBlock; freed when released or destroyed.
class CellBuffer {
 public:
  CellBuffer() = default;
  ~CellBuffer() { Release(); }
  CellBuffer(CellBuffer&& other) noexcept;
  CellBuffer& operator=(CellBuffer&& other) noexcept;
  CellBuffer(const CellBuffer&) = delete;
  CellBuffer& operator=(const CellBuffer&) = delete;

  // Takes a block for count cells; false (and empty) when memory is short.
  bool Allocate(std::size_t count);
  void Release();
  bool empty() const { return block_ == nullptr; }
  std::size_t count() const { return count_; }
  Cell* cells() { return static_cast<Cell*>(block_); }

 private:
  void* block_ = nullptr;
  std::size_t count_ = 0;
};

// A copy of the whole screen with the cursor and CurrentAttr.
struct ScreenImage {
  CellBuffer buffer;
  int cursor_row = 1;
  int cursor_col = 1;
  std::uint16_t cursor_shape = 0;
  std::uint8_t current_attr = 7;
};

using ScreenRowBuffer = std::array<Cell, 80>;

// Copies the rectangle into buffer, row after row. With allocate a new
// buffer is taken first; when memory is short the notice is given and
// buffer stays empty. Nothing happens with an empty buffer.
void SaveRect(int left, int top, int right, int bottom, bool allocate, CellBuffer& buffer);
// Copies the rectangle back from buffer; with release the buffer is freed.
// Nothing happens with an empty buffer.
void RestoreRect(int left, int top, int right, int bottom, bool release, CellBuffer& buffer);
// Copies the screen, cursor and CurrentAttr into image (empty buffer when memory is short).
void SaveScreen(ScreenImage& image);
// Puts back what SaveScreen kept; the image's buffer is empty afterwards.
void RestoreScreen(ScreenImage& image);
// The 80 cells of one screen row, and back.
void SaveScreenRow(int row, ScreenRowBuffer& buffer);
void RestoreScreenRow(int row, const ScreenRowBuffer& buffer);
// 220 Hz for 200 ms, " Out Of Memory !! " on the last row, 5 s pause.
void OutOfMemoryNotice();

}  // namespace kelp
