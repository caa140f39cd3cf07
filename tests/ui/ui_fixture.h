// A headless 25 x 80 colour screen installed as the kit, with the window
// stack and the keyboard started as at program start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless_kit.h"
#include "platform/screen_kit.h"
#include "services/memory.h"
#include "ui/keyboard.h"
#include "ui/windows.h"

namespace kelp::testing {

class UiTest : public ::testing::Test {
 protected:
  explicit UiTest(int rows = 25, int display_class = kDisplayVgaColour)
      : kit_(rows, display_class) {}
  void SetUp() override {
    SetScreenKit(&kit_);
    InitWindows();
    InitKeyboard();
  }
  void TearDown() override {
    CloseAllWindowsPlain();
    SetHeapLimit(0);
    SetScreenKit(nullptr);
  }

  // Every cell of the screen, for before/after comparisons.
  std::vector<Cell> Snapshot() const {
    std::vector<Cell> cells(static_cast<std::size_t>(kit_.Rows()) * 80);
    kit_.ReadCells(1, 1, static_cast<int>(cells.size()), cells.data());
    return cells;
  }
  // Fills the screen with a pattern of letters whose attributes are never 7 or 8.
  void FillPattern() {
    for (int r = 1; r <= kit_.Rows(); ++r) {
      for (int c = 1; c <= 80; ++c) {
        const Cell cell{static_cast<std::uint8_t>('A' + (r * 7 + c) % 26),
                        static_cast<std::uint8_t>(0x10 + (r * 3 + c) % 0x60)};
        kit_.WriteCells(r, c, 1, &cell);
      }
    }
  }
  std::string TextAt(int row, int col, int length) const {
    return kit_.RowText(row).substr(col - 1, length);
  }
  std::uint8_t Ch(int row, int col) const { return kit_.CharOf(row, col); }
  std::uint8_t Attr(int row, int col) const { return kit_.AttrOf(row, col); }

  HeadlessKit kit_;
};

}  // namespace kelp::testing
