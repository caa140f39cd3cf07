// Attribute bytes: making them, replacing one colour, reading the screen's.
#pragma once

#include <cstdint>

namespace kelp {

// (fore + 16 * back) with the blink bit clear.
std::uint8_t MakeAttr(int fore, int back);
// attr with its foreground (which 0) or background (which 1) replaced by
// colour, bit 7 kept; other which values give attr; a result of 0 gives 7.
std::uint8_t SetAttrColour(int colour, std::uint8_t attr, int which);
// The attribute of screen cell (row, col).
std::uint8_t AttrAt(int row, int col);

}  // namespace kelp
