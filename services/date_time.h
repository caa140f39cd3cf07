// Date and time texts and the interval timer on the tick clock.
//
// The clock reads the host's local time unless a test sets its own source.
// Ticks count 18.2 a second from local midnight, 1573040 a day, like the
// PC's timer tick counter; an EventTimer is a start and an expiry in ticks.
// Nothing here fails: the arithmetic is 32-bit signed with wrap-around.
#pragma once

#include <cstdint>
#include <functional>

#include "common/text.h"
#include "platform/host_clock.h"

namespace kelp {

inline constexpr std::int32_t kTicksPerDay = 1573040;  // 1800B0 hex

struct EventTimer {
  std::int32_t start = 0;
  std::int32_t expiry = 0;
};

// Replaces the clock (a test's own); an empty source puts the host clock back.
using ClockSource = std::function<ClockTime()>;
void SetClockSource(ClockSource source);
// The date and time now, from the current source.
ClockTime ReadClock();

// Today as "Sunday  August 3, 1997" (two blanks after the day), at most 40 characters.
Text LongDate();
// The time now as "12:05 am" or "3:07 pm", at most 10 characters.
Text TimeOfDay();

// Ticks since local midnight for a time of day (0..1573039).
std::int32_t TicksOfTime(const ClockTime& t);
// Ticks since midnight now.
std::int32_t CurrentTicks();

// (t + 9) * 92 div 1675: ticks to the nearest whole second.
std::int32_t TicksToSeconds(std::int32_t ticks);
// s * 1675 div 92.
std::int32_t SecondsToTicks(std::int32_t seconds);

// Starts timer now, expiring after ticks (capped at one day).
void NewTimerTicks(EventTimer& timer, std::int32_t ticks);
// Starts timer now, expiring after seconds.
void NewTimer(EventTimer& timer, std::int32_t seconds);
// Ticks since the timer started; a count below the start has passed midnight.
std::int32_t ElapsedTicks(const EventTimer& timer);
std::int32_t ElapsedSeconds(const EventTimer& timer);
// Elapsed minutes and seconds as "MM:SS"; minutes take the digits they need ("120:09").
Text ElapsedTimeText(const EventTimer& timer);

}  // namespace kelp
