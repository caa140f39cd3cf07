/*
 * Checks the clock texts, the tick arithmetic and the event timers against a clock that the tests
 * set by hand. The fixture installs a clock source that returns now_, so assigning now_ between
 * two calls moves time without waiting. Timers take their start from that clock and are later
 * measured against it. The last test stands outside the fixture and reads the host clock, so it
 * can check only ranges.
 */
#include "services/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

// The date is fixed at Sunday, August 3, 1997, with weekday 0 for Sunday, so tests of the time
// alone needn't set it.
ClockTime At(int hour, int minute, int second = 0, int hundredths = 0) {
  ClockTime t;
  t.year = 1997;
  t.month = 8;
  t.day = 3;
  t.weekday = 0;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return t;
}

// Every test reads a clock it sets itself; the host clock comes back after.
class DateTimeTest : public ::testing::Test {
 protected:
  DateTimeTest() {
    // The source holds a pointer to this fixture, so the destructor must remove it before now_
    // goes away.
    SetClockSource([this] { return now_; });
  }
  ~DateTimeTest() override { SetClockSource(nullptr); }
  ClockTime now_ = At(0, 0);
};

TEST_F(DateTimeTest, TimeOfDayReadsTwelveHourClockWithSuffix) {
  struct Case {
    int hour, minute;
    const char* text;
  };
  // Hours 0 and 12 both read as 12 and differ only in the suffix. Minutes are padded to two
  // digits, hours are not.
  const Case cases[] = {{0, 30, "12:30 am"},  {0, 0, "12:00 am"}, {12, 0, "12:00 pm"},
                        {13, 5, "1:05 pm"},   {15, 7, "3:07 pm"}, {11, 59, "11:59 am"},
                        {23, 59, "11:59 pm"}, {9, 0, "9:00 am"}};
  for (const Case& c : cases) {
    now_ = At(c.hour, c.minute);
    EXPECT_EQ(TimeOfDay(), c.text) << c.hour << ":" << c.minute;
  }
}

TEST_F(DateTimeTest, LongDateHasTwoBlanksAfterTheDayName) {
  EXPECT_EQ(LongDate(), "Sunday  August 3, 1997");
  now_.weekday = 3;
  now_.month = 12;
  now_.day = 31;
  now_.year = 2026;
  EXPECT_EQ(LongDate(), "Wednesday  December 31, 2026");
  now_.weekday = 6;
  now_.month = 9;
  now_.day = 10;
  // A year below 1000 is padded with a zero to four digits.
  now_.year = 987;
  EXPECT_EQ(LongDate(), "Saturday  September 10, 0987");
}

TEST_F(DateTimeTest, TicksCountFromMidnightAtEighteenPointTwoASecond) {
  EXPECT_EQ(TicksOfTime(At(0, 0)), 0);
  EXPECT_EQ(TicksOfTime(At(1, 0)), 65543);  // 3600 s * 1573040 / 86400
  EXPECT_EQ(TicksOfTime(At(12, 0)), kTicksPerDay / 2);
  // The last hundredth of the day must still fall short of a full day, or a reading could equal
  // kTicksPerDay.
  EXPECT_EQ(TicksOfTime(At(23, 59, 59, 99)), kTicksPerDay - 1);
  now_ = At(0, 0, 10);
  EXPECT_EQ(CurrentTicks(), 182);
}

TEST_F(DateTimeTest, TickSecondConversionsRoundAsTheFormulaSays) {
  EXPECT_EQ(TicksToSeconds(0), 0);
  // 18 * 92 / 1675 is 0.99, which is cut to 0; one tick more passes 1.
  EXPECT_EQ(TicksToSeconds(9), 0);
  EXPECT_EQ(TicksToSeconds(10), 1);  // 19 * 92 / 1675 = 1.04
  EXPECT_EQ(TicksToSeconds(18), 1);
  EXPECT_EQ(TicksToSeconds(kTicksPerDay), 86400);
  EXPECT_EQ(SecondsToTicks(1), 18);
  EXPECT_EQ(SecondsToTicks(60), 1092);
  EXPECT_EQ(SecondsToTicks(86400), 1573043);  // 1675/92 is a little above 18.2065
  // 32-bit arithmetic wraps: the driver's timer of 2147483647 seconds.
  EXPECT_EQ(SecondsToTicks(2147483647), 23342195);
}

TEST_F(DateTimeTest, LongestTimerHoldsStartAndStartPlusOneDay) {
  now_ = At(10, 0);
  EventTimer timer;
  NewTimer(timer, 2147483647);
  EXPECT_EQ(timer.start, TicksOfTime(At(10, 0)));
  // The wrapped conversion would give 23342195 ticks, so this length is treated apart and expires
  // after exactly one day.
  EXPECT_EQ(timer.expiry, timer.start + kTicksPerDay);
  NewTimerTicks(timer, 100);
  EXPECT_EQ(timer.expiry, timer.start + 100);
}

TEST_F(DateTimeTest, TimerAcrossMidnightCountsOnFromTheDayEnd) {
  now_ = At(23, 59, 50);
  EventTimer timer;
  NewTimer(timer, 2147483647);
  now_ = At(0, 0, 10);
  // Ten seconds remain before midnight and ten follow it. The clock now reads less than the start,
  // so a plain difference would be negative.
  EXPECT_EQ(ElapsedSeconds(timer), 20);
  EXPECT_EQ(ElapsedTimeText(timer), "00:20");
}

TEST_F(DateTimeTest, ElapsedTimeTextShowsMinutesWithoutAnHourField) {
  struct Case {
    int hour, minute, second;
    const char* text;
  };
  // Minutes run on past 59 instead of carrying into hours: 2 h 0 min 9 s is 120:09.
  const Case cases[] = {{0, 0, 0, "00:00"},  {0, 0, 7, "00:07"},  {0, 0, 59, "00:59"},
                        {0, 1, 0, "01:00"},  {0, 3, 45, "03:45"}, {1, 0, 0, "60:00"},
                        {1, 15, 0, "75:00"}, {2, 0, 9, "120:09"}, {0, 9, 59, "09:59"},
                        {0, 10, 0, "10:00"}};
  for (const Case& c : cases) {
    now_ = At(0, 0);
    EventTimer timer;
    NewTimer(timer, 2147483647);
    now_ = At(c.hour, c.minute, c.second);
    EXPECT_EQ(ElapsedTimeText(timer), c.text) << c.hour << ":" << c.minute << ":" << c.second;
  }
}

TEST_F(DateTimeTest, TimerStartedLaterInTheDayMeasuresFromItsStart) {
  now_ = At(14, 20, 30, 50);
  EventTimer timer;
  NewTimer(timer, 60);
  EXPECT_EQ(timer.expiry - timer.start, 1092);
  now_ = At(14, 23, 45, 50);
  // From 14:20:30.50 to 14:23:45.50 is 3 min 15 s, or 195 s. The count also runs on past the 60 s
  // the timer was set for.
  EXPECT_EQ(ElapsedSeconds(timer), 195);
  EXPECT_EQ(ElapsedTimeText(timer), "03:15");
}

TEST(HostClockTest, ReadsAPlausibleLocalTime) {
  SetClockSource(nullptr);
  const ClockTime t = ReadClock();
  EXPECT_GE(t.year, 2000);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.weekday, 0);
  EXPECT_LE(t.weekday, 6);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.hundredths, 99);
  EXPECT_GE(CurrentTicks(), 0);
  EXPECT_LT(CurrentTicks(), kTicksPerDay);
}

}  // namespace
}  // namespace kelp
