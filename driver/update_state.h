// The values the update run keeps for its whole life, in one program-wide
// record that tests can reset: the program and payload files, the
// collection directory, the target list, the merge position, the shared
// archive header and the counts the run reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive_format.h"
#include "collection/entry_list.h"
#include "common/text.h"
#include "driver/known_directories.h"
#include "services/date_time.h"
#include "ui/keyboard.h"

namespace kelp {

// What the run did, for the summary of a run without a terminal.
struct UpdateCounts {
  int removed = 0;    // obsolete entries removed
  int installed = 0;  // payload entries installed
  int created = 0;    // topic archives created
  int present = 0;    // payload entries the collection already held
  int skipped = 0;    // payload entries passed over (UpdateSkip tells why)
};

// One change to the collection, as the run makes it.
struct UpdateChange {
  bool removal = false;  // an obsolete entry removed; else a payload entry installed
  PathText archive;      // the topic archive
  PathText entry_name;   // the removed entry, or the payload entry's name
  PathText new_name;     // the name the installed entry got
  std::uint32_t key = 0;
  bool archive_created = false;
  bool archive_erased = false;
};

// A payload entry the run passes over although the collection lacks it.
struct UpdateSkip {
  const EntryHeader* entry = nullptr;  // the payload entry
  PathText topic_file;                 // its topic file, as the entry names it
  std::string reason;                  // why, in words
};

struct UpdateState {
  PathText program_file;
  PathText payload_file;
  // The payload file was written by this run and is still there.
  bool payload_written = false;
  std::int32_t file_size = 0;
  std::int32_t image_size = 0;
  PathText collection_dir;
  // The collection directory as names are joined to it, taken once when the
  // installation begins.
  PathText topic_dir;
  // The directories of topic archives read so far.
  KnownDirectories known;
  // The user's collection directory while a dry run works on copies.
  PathText display_dir;
  std::unique_ptr<EntryList> target_list;
  std::uint16_t entry_number = 0;
  EventTimer run_timer;
  std::uint16_t percent = 0;
  KeyCode prompt_key = 0;
  ArchiveHeader shared_header;
  // The payload entry the merge is at.
  const EntryNode* current_entry = nullptr;
  EntryHeader pending_header;
  // Private directory of the payload file and the temporary snippet files;
  // empty: the current directory, or none made yet when work_dir_wanted.
  PathText work_dir;
  // The installation makes the private directory when it first needs it.
  bool work_dir_wanted = false;
  UpdateCounts counts;
  // Told of every change the run makes.
  std::function<void(const UpdateChange& change)> on_change;
  // Told of every payload entry skipped, with the reason.
  std::function<void(const UpdateSkip& skip)> on_skip;
};

// The run's one record.
UpdateState& Update();
// Back to the state before a run (tests).
void ResetUpdateState();

}  // namespace kelp
