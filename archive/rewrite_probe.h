// The checks of a change to an archive without the change: whether a
// rewrite of the open archive, the creation of a new archive or the erasing
// of one could go ahead. A run that changes nothing (a dry run) asks these
// where it would write, so that it stops where the change would stop.
//
// Nothing here writes, creates or erases; each answer is 0 or the status the
// change itself would end with.
#pragma once

#include "common/status.h"
#include "common/text.h"

namespace kelp {

// A rewrite of the open archive (add or delete) as BeginRewrite starts it:
// the archive refused by CheckRewritable (for one not just created), the
// final file behind links, temporary names taken by another file, a
// read-only archive, and a directory that cannot take the temporary names.
StatusCode ProbeRewrite();
// CreateArchive and the rewrite that adds its first entry: no file under
// the name (nor under the name left by an erase the run makes before) and
// a directory that takes new files and the temporary names.
StatusCode ProbeCreate(const PathText& name, bool name_freed = false);
// EraseFile of the archive at name.
StatusCode ProbeErase(const PathText& name);

}  // namespace kelp
