// The topic archives of a collection directory as the reader lists them:
// one line a *.KLP file, in the order of their names, with its title, its
// number of entries and of new entries, and its state. A damaged or
// foreign file is listed with what is wrong, never opened as a topic.
//
// Scanning walks each archive's headers only (no entry is decoded) and
// keeps a few facts a file: memory follows the number of archives, not of
// entries. The archive unit is left reset.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "catalogue/archive_survey.h"
#include "common/text.h"
#include "reader/new_mark.h"

namespace kelp {

enum class TopicState : std::uint8_t {
  kWhole,       // every header walked and sound
  kEmpty,       // a sound archive without entries
  kDamaged,     // the walk stopped or found damage; the entries before it count
  kForeign,     // no snippet archive
  kUnreadable,  // the file cannot be opened or read
};

struct TopicInfo {
  PathText file_name;  // "CRT.KLP", as the directory holds it
  PathText path;       // the DOS path of the archive
  TopicState state = TopicState::kWhole;
  Text title;                              // the archive header's title; empty without a sound one
  Text fault;                              // what is wrong (code page 437); empty when whole
  std::uint32_t entries = 0;               // entries the walk accepted
  std::uint32_t new_entries = 0;           // of them, dated on or after the cut-off
  std::optional<std::int32_t> newest_day;  // of its entries
  // True when the archive can be opened as a topic (its entries listed).
  bool Openable() const { return state == TopicState::kWhole || state == TopicState::kDamaged; }
};

// An archive opened for reading in this thread's archive unit.
enum class TopicOpen : std::uint8_t { kOpened, kEmpty, kForeign, kFailed };
// Opens the archive at path for reading: kOpened (or kEmpty for a sound
// archive without entries, the walk then starting at offset 0), kForeign
// for a file that holds no archive, kFailed with ArchiveStatus telling why.
TopicOpen OpenTopicArchive(const PathText& path);

// The *.KLP files of dir (a DOS directory path), by name; 3 in *status when
// the directory does not exist, 0 otherwise (also when it holds none).
std::vector<PathText> TopicFilesOf(const PathText& dir, StatusCode* status = nullptr);

// Surveys one topic archive; new entries are counted by mark when given.
TopicInfo SurveyTopic(const PathText& dir, const PathText& file_name,
                      const std::optional<NewMark>& mark);

// Every topic of dir. With mark the new entries are counted by it; without,
// by the default mark of the collection's newest entry (*used gets the mark
// applied either way).
std::vector<TopicInfo> ScanTopics(const PathText& dir, const std::optional<NewMark>& mark,
                                  NewMark* used = nullptr);

// "damaged", "foreign", ... as the list shows a state.
const char* TopicStateName(TopicState state);

}  // namespace kelp
