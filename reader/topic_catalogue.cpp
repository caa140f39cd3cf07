/*
 * Sorts the files of a collection directory into states by opening each archive and walking its
 * headers. Survey does the work for one file, and ScanTopics runs it over the names from
 * TopicFilesOf. The archives share one archive unit, so each is closed and the unit reset before
 * the next is opened. When no mark is given, new entries can be counted only after the last
 * archive, because the default mark depends on the newest entry of them all.
 */
#include "reader/topic_catalogue.h"

#include <algorithm>
#include <map>

#include "archive/archive_access.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {

// Leaves the archive unit as the opening set it, so the caller reads ArchiveStatus first and then
// closes and resets, whatever the result. A "not an archive" status counts as empty or foreign
// only while the file is open; otherwise it is a failure.
TopicOpen OpenTopicArchive(const PathText& path) {
  OpenArchive(path, dos::OpenMode::kRead);
  if (ArchiveStatus() == kOk) return TopicOpen::kOpened;
  if (ArchiveStatus() != kNotAnArchive || !ArchiveIsOpen()) return TopicOpen::kFailed;
  // No method ID at the start: a sound archive without entries, or a foreign file.
  return OpenedEmptyArchive() ? TopicOpen::kEmpty : TopicOpen::kForeign;
}

std::vector<PathText> TopicFilesOf(const PathText& dir, StatusCode* status) {
  std::vector<PathText> names;
  dos::SearchRec rec;
  StatusCode s = dos::FindFirst(JoinPath(dir.view(), "*.KLP"), dos::kAttrReadOnly, &rec);
  // Only a missing path or drive is reported; a search that ends at once for another reason gives
  // an empty list and 0.
  if (status != nullptr) *status = s == kPathNotFound || s == kInvalidDrive ? kPathNotFound : kOk;
  while (s == kOk) {
    if ((rec.attr & dos::kAttrDirectory) == 0) names.push_back(PathText(rec.name.view()));
    s = dos::FindNext(&rec);
  }
  std::sort(names.begin(), names.end(),
            [](const PathText& a, const PathText& b) { return a.view() < b.view(); });
  return names;
}

namespace {

// Counts an archive's entries that a mark not known yet may call new: the
// entries of the last kNewWindowDays days before the archive's newest, by day.
struct RecentDays {
  // Holds only days within kNewWindowDays of the newest day added, so its size depends on the
  // window and not on the number of entries.
  std::map<std::int32_t, std::uint32_t> by_day;
  void Add(std::int32_t day) {
    if (!by_day.empty() && day <= by_day.rbegin()->first - kNewWindowDays) return;
    ++by_day[day];
    // A later day moves the window on, and days that fall out of it are dropped. If the window
    // were 14 days and the newest day 100, day 86 would go and day 87 stay. Entries may therefore
    // come in any date order.
    const std::int32_t newest = by_day.rbegin()->first;
    while (by_day.begin()->first <= newest - kNewWindowDays) by_day.erase(by_day.begin());
  }
  std::uint32_t CountFrom(std::int32_t first_day) const {
    std::uint32_t n = 0;
    for (auto it = by_day.lower_bound(first_day); it != by_day.end(); ++it) n += it->second;
    return n;
  }
};

// Surveys one archive; without a mark its recent days go to *days.
TopicInfo Survey(const PathText& dir, const PathText& file_name, const std::optional<NewMark>& mark,
                 RecentDays* days) {
  TopicInfo t;
  t.file_name = file_name;
  t.path = JoinPath(dir.view(), file_name.view());
  const TopicOpen opened = OpenTopicArchive(t.path);
  if (opened == TopicOpen::kForeign) {
    t.state = TopicState::kForeign;
    t.fault = "no snippet archive";
  } else if (opened == TopicOpen::kFailed) {
    t.state = TopicState::kUnreadable;
    t.fault = TrimTrailing(StatusText(ArchiveStatus()));
  } else {
    const ArchiveSurvey s = SurveyOpenArchive(0, {}, [&](const ArchiveEntry& e) {
      const std::optional<std::int32_t> day = DayNumberOf(e.header.FileDate());
      // An entry whose date gives no day number still counts in entries, but neither as new nor
      // towards the newest day.
      if (!day) return;
      if (!t.newest_day || *day > *t.newest_day) t.newest_day = day;
      if (mark) {
        if (mark->IsNew(e.header.FileDate())) ++t.new_entries;
      } else if (days != nullptr) {
        days->Add(*day);
      }
    });
    t.entries = static_cast<std::uint32_t>(s.entries_walked);
    // Damage is tested before emptiness, so an archive whose walk failed before its first entry is
    // shown as damaged, not as empty.
    if (!s.sound()) {
      t.state = TopicState::kDamaged;
      t.fault = SurveyFault(s);
    } else if (t.entries == 0) {
      t.state = TopicState::kEmpty;
    }
    if (s.has_header && s.trailer_fault.empty()) t.title = TrimText(s.header.Title());
  }
  // Must come after the fault text is made, since that reads the unit's status.
  CloseArchive();
  ResetArchiveUnit();
  return t;
}

}  // namespace

TopicInfo SurveyTopic(const PathText& dir, const PathText& file_name,
                      const std::optional<NewMark>& mark) {
  return Survey(dir, file_name, mark, nullptr);
}

std::vector<TopicInfo> ScanTopics(const PathText& dir, const std::optional<NewMark>& mark,
                                  NewMark* used) {
  std::vector<TopicInfo> topics;
  std::vector<RecentDays> recent;
  for (const PathText& name : TopicFilesOf(dir)) {
    RecentDays days;
    TopicInfo t = Survey(dir, name, mark, &days);
    topics.push_back(std::move(t));
    recent.push_back(std::move(days));
  }
  NewMark applied;
  if (mark) {
    applied = *mark;
  } else {
    std::optional<std::int32_t> newest;
    for (const TopicInfo& t : topics)
      if (t.newest_day && (!newest || *t.newest_day > *newest)) newest = t.newest_day;
    applied = DefaultNewMark(newest);
    // recent and topics were filled in step, so index i means the same archive in both. An
    // archive's newest day is never later than the collection's, which the mark is taken from.
    for (std::size_t i = 0; i < topics.size(); ++i)
      topics[i].new_entries = recent[i].CountFrom(applied.first_new_day);
  }
  if (used != nullptr) *used = applied;
  return topics;
}

const char* TopicStateName(TopicState state) {
  switch (state) {
    case TopicState::kWhole:
      return "whole";
    case TopicState::kEmpty:
      return "empty";
    case TopicState::kDamaged:
      return "damaged";
    case TopicState::kForeign:
      return "foreign";
    case TopicState::kUnreadable:
      return "unreadable";
  }
  return "";
}

}  // namespace kelp
