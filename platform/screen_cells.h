// The screen memory shared by the screen kits: a rows x 80 cell buffer with
// the text window, the cursor, CurrentAttr, blink mode and console output.
// The headless and the terminal kit add time, sound, keys and showing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/screen_kit.h"

namespace kelp {

class CellScreenKit : public ScreenKit {
 public:
  // A screen of rows x 80 cells, blank in attribute 7, window = whole screen.
  explicit CellScreenKit(int rows);

  int Rows() const override { return rows_; }
  int Cols() const override { return kCols; }
  bool SnowAvoidance() const override { return snow_; }
  void SetSnowAvoidance(bool on) override { snow_ = on; }

  void Write(std::string_view text, int row, int col, std::uint8_t attr) override;
  void SetAttr(int count, int row, int col, std::uint8_t attr) override;
  void ReadCells(int row, int col, int count, Cell* out) const override;
  void WriteCells(int row, int col, int count, const Cell* in) override;

  void SetTextWindow(int left, int top, int right, int bottom) override;
  TextWindowRect TextWindow() const override { return window_; }
  std::uint8_t CurrentAttr() const override { return current_attr_; }
  void SetCurrentAttr(std::uint8_t attr) override { current_attr_ = attr; }
  void ClearWindow() override;
  void ConsoleWrite(std::string_view text) override;

  void SetCursorPos(int row, int col) override;
  int CursorRowAbs() const override { return cursor_row_; }
  int CursorColAbs() const override { return cursor_col_; }
  std::uint16_t CursorShape() const override { return cursor_shape_; }
  void SetCursorShape(std::uint16_t shape) override { cursor_shape_ = shape; }

  bool BlinkMode() const override { return blink_; }
  void SetBlinkMode(bool on) override;

  static constexpr int kCols = 80;

 protected:
  // Changes the number of rows (a text mode switch); the screen is cleared.
  void Resize(int rows);
  // Every cell, row by row.
  const std::vector<Cell>& cells() const { return cells_; }
  // Called for each BEL of console output.
  virtual void OnConsoleBell() { Bell(); }
  // Called when blink mode changes (every blinking cell looks different).
  virtual void OnBlinkChanged() {}

 private:
  bool Inside(int row, int col) const {
    return row >= 1 && row <= rows_ && col >= 1 && col <= kCols;
  }
  Cell& At(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
  void ScrollWindowUp();

  int rows_;
  std::vector<Cell> cells_;
  TextWindowRect window_;
  std::uint8_t current_attr_ = 7;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  std::uint16_t cursor_shape_ = kCursorUnderline;
  bool blink_ = true;
  bool snow_ = false;
};

}  // namespace kelp
