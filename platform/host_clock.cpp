#include "platform/host_clock.h"

#include <time.h>

namespace kelp {

ClockTime ReadHostClock() {
  ClockTime t;
  timespec now{};
  tm local{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || localtime_r(&now.tv_sec, &local) == nullptr) {
    return t;
  }
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.weekday = local.tm_wday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second reads as the last second of its minute.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return t;
}

}  // namespace kelp
