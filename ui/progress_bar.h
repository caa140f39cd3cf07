// The progress bar: a row that fills from the left, with a 0%/50%/100% scale under it.
#pragma once

#include <cstdint>

namespace kelp {

// Percent of done over total, both taken as at least 1 and done at most
// total, rounded to the nearest integer with halves to the even one.
std::uint16_t ProgressPercent(std::int32_t done, std::int32_t total);
// Draws the bar at (row, col) over width cells (and the scale on row + 1
// while done < 2); returns the percentage shown.
std::uint16_t DrawProgressBar(int row, int col, int width, std::uint8_t attr, std::int32_t done,
                              std::int32_t total);

}  // namespace kelp
