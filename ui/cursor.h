// The hardware cursor: position, shape, and the display class.
#pragma once

#include <cstdint>

namespace kelp {

// Puts the cursor at screen cell (row, col), absolute.
void PlaceCursor(int row, int col);
// Reads the cursor shape (0x0607 in mode 7 reads as 0x0C0D), then hides the cursor.
void SaveCursorShape(std::uint16_t& shape);
// Sets the cursor shape again.
void RestoreCursorShape(std::uint16_t shape);
// Shows the cursor: 0x0507 with the 8x8 font, 0x0B0C in mode 7, else 0x0607.
void CursorOn();
// Hides the cursor (start 0x20, end 0).
void CursorOff();
// The display class the kit reports (0 none ... 6 VGA colour, 7/8 MCGA).
int DisplayClass();

}  // namespace kelp
