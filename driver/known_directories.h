// What the run has read of its topic archives' directories: for each archive
// the entry keys it held and the state of its file then (identity, size,
// change times). A later look at an archive whose file is still in that state
// takes the keys from here instead of reading its directory again, so that a
// run over entries that are all present reads each archive once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/entry_list.h"
#include "common/text.h"
#include "platform/dos_file_facts.h"

namespace kelp {

class KnownDirectories {
 public:
  KnownDirectories() = default;
  // settle_seconds: how long ago a file must have changed for what was read
  // of it to be kept (2 by default; tests take 0).
  explicit KnownDirectories(int settle_seconds) : settle_seconds_(settle_seconds) {}

  enum class Answer : std::uint8_t {
    kUnknown,  // not read, or the file changed since: read it again
    kHeld,     // the key is in the archive as it stands
    kNotHeld,  // the key is in no entry of the archive as it stands
  };

  // Keeps the keys and names of list, the directory just loaded from the
  // archive open in the archive unit, with the state of that open file.
  // Nothing is kept for a file that is no ordinary file.
  void Record(const PathText& path, const EntryList& list);
  // Whether the archive path names holds key, when its file is in the state
  // recorded; a symbolic link, another file, a changed one or one that had
  // changed in the last settle_seconds when it was read (a change in the
  // same tick of the file clock could follow unseen) gives kUnknown.
  Answer Holds(const PathText& path, std::uint32_t key) const;
  // Holds for a reading however recently its file had changed: for the check
  // under the writers' lock, where no other writer of the collection comes
  // between the reading and its use.
  Answer HoldsAsRead(const PathText& path, std::uint32_t key) const;
  // The entry names of the archive path names as recorded, sorted, when its
  // file is still in the state recorded, however recently it had changed:
  // for the add that follows a reading under the writers' lock. Null
  // otherwise.
  const std::vector<std::string>* NamesAsRead(const PathText& path) const;
  // Drops what is known of path, which the run has changed.
  void Changed(const PathText& path);
  // After the run added an entry (key, name) to the archive path names,
  // under the lock that its check took: the reading the check used, or for
  // a new archive none, with that entry, as of the file's state now.
  void Added(const PathText& path, std::uint32_t key, const std::string& name, bool is_new);
  // A dry run changes no archive: what its change would have made of one
  // (planned) stands for the archive from then on, whatever its file is
  // like. exists is false for an archive the change would erase; count is
  // the entry count its header would hold.
  struct Plan {
    bool exists = true;
    std::uint16_t count = 0;
  };
  // The plan for path, or null when the run planned no change of it.
  const Plan* PlanOf(const PathText& path) const;
  // The dry run's add of (key, name) to the archive path names, as Added,
  // leaving its header count at count.
  void PlanAdded(const PathText& path, std::uint32_t key, const std::string& name, bool is_new,
                 std::uint16_t count);
  // The dry run's removal from the archive path names: what stays is list;
  // erased when nothing stays.
  void PlanRemoved(const PathText& path, const EntryList& list, bool erased, std::uint16_t count);
  // True when the run has changed the archive path names.
  bool ChangedByRun(const PathText& path) const { return changed_.contains(path); }
  void Clear() {
    known_.clear();
    changed_.clear();
  }

 private:
  struct Known {
    dos::FileFacts facts;
    bool settled = false;
    std::vector<std::uint32_t> keys;  // sorted
    std::vector<std::string> names;   // sorted
    std::optional<Plan> plan;  // the run's planned change of it, if any
  };
  // The recorded reading of path (with settled_only, one of a file that had
  // settled) while its file is in the state recorded.
  const Known* Current(const PathText& path, bool settled_only) const;
  static Answer Find(const Known* known, std::uint32_t key);
  int settle_seconds_ = 2;
  std::map<PathText, Known> known_;
  std::set<PathText> changed_;
};

}  // namespace kelp
