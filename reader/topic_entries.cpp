/*
 * Loads an archive's headers once and then sorts only a list of indexes, so the entries themselves
 * keep archive order. LoadTopicEntries fills that list with one index an entry, and
 * SortTopicEntries rearranges it for the mode chosen. EntryLine lays out one header as a row of
 * fixed columns.
 */
#include "reader/topic_entries.h"

#include <algorithm>
#include <numeric>

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "reader/topic_catalogue.h"

namespace kelp {

TopicEntries LoadTopicEntries(const PathText& path) {
  TopicEntries t;
  t.path = path;
  const TopicOpen opened = OpenTopicArchive(path);
  if (opened == TopicOpen::kForeign) {
    t.fault = "no snippet archive";
  } else if (opened == TopicOpen::kFailed) {
    t.fault = TrimTrailing(StatusText(ArchiveStatus()));
  } else {
    ArchiveSurvey s = SurveyOpenArchive(0);
    // Taken over even when the walk was not sound, so a damaged archive still lists what was read
    // before the fault.
    t.entries = std::move(s.entries);
    if (!s.sound()) t.fault = SurveyFault(s);
  }
  CloseArchive();
  ResetArchiveUnit();
  t.order.resize(t.entries.size());
  std::iota(t.order.begin(), t.order.end(), 0u);
  return t;
}

void SortTopicEntries(TopicEntries& topic, SortMode mode) {
  // Each sort starts from archive order, so the result does not depend on the mode before.
  std::iota(topic.order.begin(), topic.order.end(), 0u);
  if (mode == SortMode::kNumber) return;
  const auto& e = topic.entries;
  // Breaking ties by index leaves no two elements equal, so the result is fixed although std::sort
  // is not stable. Entries 0 and 2 by one author come out as 2, 0.
  const auto later_first = [](std::uint32_t a, std::uint32_t b) { return a > b; };
  switch (mode) {
    case SortMode::kFrom:
    case SortMode::kSubject: {
      // The keys once, not once a comparison.
      std::vector<Text> keys;
      keys.reserve(e.size());
      for (const ArchiveEntry& x : e)
        keys.push_back(mode == SortMode::kFrom ? x.header.Author() : x.header.Subject());
      std::sort(topic.order.begin(), topic.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto c = keys[a].view() <=> keys[b].view();
        return c != 0 ? c < 0 : later_first(a, b);
      });
      break;
    }
    case SortMode::kDate:
      std::sort(topic.order.begin(), topic.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        // The packed dates compare as plain numbers, the smaller first.
        const std::uint16_t da = e[a].header.FileDate(), db = e[b].header.FileDate();
        return da != db ? da < db : later_first(a, b);
      });
      break;
    case SortMode::kNumber:
      break;
  }
}

SortMode NextSortMode(SortMode mode) {
  // Relies on the four modes having the values 0 to 3; the last wraps to the first.
  return static_cast<SortMode>((static_cast<int>(mode) + 1) % 4);
}

const char* SortModeName(SortMode mode) {
  switch (mode) {
    case SortMode::kNumber:
      return "NUMBER";
    case SortMode::kFrom:
      return "FROM";
    case SortMode::kSubject:
      return "SUBJECT";
    case SortMode::kDate:
      return "DATE";
  }
  return "";
}

// The subject takes what the fixed columns leave: at width 80 that is 35, and 2+12+1+35+1+18+1+10
// makes 80 again. It never gets less than 8.
Text EntryLine(const EntryHeader& h, const NewMark& mark, int width) {
  // mark, name 12, subject, author 18, date 10, one blank between.
  const int subject_width = std::max(8, width - 2 - 12 - 1 - 18 - 1 - 10 - 1);
  Text line(mark.IsNew(h.FileDate()) ? "*" : " ");
  line += " ";
  line += PadRight(h.Name().view(), 12).view();
  line += " ";
  line += PadRight(h.Subject().view(), subject_width).view();
  line += " ";
  line += PadRight(h.Author().view(), 18).view();
  line += " ";
  line += IsoDateText(h.FileDate()).view();
  return PadRight(line.view(), width);
}

}  // namespace kelp
