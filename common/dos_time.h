// DOS packed time stamps: the date in the high word ((year - 1980) * 512 +
// month * 32 + day), the time in the low word (hour * 2048 + minute * 32 +
// second / 2).
#pragma once

#include <cstdint>

namespace kelp {

// True when the stamp names a real moment: month 1..12, a day the month
// has, hour 0..23, minute 0..59, seconds 0..58.
bool ValidDosTime(std::uint32_t stamp);

}  // namespace kelp
