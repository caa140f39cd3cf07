#include "archive/archive_delete.h"

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "collection/entry_list.h"

namespace kelp {

void DeleteEntries(const FileMaskList& masks) {
  // The entries to leave out, in archive order.
  EntryList doomed;
  doomed.name_filter = &masks;
  ScanOpenArchive(doomed);
  if (ArchiveStatus() == kNoMatchingEntries) ArchiveStatus() = CheckRewritable();
  if (ArchiveStatus() != kOk) return;

  if (!BeginRewrite()) return;
  ArchiveContext& archive = Archive();
  archive.read_position = archive.first_entry_offset;
  if (StatusCode e = archive.file.Seek(archive.read_position, dos::SeekOrigin::kStart)) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }
  const EntryNode* next_doomed = doomed.first;
  EntryHeader header;
  std::uint32_t data_position = 0;
  while (ArchiveStatus() == kOk && ReadEntryHeader(header, data_position)) {
    if (next_doomed != nullptr && header.Name() == next_doomed->header.Name()) {
      next_doomed = next_doomed->next;
      continue;
    }
    CopyEntry(header, data_position);
  }
  if (ArchiveStatus() == kOk) {
    CommitRewrite();
  } else {
    AbortRewrite();
  }
}

}  // namespace kelp
