// The host's local date and time of day, as the system clock gives them.
#pragma once

namespace kelp {

struct ClockTime {
  int year = 1980;     // four digits
  int month = 1;       // 1..12
  int day = 1;         // 1..31
  int weekday = 2;     // 0 = Sunday .. 6 = Saturday
  int hour = 0;        // 0..23
  int minute = 0;      // 0..59
  int second = 0;      // 0..59
  int hundredths = 0;  // 0..99
};

// The local date and time now; the epoch's values if the host clock fails.
ClockTime ReadHostClock();

}  // namespace kelp
