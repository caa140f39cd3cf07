/*
 * Gives the date and time as text and measures elapsed time in clock ticks counted from midnight.
 * Everything reads the time through ReadClock, so a source set with SetClockSource drives the
 * texts and the timers alike. A timer stores its start tick, and the elapsed functions compare
 * that with the current tick, allowing for one midnight in between.
 */
#include "services/date_time.h"

#include <array>
#include <string>

#include "common/strings.h"

namespace kelp {
namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

ClockSource& Source() {
  static ClockSource source;
  return source;
}

// 32-bit signed products and sums that wrap as the original arithmetic does.
std::int32_t Wrap(std::int64_t v) {
  // Keeps the low 32 bits: 2147483647 + 9 becomes -2147483640.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

const char* NameOr(const char* const* names, int count, int index) {
  return index >= 0 && index < count ? names[index] : "";
}

Text TwoDigits(int v) {
  return NumberText(v, 2, true);
}

}  // namespace

void SetClockSource(ClockSource source) {
  Source() = std::move(source);
}

ClockTime ReadClock() {
  // An empty source means the host clock, so setting an empty one switches back to it.
  return Source() ? Source()() : ReadHostClock();
}

Text LongDate() {
  // Read once, so that all parts of the text belong to the same moment.
  const ClockTime t = ReadClock();
  Text s(NameOr(kDayNames.data(), 7, t.weekday));
  s += "  ";
  s += NameOr(kMonthNames.data(), 12, t.month - 1);
  s += ' ';
  s += NumberText(t.day, 0, false).view();
  s += ", ";
  s += NumberText(t.year, 4, true).view();
  return s.substr(0, 40);
}

Text TimeOfDay() {
  const ClockTime t = ReadClock();
  int hour = t.hour;
  const char* suffix = "am";
  if (hour >= 12) {
    suffix = "pm";
    if (hour > 12) hour -= 12;
  }
  // Midnight, hour 0, shows as 12 am; noon stays 12 with pm, and 15 becomes 3 pm.
  if (hour == 0) hour = 12;
  Text s = NumberText(hour, 0, false) + ":" + TwoDigits(t.minute) + " " + suffix;
  return s.substr(0, 10);
}

std::int32_t TicksOfTime(const ClockTime& t) {
  const std::int64_t hundredths =
      ((static_cast<std::int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  // A day has 8640000 hundredths, so noon gives half of kTicksPerDay. Multiplying first keeps the
  // precision, and the clamps keep the result within one day.
  std::int64_t ticks = hundredths * kTicksPerDay / 8640000;
  if (ticks < 0) ticks = 0;
  if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;
  return static_cast<std::int32_t>(ticks);
}

std::int32_t CurrentTicks() {
  return TicksOfTime(ReadClock());
}

std::int32_t TicksToSeconds(std::int32_t ticks) {
  // Adding 9, about half a second of ticks, rounds to the nearest second: 9 ticks give 0 and 10
  // give 1.
  return Wrap(static_cast<std::int64_t>(Wrap(static_cast<std::int64_t>(ticks) + 9)) * 92) / 1675;
}

std::int32_t SecondsToTicks(std::int32_t seconds) {
  // Rounds down: 10 seconds are 16750 / 92 = 182 ticks.
  return Wrap(static_cast<std::int64_t>(seconds) * 1675) / 92;
}

void NewTimerTicks(EventTimer& timer, std::int32_t ticks) {
  // ElapsedTicks cannot tell more than a day apart. The expiry is not folded back at midnight and
  // may exceed kTicksPerDay.
  if (ticks > kTicksPerDay) ticks = kTicksPerDay;
  timer.start = CurrentTicks();
  timer.expiry = Wrap(static_cast<std::int64_t>(timer.start) + ticks);
}

void NewTimer(EventTimer& timer, std::int32_t seconds) {
  NewTimerTicks(timer, SecondsToTicks(seconds));
}

std::int32_t ElapsedTicks(const EventTimer& timer) {
  const std::int32_t now = CurrentTicks();
  if (now >= timer.start) return Wrap(static_cast<std::int64_t>(now) - timer.start);
  // A current tick below the start means midnight has passed: started 100 ticks before it and read
  // 50 after, the timer gives 150.
  return Wrap(static_cast<std::int64_t>(kTicksPerDay) - timer.start + now);
}

std::int32_t ElapsedSeconds(const EventTimer& timer) {
  return TicksToSeconds(ElapsedTicks(timer));
}

Text ElapsedTimeText(const EventTimer& timer) {
  const std::int32_t s = ElapsedSeconds(timer);
  // Minutes are not split into hours, so 3725 seconds show as 62:05.
  const std::int32_t m = s / 60;
  const std::int32_t r = s - 60 * m;
  Text minutes = NumberText(m, 0, false);
  if (m < 10) minutes = "0" + minutes;
  Text seconds = NumberText(r, 0, false);
  if (r < 10) seconds = "0" + seconds;
  return minutes + ":" + seconds;
}

}  // namespace kelp
