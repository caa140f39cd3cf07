/*
 * Turns packed DOS dates and YYYY-MM-DD text into day numbers counted from 1980-01-01, and both
 * kinds of date back into text. DayNumberOf and ParseIsoDate let RealDay reject impossible dates
 * before DaysFromCivil computes, since that formula checks nothing itself. DefaultNewMark works on
 * the same day numbers, so testing against the cut-off is a plain integer comparison.
 */
#include "reader/new_mark.h"

#include <cstdio>
#include <limits>

#include "common/dos_time.h"

namespace kelp {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int32_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last. For 1980-01-01: y 1979, era 4, yoe
  // 379, doy 306, doe 138732, result 3652.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

const std::int32_t kEpoch = DaysFromCivil(1980, 1, 1);

bool RealDay(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

std::optional<std::int32_t> DayNumberOf(std::uint16_t dos_date) {
  // The value 33 unpacks to 1980, month 1, day 1 and gives day 0; a zero date has month 0 and
  // gives nullopt.
  const int y = 1980 + (dos_date >> 9), m = (dos_date >> 5) & 15, d = dos_date & 31;
  if (!RealDay(y, m, d)) return std::nullopt;
  return DaysFromCivil(y, m, d) - kEpoch;
}

std::optional<std::int32_t> ParseIsoDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int v[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < lengths[f]; ++i) {
      const char c = t[starts[f] + i];
      if (c < '0' || c > '9') return std::nullopt;
      v[f] = v[f] * 10 + (c - '0');
    }
  }
  // 1980 to 2107 are the years that the seven year bits of a DOS date can hold.
  if (v[0] < 1980 || v[0] > 2107 || !RealDay(v[0], v[1], v[2])) return std::nullopt;
  return DaysFromCivil(v[0], v[1], v[2]) - kEpoch;
}

Text IsoDateText(std::uint16_t dos_date) {
  const int y = 1980 + (dos_date >> 9), m = (dos_date >> 5) & 15, d = dos_date & 31;
  if (!RealDay(y, m, d)) return Text("----------");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return Text(buf);
}

Text IsoDayText(std::int32_t day) {
  // Civil date of a day count (the inverse of DaysFromCivil).
  std::int32_t z = day + kEpoch + 719468;
  const std::int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int32_t doe = z - era * 146097;
  const std::int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int32_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return Text(buf);
}

NewMark DefaultNewMark(std::optional<std::int32_t> newest_day) {
  NewMark mark;
  // The newest day counts in the window: newest day 100 gives 70, so days 70 to 100 are new.
  mark.first_new_day =
      newest_day ? *newest_day - kNewWindowDays + 1 : std::numeric_limits<std::int32_t>::max();
  return mark;
}

}  // namespace kelp
