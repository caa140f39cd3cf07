#include "driver/obsolete_items.h"

#include <optional>

#include "collection/colour_sets.h"
#include "common/strings.h"
#include "driver/snippet_merge.h"
#include "driver/update_decision.h"
#include "driver/update_executor.h"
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
  UpdateExecutor& executor = RunExecutor();
  // An archive that holds no such entry, as read before and unchanged since
  // or as read now, needs no change and no lock.
  if (const ArchiveLook* seen = executor.Peek(path);
      seen != nullptr && seen->standing != Standing::kStop &&
      DecideRemoval(path, *seen, key).kind == DecisionKind::kNothing)
    return;
  // The look at the entries and the deletion or erase are one change of the
  // archive: no other writer comes in between.
  dos::WriterLock lock;
  LockTopicDirectory(path, lock);
  const ArchiveLook& look = executor.Look(path);
  Decision decision = DecideRemoval(path, look, key);
  decision.archive = run.model.Where(path);
  CarryOut(executor, look, decision, nullptr);
}

}  // namespace kelp
