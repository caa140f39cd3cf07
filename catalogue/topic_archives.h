// The topic archives of a collection directory and the state each is in,
// as `topics` shows them, and the places a search is given: directories and
// archives, told from the terms by what they name. Nothing here prints.
#pragma once

#include <string>
#include <vector>

#include "catalogue/archive_survey.h"

namespace kelp {

// The topic archives of a directory (its *.KLP files, in any case), by name.
std::vector<std::string> TopicArchivesOf(const std::string& dir);

enum class TopicState { kWhole, kDamaged, kForeign };
const char* TopicStateName(TopicState state);  // "whole", "damaged", "foreign"

// What one topic archive is: whole, damaged (with the reason) or foreign (a
// file that is no snippet archive), and what the walk of its headers found.
struct TopicArchive {
  TopicState state = TopicState::kWhole;
  std::string reason;  // UTF-8, in the words the other commands use; empty when whole
  ArchiveSurvey survey;
  // The counts and sizes mean something (not for a foreign file).
  bool counted() const { return state != TopicState::kForeign; }
  // The archive header is one: sound, directly behind the terminator.
  bool titled() const { return counted() && survey.has_header && survey.trailer_fault.empty(); }
};

// Examines the archive at host_path, reading its headers only; the archive
// unit is left reset.
TopicArchive ExamineTopicArchive(const std::string& host_path);

// True when a command-line word names a place to search: a directory, a
// file named as an archive of the format (*.KLP, *.LZH, in any case), or an
// executable file (an update program and its payload).
bool IsSearchPlace(const std::string& word);

// The archives the places name, in order: each directory's topic archives,
// each file itself; the directories that hold none go to *empty_dirs.
std::vector<std::string> ArchivesOfPlaces(const std::vector<std::string>& places,
                                          std::vector<std::string>* empty_dirs);

}  // namespace kelp
