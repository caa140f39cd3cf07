// The run's model of the collection: for each topic archive, the last look
// the run took at it (driver/update_decision.h) and whether that look still
// stands. A reading of a file stands while the file is in the state read
// (identity, size, change times), so that a run over entries that are all
// present reads each archive once; what the dry run plans to make of an
// archive stands for it from then on, whatever its file is like, so that
// the decisions after it see the collection the real run would see.
//
// Archives are known by the file a name leads to: two names of one file (a
// symbolic link to another topic archive) are one archive, and a name whose
// file a plan erased leads, as on the host, to another file whose name
// differs from it in letter case only, when there is one.
#pragma once

#include <map>
#include <set>
#include <string>

#include "common/text.h"
#include "driver/update_decision.h"

namespace kelp {

class CollectionModel {
 public:
  CollectionModel() = default;
  // settle_seconds: how long before a reading a file must have last changed
  // for that reading to stand without the writers' lock (2 by default; tests take 0).
  explicit CollectionModel(int settle_seconds) : settle_seconds_(settle_seconds) {}

  // Where the name path leads: the DOS path to read (path itself, or the
  // name of another file when a plan erased the one it names).
  PathText Where(const PathText& path) const;
  // The host path of the file path names, as the run names it in its
  // reports: once a plan erased every file of the name, the name as given.
  std::string HostName(const PathText& path) const;
  // The look that stands for path: a plan, or a reading of the file as it
  // stands now (settled_only: one of a file that had settled when it was
  // read; under the writers' lock any reading of an unchanged file stands).
  // Null when the archive must be looked at again.
  const ArchiveLook* Standing(const PathText& path, bool settled_only) const;
  // A reading of path just taken (kept only for an ordinary file read
  // whole); returns the look kept, or null.
  const ArchiveLook* Record(const PathText& path, const ArchiveLook& look);
  // The real run changed path; after is what it holds now.
  void Applied(const PathText& path, const ArchiveLook& after);
  // The dry run's plan for path: after stands for it from now on.
  void Planned(const PathText& path, const ArchiveLook& after);
  // True when the run has changed (or planned to change) the archive path leads to.
  bool ChangedByRun(const PathText& path) const;
  // True when a plan stands for path.
  bool IsPlanned(const PathText& path) const;
  void Clear() {
    known_.clear();
    changed_.clear();
    planning_ = false;
  }

 private:
  struct Known {
    ArchiveLook look;
    bool settled = false;
    bool planned = false;
  };
  // The key of the archive path leads to (the host path of its final file),
  // in *read the DOS path to read it by, and in *gone whether a plan erased
  // every file of the name (the key is then the name as given).
  std::string KeyOf(const PathText& path, PathText* read = nullptr, bool* gone = nullptr) const;
  bool PlannedAway(const std::string& key) const;
  int settle_seconds_ = 2;
  // A plan was made (a dry run): names lead to files as described above.
  bool planning_ = false;
  std::map<std::string, Known> known_;
  std::set<std::string> changed_;
};

}  // namespace kelp
