/*
 * Unpacks a DOS stamp's bit fields and checks them against the calendar; the 7-bit year, 1980 to
 * 2107, needs no check.
 */
#include "common/dos_time.h"

namespace kelp {

bool ValidDosTime(std::uint32_t stamp) {
  const std::uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  const std::uint32_t year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const std::uint32_t hour = time >> 11, minute = (time >> 5) & 63, half_seconds = time & 31;
  // Checking the month first keeps the kDays index below within 0..11.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || half_seconds > 29)
    return false;
  static constexpr std::uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] && (month != 2 || day <= 28 || leap);
}

}  // namespace kelp
