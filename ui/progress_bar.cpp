#include "ui/progress_bar.h"

#include <algorithm>
#include <string>

#include "platform/screen_kit.h"
#include "ui/attributes.h"
#include "ui/text_output.h"

namespace kelp {

std::uint16_t ProgressPercent(std::int32_t done, std::int32_t total) {
  const std::int64_t d = std::max<std::int64_t>(1, std::min(done, total));
  // A total of 0 counts as 1, which avoids dividing by zero and yields 100 percent.
  const std::int64_t t = std::max<std::int64_t>(1, total);
  // Exact integer rounding, so that a true half (12.5) goes to the even neighbour.
  const std::int64_t num = d * 100;
  std::int64_t q = num / t;
  const std::int64_t twice_rest = 2 * (num % t);
  // 1 of 8 leaves quotient 12 and rest 4, an exact half, and 12 stays; 3 of 8 gives 37 and goes up
  // to 38.
  if (twice_rest > t || (twice_rest == t && (q % 2) != 0)) ++q;
  return static_cast<std::uint16_t>(q);
}

std::uint16_t DrawProgressBar(int row, int col, int width, std::uint8_t attr, std::int32_t done,
                              std::int32_t total) {
  if (done < 2 && width >= 6) {
    std::string scale = "0%" + std::string(width - 6, '.') + "100%";
    scale.replace(width / 2 - 1, 3, "50%");
    WriteAt(row + 1, col, attr, scale);
  }
  const std::uint16_t percent = ProgressPercent(done, total);
  // The division truncates: 40 cells at 12 percent fill 4.
  const int filled = std::max(0, width) * percent / 100;
  if (filled > 0) WriteAt(row, col, attr, std::string(filled, static_cast<char>(0xB1)));
  if (width - filled > 0) {
    WriteAt(row, col + filled, SetAttrColour(15, attr, 0),
            std::string(width - filled, static_cast<char>(0xDB)));
  }
  return percent;
}

}  // namespace kelp
