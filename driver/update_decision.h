// What the update run does with one obsolete item or one payload entry,
// decided once from one look at its topic archive: remove these entries,
// install as NAME (extending the archive, creating it, or filling an empty
// one), present already, skip with a reason, or stop with a cause and the
// file. The deciding is the same for the real run and the dry run; only the
// executor that carries a decision out differs (driver/update_executor.h).
//
// Nothing here touches a file: the look is taken by the executor, the
// decision and what the archive holds after it are computed from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_file_facts.h"

namespace kelp {

// What stands under a topic archive's name.
enum class Standing : std::uint8_t {
  kNone,     // nothing: an archive may be made there
  kArchive,  // an archive of the collection, with entries or without (terminator and header)
  kForeign,  // a file that is none (foreign bytes, empty, a FIFO, a directory, a dangling link)
  kStop,     // an archive that cannot be read or opened for the change: the run stops
};

struct LookedEntry {
  PathText name;
  std::uint32_t key = 0;
  std::uint32_t bytes = 0;  // its header and packed data
};

// One look at a topic archive: what stands there and, for an archive, its
// entries in archive order and its header (the defaults, title "UNTITLED"
// and count 0, when it has none).
struct ArchiveLook {
  Standing standing = Standing::kNone;
  std::vector<LookedEntry> entries;
  ArchiveHeader header;
  StatusCode status = kOk;  // kStop: the status the stop shows
  // The archive file's size: as read, or as the run's changes would leave it
  // by the entries' sizes (an installed entry counts its text's size).
  std::uint64_t bytes = 0;
  // The file read (ordinary files only): its state then, so that a later
  // look can tell whether it still stands as read.
  bool has_facts = false;
  dos::FileFacts facts;
};

enum class DecisionKind : std::uint8_t {
  kNothing,  // an obsolete item the archive does not hold: nothing to change
  kRemove,   // remove the entries named, erasing the archive when none is left
  kInstall,  // install the payload entry as new_name
  kPresent,  // the archive holds the payload entry's key already
  kSkip,     // the payload entry is not installed, for reason
  kStop,     // the run stops: cause (a status, or 0 with message) on file
};

// How an install meets its archive.
enum class InstallInto : std::uint8_t {
  kExtend,     // an archive with entries
  kCreate,     // no file: the archive is made with this entry
  kFillEmpty,  // an archive of the format without entries
};

struct Decision {
  DecisionKind kind = DecisionKind::kNothing;
  // The archive as the run names it for the change and in its reports.
  PathText archive;
  PathText topic_file;  // the topic file the decision was made for
  // kRemove: the obsolete entry's name and key; every entry of that name
  // (compared as DOS names) with that key goes.
  PathText entry_name;
  std::uint32_t key = 0;
  int removed = 0;
  bool erase = false;
  // kInstall
  InstallInto into = InstallInto::kExtend;
  PathText new_name;
  std::uint32_t entry_bytes = 0;  // what the new entry adds to the archive's size, about
  bool retitle = false;  // an UNTITLED archive gets the topic table's title and its real count
  // kRemove and kInstall: the header the archive ends with (its count 0:
  // counted from the entries, as for an archive without a header).
  ArchiveHeader header;
  // kSkip
  Text reason;
  // kStop
  StatusCode cause = kOk;
  Text message;
};

// True when a and b name the same entry as the archive layer compares file
// names: letter case aside, character for character (no wildcards).
bool SameDosName(std::string_view a, std::string_view b);

// True when look is of an archive holding an entry with key.
bool HoldsKey(const ArchiveLook& look, std::uint32_t key);
// The decision for the obsolete item (path, key) on look.
Decision DecideRemoval(const PathText& path, const ArchiveLook& look, std::uint32_t key);
// The decision for a payload entry (its header) whose topic archive is path, on look.
// fits_block: the text fits the text block whole (else the entry is skipped).
Decision DecideInstall(const PathText& path, const ArchiveLook& look, const EntryHeader& entry,
                       bool fits_block = true);
// What the archive looks like once decision is carried out (its entries
// and header; kNone when it is erased). Facts are those of look.
ArchiveLook LookAfter(const ArchiveLook& look, const Decision& decision);

}  // namespace kelp
