// The run's private directory for its temporary files: made fresh in the
// current directory for one run, so that no file of the user's is replaced
// or erased, and removed with what it holds when the run ends.
#pragma once

#include "common/text.h"

namespace kelp {

// Makes a new directory with a name no entry of the current directory has
// ("KU" and six hexadecimal digits, ".TMP") and a mark file inside; true
// with its relative name in *name. Work directories that runs stopped
// before their end left in the current directory go first. Its removal is
// installed as an end-of-run routine.
bool MakeWorkDirectory(PathText* name);
// Removes the marked work directories of earlier runs from the current
// directory; a directory without the mark is never touched.
void RemoveStaleWorkDirectories();
// The directory made by MakeWorkDirectory (empty when there is none).
const PathText& WorkDirectory();
// Removes the work directory and everything in it (one level of
// subdirectories); nothing when there is none.
void RemoveWorkDirectory();

}  // namespace kelp
