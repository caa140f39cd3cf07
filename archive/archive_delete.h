// Deleting entries from the open archive by name, through the same rewrite
// as adding: the entries that stay are copied as bytes into a new archive
// that then takes the archive's name.
#pragma once

#include <functional>

#include "archive/archive_format.h"
#include "archive/file_masks.h"

namespace kelp {

// Removes every entry whose name matches a mask (an empty list matches
// every entry) and leaves the archive closed. ArchiveStatus 0 (also when
// nothing matched: every entry is copied); 8 or 9964 met while listing, or
// 9965 for a file that is no archive (the archive untouched and still open);
// the I/O code, 9964, 100 or 101 of a
// failed rewrite (the archive as it was, closed). When the rewrite had to
// wait for another writer that changed the archive, the archive is listed
// again as that writer left it. With also, an entry whose name matches goes
// only when also is true for its header (a key, for instance).
void DeleteEntries(const FileMaskList& masks,
                   const std::function<bool(const EntryHeader&)>& also = nullptr);

}  // namespace kelp
