/*
 * Checks the conversions between packed DOS dates, ISO text and day numbers, and the rule for new
 * entries that rests on them. The day number, counted from 1980-01-01 as 0, links the forms:
 * ParseIsoDate and DayNumberOf must agree on it, IsoDayText turns it back into text, and a NewMark
 * compares an entry's day with its own. A date that names no day gives an empty optional, a dashed
 * text and no new mark.
 */
#include "reader/new_mark.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace kelp::testing {
namespace {

TEST(NewMark, IsoDatesParseOnlyRealDaysOfTheDosRange) {
  // The format is strict as well as the calendar: 1997-8-30 and 1997-08-300 fail because month and
  // day take exactly two digits.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"1997-08-30", true},  {"1980-01-01", true},  {"2107-12-31", true},   {"2000-02-29", true},
      {"1900-02-29", false}, {"1997-02-29", false}, {"1979-12-31", false},  {"2108-01-01", false},
      {"1997-13-01", false}, {"1997-00-10", false}, {"1997-8-30", false},   {"1997/08/30", false},
      {"1997-08-3x", false}, {"", false},           {"1997-08-300", false}, {"1997-04-31", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIsoDate(c.text).has_value(), c.valid) << c.text;
}

TEST(NewMark, DayNumbersAgreeBetweenDosDatesIsoTextAndBack) {
  const struct {
    int y, m, d;
    const char* iso;
  } cases[] = {{1980, 1, 1, "1980-01-01"},   {1997, 8, 30, "1997-08-30"},
               {2000, 2, 29, "2000-02-29"},  {2000, 3, 1, "2000-03-01"},
               {2024, 12, 31, "2024-12-31"}, {2107, 12, 31, "2107-12-31"}};
  for (const auto& c : cases) {
    const std::optional<std::int32_t> day = DayNumberOf(DosDate(c.y, c.m, c.d));
    // An assertion, since the day is dereferenced two lines on.
    ASSERT_TRUE(day) << c.iso;
    EXPECT_EQ(ParseIsoDate(c.iso), day) << c.iso;
    EXPECT_EQ(IsoDayText(*day).str(), c.iso);
    EXPECT_EQ(IsoDateText(DosDate(c.y, c.m, c.d)).str(), c.iso);
  }
  EXPECT_EQ(*DayNumberOf(DosDate(1980, 1, 1)), 0);
  EXPECT_EQ(*DayNumberOf(DosDate(1981, 1, 1)), 366);  // 1980 is a leap year
  EXPECT_EQ(*DayNumberOf(DosDate(1997, 3, 1)) - *DayNumberOf(DosDate(1997, 2, 28)), 1);
}

TEST(NewMark, DatesThatNameNoDayAreNeverNew) {
  // Day 0 is the earliest mark, from which real DOS dates are new, so a false answer here comes
  // from the date itself being invalid.
  for (std::uint16_t bad :
       {std::uint16_t{0}, DosDate(1997, 2, 30), DosDate(1997, 13, 1), DosDate(1997, 1, 0)}) {
    EXPECT_FALSE(DayNumberOf(bad)) << bad;
    EXPECT_EQ(IsoDateText(bad).str(), "----------");
    EXPECT_FALSE(NewMark{0}.IsNew(bad)) << bad;
  }
}

TEST(NewMark, TheDefaultMarksTheThirtyOneDaysBeforeTheNewestEntry) {
  const std::int32_t newest = *DayNumberOf(DosDate(1997, 8, 30));
  // The newest day counts among the 31: July 31 to August 30 inclusive, so the earliest new day is
  // the newest minus 30.
  const NewMark mark = DefaultNewMark(newest);
  EXPECT_TRUE(mark.IsNew(DosDate(1997, 8, 30)));
  EXPECT_TRUE(mark.IsNew(DosDate(1997, 7, 31)));   // 30 days before: newer than the cut-off
  EXPECT_FALSE(mark.IsNew(DosDate(1997, 7, 30)));  // 31 days before: the cut-off itself
  EXPECT_FALSE(mark.IsNew(DosDate(1996, 8, 30)));
  // Without any dated entry nothing is new.
  EXPECT_FALSE(DefaultNewMark(std::nullopt).IsNew(DosDate(2107, 12, 31)));
}

TEST(NewMark, AnExplicitDayMarksThatDayAndLater) {
  const NewMark mark{*ParseIsoDate("1997-08-01")};
  EXPECT_TRUE(mark.IsNew(DosDate(1997, 8, 1)));
  EXPECT_TRUE(mark.IsNew(DosDate(2001, 1, 1)));
  EXPECT_FALSE(mark.IsNew(DosDate(1997, 7, 31)));
}

}  // namespace
}  // namespace kelp::testing
