/*
 * Lists a directory's archives, judges the state of one, and turns search places into a flat list
 * of archives. ExamineTopicArchive works through the shared archive unit: the open status decides
 * first, then the survey of what was opened. ArchivesOfPlaces expands directories and passes other
 * paths on unchecked; telling places from terms is left to IsSearchPlace.
 */
#include "catalogue/topic_archives.h"

#include <cctype>

#include "archive/archive_access.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "platform/host_paths.h"

namespace kelp {

std::vector<std::string> TopicArchivesOf(const std::string& dir) {
  return host::FilesWithExtension(dir, ".KLP");
}

const char* TopicStateName(TopicState state) {
  switch (state) {
    case TopicState::kWhole:
      return "whole";
    case TopicState::kDamaged:
      return "damaged";
    case TopicState::kForeign:
      return "foreign";
  }
  return "";
}

TopicArchive ExamineTopicArchive(const std::string& host_path) {
  TopicArchive t;
  std::string why;
  const std::optional<PathText> path = host::DosPathOfFile(host_path, &why);
  // Returns before the archive unit is touched, so the survey keeps its initial values.
  if (!path) {
    t.state = TopicState::kDamaged;
    t.reason = "the name cannot be read here";
    return t;
  }
  ResetArchiveUnit();
  OpenArchive(*path, dos::OpenMode::kRead);
  // An empty archive may open with a status other than kOk; it is still surveyed rather than
  // reported as damaged.
  if (ArchiveStatus() != kOk && !OpenedEmptyArchive()) {
    // The cause in the words every command gives it; a foreign file is one
    // that is no snippet archive at all.
    t.state = ArchiveStatus() == kNotAnArchive ? TopicState::kForeign : TopicState::kDamaged;
    t.reason = Cp437ToUtf8(TrimTrailing(StatusText(ArchiveStatus())), true);
  } else {
    t.survey = SurveyOpenArchive(0, {}, [](const ArchiveEntry&) {});
    if (!t.survey.sound()) {
      t.state = TopicState::kDamaged;
      t.reason = Cp437ToUtf8(SurveyFault(t.survey), true);
    }
  }
  ResetArchiveUnit();
  return t;
}

bool IsSearchPlace(const std::string& word) {
  const host::Kind kind = host::KindOf(word);
  if (kind == host::Kind::kDirectory) return true;
  // A missing file is no place, even when the word ends in .KLP.
  if (kind != host::Kind::kRegular) return false;
  // An update program carries its payload archive behind its image.
  if (host::IsExecutableFile(word)) return true;
  std::string name = host::FileNameOf(word);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.ends_with(".KLP") || name.ends_with(".LZH");
}

std::vector<std::string> ArchivesOfPlaces(const std::vector<std::string>& places,
                                          std::vector<std::string>* empty_dirs) {
  std::vector<std::string> archives;
  for (const std::string& place : places) {
    if (host::KindOf(place) != host::Kind::kDirectory) {
      archives.push_back(place);
      continue;
    }
    const std::vector<std::string> in_dir = TopicArchivesOf(place);
    // empty_dirs must not be null. Duplicates stay: a directory and a file inside it, both named,
    // give that archive twice.
    if (in_dir.empty()) empty_dirs->push_back(place);
    archives.insert(archives.end(), in_dir.begin(), in_dir.end());
  }
  return archives;
}

}  // namespace kelp
