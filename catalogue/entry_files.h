// Entries written out as files into one directory, each under its bare name
// (extract, export).
//
// A file is written as a new file of our own that takes the entry's name in
// one step: a link standing under that name is never followed out of the
// directory, the file keeps the mode of a new file and the entry's time
// stamp, and a failed entry, or a break, leaves nothing behind. Without
// force a file standing under the name, or appearing there meanwhile, is
// kept. Failures come back in the result of each entry, never as messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/entry_decoding.h"
#include "common/status.h"
#include "common/text.h"
#include "common/worker_pool.h"
#include "platform/dos_files.h"

namespace kelp {

// The bare file name an entry is written under: what follows the last
// drive, directory or '/' delimiter, whole; never "." or "..".
std::optional<PathText> SafeFileName(const PathText& entry_name);

// Creates, exclusively, the file bytes go to before they take their final
// name: a fresh name in dir (ending in '\\') that no other file has.
StatusCode CreatePartialFile(const PathText& dir, dos::File* file, PathText* name);

// What became of one entry.
struct PlacedEntry {
  bool written = false;
  std::string host;          // the host path written (or that would have been)
  std::uint64_t size = 0;    // bytes written
  StatusCode status = kOk;   // a status when that is the cause
  std::string fault;         // else the cause in words (UTF-8); both empty when written
};

class EntryFiles {
 public:
  // dir: the DOS path of the directory, ending in '\\'; shown_dir: its name
  // for the causes. as_text writes the terminal text (UTF-8, LF).
  EntryFiles(PathText dir, std::string shown_dir, bool force, bool as_text)
      : dir_(std::move(dir)), shown_dir_(std::move(shown_dir)), force_(force), as_text_(as_text) {}

  // Writes one entry, its text read from text.
  PlacedEntry Place(const ArchiveEntry& entry, EntryText& text);

 private:
  PathText dir_;
  std::string shown_dir_;
  bool force_;
  bool as_text_;
  // The host files written, with the entry each holds: no entry is written over another.
  std::map<std::string, std::string> written_;
};

// Writes the entries of the open archive through files, decoded on the
// pool; each entry's outcome goes to done, in entry order.
void WriteEntries(WorkerPool& pool, const std::vector<ArchiveEntry>& entries, EntryFiles& files,
                  const std::function<void(const ArchiveEntry&, const PlacedEntry&)>& done);

}  // namespace kelp
