#include "driver/obsolete_items.h"

#include <algorithm>

#include "archive/archive_access.h"
#include "archive/archive_delete.h"
#include "archive/archive_rewrite.h"
#include "archive/entry_list.h"
#include "archive/file_masks.h"
#include "archive/rewrite_probe.h"
#include "collection/colour_sets.h"
#include "collection/fatal_stop.h"
#include "common/strings.h"
#include "driver/snippet_merge.h"
#include "driver/update_manifest.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/break_key.h"
#include "platform/screen_kit.h"
#include "services/paths.h"
#include "ui/text_output.h"

namespace kelp {

std::array<ObsoleteItem, kObsoleteRows + 1>& ObsoleteTable() {
  static std::array<ObsoleteItem, kObsoleteRows + 1> table;
  return table;
}

void ClearObsoleteTable() {
  ObsoleteTable().fill(ObsoleteItem{});
}

void SetObsoleteItem(std::uint16_t row, std::uint32_t key, std::string_view topic_file) {
  if (row < 1 || row > kObsoleteRows) return;
  ObsoleteTable()[row] = ObsoleteItem{PathText(topic_file), key};
}

void RemoveObsoleteItems() {
  WriteAt(17, 7, ColourSlot(2), " ..  Updating/Deleteing Obsolete Items ..");
  // The line shows while the removal works, not only at the next key poll.
  Kit().Present();
  // The update's own list, or the fixed one of ten rows.
  const std::span<const ObsoleteRow> list = UpdateObsoleteList();
  for (std::size_t row = 1; row <= list.size(); ++row)
    SetObsoleteItem(static_cast<std::uint16_t>(row), list[row - 1].key, list[row - 1].topic_file);
  for (int row = 1; row <= kObsoleteRows; ++row) {
    EndOnBreak();
    const ObsoleteItem& item = ObsoleteTable()[row];
    if (IsBlank(item.topic_file.view())) continue;
    RemoveObsoleteItem(TopicPath(item.topic_file.view()), item.key);
  }
}

void RemoveObsoleteItem(const PathText& path, std::uint32_t key) {
  UpdateState& run = Update();
  run.subject = path;
  const bool dry = UpdateRunOptions().dry_run;
  // An archive that holds no such entry, as read before and unchanged since
  // or as read now, needs no change and no lock.
  KnownDirectories& known = run.known;
  KnownDirectories::Answer answer = known.Holds(path, key);
  if (answer == KnownDirectories::Answer::kUnknown && !known.ChangedByRun(path))
    answer = PeekTopicArchive(path, key);
  if (answer == KnownDirectories::Answer::kNotHeld) return;
  // The look at the entries and the deletion or erase are one change of the
  // archive: no other writer comes in between.
  dos::WriterLock lock;
  LockTopicDirectory(path, lock);
  EntryList& list = *run.target_list;
  // A dry run's earlier change of this archive stands for what the file holds.
  const KnownDirectories::Plan* plan = dry ? known.PlanOf(path) : nullptr;
  if (plan != nullptr && !plan->exists) return;
  if (!FileExists(path.view()) || !LoadCollectionArchive(path, list)) return;
  ArchiveHeader local;
  ReadArchiveHeader(local);
  if (plan != nullptr) {
    // The entries the planned change took away go from the list.
    const std::vector<std::string>* names = known.NamesAsRead(path);
    for (EntryNode* n = list.first; n != nullptr;) {
      EntryNode* next = n->next;
      if (!std::binary_search(names->begin(), names->end(), n->header.Name().str()) ||
          known.HoldsAsRead(path, n->header.EntryKey()) != KnownDirectories::Answer::kHeld)
        Unlink(list, n);
      n = next;
    }
    local.SetEntryCount(plan->count);
  } else {
    known.Record(path, list);
  }
  EntryNode* node = list.first;
  while (node != nullptr && node->header.EntryKey() != key) node = node->next;
  if (node != nullptr) {
    if (!dry) known.Changed(path);
    const PathText name = node->header.Name();
    // The deletion removes the entries of that name, taken literally, that
    // carry the key: another snippet under the same name stays. The list
    // loses the same nodes, so that it tells whether any entry is left.
    FileMaskList masks;
    InitFileMaskList(masks);
    if (!AddFileName(name.view(), masks)) StopOnStatus(ArchiveStatus());
    auto obsolete = [&](const EntryHeader& h) { return h.Name() == name && h.EntryKey() == key; };
    int removed = 0;
    for (EntryNode* n = list.first; n != nullptr;) {
      EntryNode* next = n->next;
      if (obsolete(n->header)) {
        Unlink(list, n);
        ++removed;
      }
      n = next;
    }
    // A count of 0 (no header) is rebuilt by counting, never lowered below 0.
    const std::uint16_t count = local.EntryCount() <= removed
                                    ? 0
                                    : static_cast<std::uint16_t>(local.EntryCount() - removed);
    const bool erase = list.first == nullptr;
    if (dry) {
      // The checks of the change, without it.
      StopOnStatus(erase ? ProbeErase(path) : ProbeRewrite());
      CloseArchive();
      known.PlanRemoved(path, list, erase, count != 0 ? count : list.count);
    } else if (erase) {
      // Nothing stays: the archive goes in one step, never through an
      // archive without entries that a stopped run would leave behind.
      CloseArchive();
      if (!EraseFile(path.view())) StopOnStatus(kAccessDenied);
    } else {
      // The header goes out with the entries that stay, in the same step.
      SetRewriteTrailer(local);
      DeleteEntries(masks, [&](const EntryHeader& h) { return h.EntryKey() == key; });
      CloseArchive();
      StopOnStatus(ArchiveStatus());
    }
    FreeFileMaskList(masks);
    if (!dry && !erase && count != 0 && count != list.count) {
      OpenArchive(path);
      WriteArchiveHeader(local, count);
      CloseArchive();
      StopOnStatus(ArchiveStatus());
    }
    run.counts.removed += removed;
    if (run.on_change) {
      UpdateChange change;
      change.kind = ChangeKind::kRemoved;
      change.archive = path;
      change.topic_file = NameExtOf(path.view());
      change.entry_name = name;
      change.key = key;
      change.archive_erased = erase;
      run.on_change(change);
    }
  }
  ClearList(list);
}

}  // namespace kelp
