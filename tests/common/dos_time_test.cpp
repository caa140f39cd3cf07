/*
 * Checks which packed 32-bit DOS time stamps name a moment that exists in the calendar and on the
 * clock.
 */
#include "common/dos_time.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

// Packs the date into the upper 16 bits and the time into the lower, with years from 1980 and
// seconds halved. It checks no ranges, so the tests can build impossible stamps.
constexpr std::uint32_t Stamp(unsigned year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second) {
  return ((year - 1980) << 9 | month << 5 | day) << 16 | (hour << 11 | minute << 5 | second / 2);
}

TEST(DosTime, OnlyRealMomentsAreValid) {
  struct Case {
    std::uint32_t stamp;
    bool valid;
  };
  // The bad values still fit their fields: month 15 fills four bits, hour 31 five, and second 62
  // is stored as 31. They must be refused by value, since the packing does not exclude them.
  const Case cases[] = {
      {0x231E512C, true},                       // 1997-08-30 10:09:24
      {Stamp(1980, 1, 1, 0, 0, 0), true},       // the first DOS moment
      {Stamp(2107, 12, 31, 23, 59, 58), true},  // the last
      {Stamp(2000, 2, 29, 12, 0, 0), true},     // leap year by 400
      {Stamp(1996, 2, 29, 12, 0, 0), true},     // leap year by 4
      {Stamp(2100, 2, 29, 12, 0, 0), false},    // no leap year by 100
      {Stamp(1997, 2, 29, 12, 0, 0), false},
      {Stamp(1997, 4, 31, 12, 0, 0), false},
      {Stamp(1997, 12, 31, 12, 0, 0), true},
      {0, false},  // date 0: month 0, day 0
      {Stamp(1997, 0, 1, 0, 0, 0), false},
      {Stamp(1997, 13, 1, 0, 0, 0), false},
      {Stamp(1997, 15, 1, 0, 0, 0), false},
      {Stamp(1997, 1, 0, 0, 0, 0), false},
      {Stamp(1997, 1, 1, 24, 0, 0), false},
      {Stamp(1997, 1, 1, 31, 0, 0), false},
      {Stamp(1997, 1, 1, 0, 60, 0), false},
      {Stamp(1997, 1, 1, 0, 0, 60), false},
      {Stamp(1997, 1, 1, 0, 0, 62), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidDosTime(c.stamp), c.valid) << std::hex << c.stamp;
}

}  // namespace
}  // namespace kelp
