// The run's private directory for its temporary files: made fresh in the
// current directory for one run, so that no file of the user's is replaced
// or erased, and removed with what it holds when the run ends.
#pragma once

#include "common/text.h"

namespace kelp {

// Makes a new directory with a name no entry of the current directory has
// ("KU" and six hexadecimal digits, ".TMP"), marked in the same step (made
// as "KU??????.NEW" and renamed once marked) and held while the run lives;
// true with its relative name in *name. Work directories that runs stopped
// before their end left in the current directory go first. Its removal is
// installed as an end-of-run routine.
bool MakeWorkDirectory(PathText* name);
// Removes the work directories of earlier runs that ended before their
// clean-up from the current directory: only directories of the running
// user's, held by no living run, marked (or empty under their first name),
// and no link; what they hold is removed without following a link.
void RemoveStaleWorkDirectories();
// The directory made by MakeWorkDirectory (empty when there is none).
const PathText& WorkDirectory();
// Removes the work directory and everything in it (one level of
// subdirectories); nothing when there is none.
void RemoveWorkDirectory();

}  // namespace kelp
