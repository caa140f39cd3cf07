// Directories a run makes for itself in a directory it shares with others:
// made and marked in one step, held by the run while it lives, and removed
// without ever following a link or leaving the directory's own tree.
//
// The run that makes the directory holds it locked (flock on the directory,
// and on the mark, a file inside it) from the moment it is made until it is
// gone, and a run that dies gives the locks up. So a directory nobody holds
// is a leftover of a run that ended before its clean-up. While the run holds the directory, every
// name inside it is reached through the directory's descriptor, never by
// its path, which another user of the directory around it could swap.
#pragma once

#include <string_view>

#include "common/status.h"
#include "common/text.h"

namespace kelp::dos {

class MarkedDirectory {
 public:
  MarkedDirectory() = default;
  ~MarkedDirectory();  // gives the hold up; the directory stays
  MarkedDirectory(const MarkedDirectory&) = delete;
  MarkedDirectory& operator=(const MarkedDirectory&) = delete;

  // Makes the directory `name` (mode 0700) with the file `mark` inside: it is
  // made as `staging`, marked and locked, then renamed to `name`, so that
  // `name` never stands without its mark. 80 when either name is taken; a
  // failed step leaves nothing behind.
  StatusCode Make(const PathText& staging, const PathText& name, std::string_view mark);
  // Removes the directory with everything in it and gives the hold up: it
  // goes back to its first name, is emptied through its descriptor, and the
  // mark goes last, so that a run stopped half way leaves a leftover a later
  // run removes. A name that no longer leads to it is left alone.
  void Remove();
  bool Made() const { return mark_fd_ >= 0; }

 private:
  int mark_fd_ = -1;
  int dir_fd_ = -1;
  std::string host_;     // host path of the directory
  std::string staging_;  // its first name
  std::string mark_;
};

// Removes the directory `name` with everything in it when it is a leftover
// of a run: a directory (not a link) owned by the running user, holding
// `mark` as a regular file of that user's, and neither held by a living run.
// With unmarked_if_empty, an empty directory of the user's without the mark
// that no run holds goes too (one made under its first name by a run that
// died before marking it); one that a living run is about to mark is held.
// Inside, links are removed as links, and only subdirectories of the same
// owner on the same mount are entered. True when the directory is gone.
// Given first_name (in the same directory, free), the leftover goes back
// under it before it is emptied, and its mark goes last: a removal cut off
// half way leaves a leftover of the same kind.
bool RemoveAbandonedDirectory(const PathText& name, std::string_view mark,
                              bool unmarked_if_empty = false,
                              const PathText& first_name = PathText());

}  // namespace kelp::dos
