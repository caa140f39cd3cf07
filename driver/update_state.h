// The values the update run keeps for its whole life, in one program-wide
// record that tests can reset: the program and payload files, the
// collection directory, the target list, the merge position, the shared
// archive header and the counts the run reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "archive/archive_format.h"
#include "archive/entry_list.h"
#include "collection/collection_discovery.h"
#include "common/text.h"
#include "driver/collection_model.h"
#include "services/date_time.h"
#include "ui/keyboard.h"

namespace kelp {

// What the run did, for the summary of a run without a terminal.
struct UpdateCounts {
  int removed = 0;    // obsolete entries removed
  int installed = 0;  // payload entries installed
  int created = 0;    // topic archives created
  int present = 0;    // payload entries the collection already held
  int skipped = 0;    // payload entries passed over (on_change tells why)
};

// What the run did with one entry.
enum class ChangeKind : std::uint8_t {
  kRemoved,    // an obsolete entry removed
  kInstalled,  // a payload entry installed
  kSkipped,    // a payload entry not installed, for a reason
  kPresent,    // a payload entry the archive holds already
};

// One change to the collection, or one entry passed over, as the run meets it.
struct UpdateChange {
  ChangeKind kind = ChangeKind::kInstalled;
  PathText archive;      // the topic archive (empty when its name leads nowhere)
  std::string archive_host;  // its host path when the change was made
  PathText topic_file;   // the payload entry's topic file
  PathText entry_name;   // the removed entry, or the payload entry's name
  PathText new_name;     // the name the installed entry got
  std::uint32_t key = 0;
  bool archive_created = false;
  bool archive_erased = false;
  Text reason;  // why an entry was skipped
};


// How a run ended early: the file it was at and why, in plain words.
struct StopReport {
  bool stopped = false;
  std::string message;  // the message of the stop, as shown
  std::string file;     // host path of the file it concerns (empty: none)
  std::string cause;
};


struct UpdateState {
  PathText program_file;
  PathText payload_file;
  // The payload file was written by this run and is still there.
  bool payload_written = false;
  std::int32_t file_size = 0;
  std::int32_t image_size = 0;
  PathText collection_dir;
  // The collection directory as named on the command line by its host
  // path: what the run names when no DOS path stands for it.
  std::string named_host;
  // The collection directory as names are joined to it, taken once when the
  // installation begins.
  PathText topic_dir;
  // What the run has looked at of its topic archives, with its own changes
  // (or, in a dry run, its plans).
  CollectionModel model;
  // Payload entries whose text cannot be installed whole: they are skipped.
  std::set<const EntryNode*> unfit;
  DirectoryOrigin origin = DirectoryOrigin::kTyped;
  // The file the run is at, named by a stop.
  PathText subject;
  // Where the payload archive starts in the payload file: 0 for the data
  // file written out, the image size when a dry run reads it in the program.
  std::uint32_t payload_start = 0;
  StopReport stop;
  std::unique_ptr<EntryList> target_list;
  std::uint16_t entry_number = 0;
  // The payload's entries, counted when the installation begins.
  std::uint16_t entry_total = 0;
  // Escape ended the merge before the payload list did.
  bool escaped = false;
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
  // Enter took an existing directory: the installation runs.
  bool installing = false;
  UpdateCounts counts;
  // Told of every change the run makes, and of every entry it passes over.
  std::function<void(const UpdateChange& change)> on_change;
  // Told when the collection directory of a run without a terminal is known,
  // before any change.
  std::function<void()> on_collection;
};

// The run's one record.
UpdateState& Update();
// Back to the state before a run (tests).
void ResetUpdateState();

}  // namespace kelp
