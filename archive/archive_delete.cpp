#include "archive/archive_delete.h"

#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_rewrite.h"
#include "archive/entry_list.h"
#include "platform/dos_file_facts.h"

namespace kelp {

namespace {

// Entries that stay and follow one another in the archive: bytes start to end.
struct KeptRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t count = 0;
};

}  // namespace

void DeleteEntries(const FileMaskList& masks,
                   const std::function<bool(const EntryHeader&)>& also) {
  // One walk lists the entries to leave out, in archive order, and notes the
  // runs of those that stay, which the rewrite then copies without a second walk.
  EntryList doomed;
  doomed.name_filter = &masks;
  std::vector<KeptRun> kept;
  bool unsound = false;  // a staying entry that cannot be copied as it stands
  auto list = [&] {
    kept.clear();
    unsound = false;
    ScanOpenArchive(doomed, [&](const EntryHeader& header, std::uint32_t data_position, bool taken) {
      if (taken && (!also || also(header))) return;
      std::uint32_t start = 0;
      std::uint32_t end = 0;
      if (!EntrySpan(header, data_position, &start, &end)) {
        unsound = true;
        return;
      }
      if (!kept.empty() && kept.back().end == start) {
        kept.back().end = end;
        ++kept.back().count;
      } else {
        kept.push_back({start, end, 1});
      }
    });
  };
  list();
  if (ArchiveStatus() == kNoMatchingEntries) ArchiveStatus() = CheckRewritable();
  if (ArchiveStatus() != kOk) return;
  dos::FileFacts listed;
  dos::FactsOf(Archive().file, &listed);

  if (!BeginRewrite()) return;
  // The rewrite may have waited for another writer: the runs are byte
  // offsets of the archive as it was listed, so list it again if it changed.
  dos::FileFacts now;
  if (dos::FactsOf(Archive().file, &now) != kOk || !now.SameContentsAs(listed)) {
    list();
    if (ArchiveStatus() == kNoMatchingEntries) ArchiveStatus() = kOk;
    if (ArchiveStatus() != kOk) {
      if (ArchiveStatus() != kNotEnoughMemory) ArchiveStatus() = kBadArchiveHeader;
      AbortRewrite();
      return;
    }
  }
  if (unsound) ArchiveStatus() = kBadArchiveHeader;
  for (const KeptRun& run : kept) {
    if (ArchiveStatus() != kOk) break;
    CopyEntryRun(run.start, run.end, run.count);
  }
  if (ArchiveStatus() == kOk) {
    CommitRewrite();
  } else {
    AbortRewrite();
  }
}

}  // namespace kelp
