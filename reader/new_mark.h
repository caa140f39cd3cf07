// Which snippets count as new: entry dates as day numbers, the cut-off of
// --new-since or 31 days before the collection's newest entry, and dates as
// the reader writes them (YYYY-MM-DD). Nothing here fails: a date that
// names no day is never new.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/text.h"

namespace kelp {

// Days since 1980-01-01 of a DOS packed date; nullopt for a date that names no day.
std::optional<std::int32_t> DayNumberOf(std::uint16_t dos_date);
// The day of "YYYY-MM-DD" (1980-01-01 to 2107-12-31); nullopt for anything else.
std::optional<std::int32_t> ParseIsoDate(std::string_view text);
// "YYYY-MM-DD" of a DOS packed date; "----------" when it names no day.
Text IsoDateText(std::uint16_t dos_date);
// "YYYY-MM-DD" of a day number.
Text IsoDayText(std::int32_t day);

// Entries dated on or after the first new day are new.
struct NewMark {
  std::int32_t first_new_day = 0;
  bool IsNew(std::uint16_t dos_date) const {
    const std::optional<std::int32_t> day = DayNumberOf(dos_date);
    return day && *day >= first_new_day;
  }
};

// The mark of a collection whose newest entry is dated newest_day: what is
// newer than 31 days before it. Without any dated entry nothing is new.
NewMark DefaultNewMark(std::optional<std::int32_t> newest_day);
inline constexpr std::int32_t kNewWindowDays = 31;

}  // namespace kelp
