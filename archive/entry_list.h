// The in-memory directory of one snippet archive: one node per entry with a
// copy of its header and the place of its packed data.
//
// Nodes come from AllocBlock one at a time, so a short heap ends a load with
// ArchiveStatus 8 instead of a fatal error. Outcomes travel in ArchiveStatus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "archive/archive_format.h"
#include "archive/file_masks.h"
#include "common/text.h"

namespace kelp {

enum class SortMode : std::uint8_t { kNumber = 0, kFrom = 1, kSubject = 2, kDate = 3 };

struct EntryNode {
  EntryNode* next = nullptr;
  EntryNode* prev = nullptr;
  EntryHeader header;
  std::int32_t data_position = 0;  // EntryDataPosition: offset of the packed data
  std::uint8_t tag = 1;
};

// Settings of a pick-list view over the list; this program never shows one.
struct EntryListView {
  Text title;
};

class EntryList {
 public:
  EntryList() = default;
  // Frees the nodes (without touching the open archive; ClearList closes it).
  ~EntryList();
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  EntryNode* first = nullptr;
  EntryNode* last = nullptr;
  std::uint16_t count = 0;
  const FileMaskList* name_filter = nullptr;  // not owned; none takes every entry
  SortMode sort_mode = SortMode::kNumber;
  EntryNode* current = nullptr;
  std::uint16_t top_position = 1;
  std::uint16_t cursor_position = 1;
  EntryListView view;
};

// An empty list: no nodes, SortMode NUMBER, no filter, positions 1.
std::unique_ptr<EntryList> NewEntryList();
// Opens the archive at path and fills the list with its directory, leaving
// the archive open; ArchiveStatus 0, 19906 (no entry taken), 9965 (not an
// archive), 9964 (damaged header), 8 (no memory), 103 (not open) or an I/O code.
void LoadDirectory(const PathText& path, EntryList& list);
// Told of every entry a scan walks, whether the list takes it or not.
using ScanObserver =
    std::function<void(const EntryHeader& header, std::uint32_t data_position, bool taken)>;

// Fills the list from the archive that is already open, walking from its
// first entry; the outcomes of LoadDirectory, with ArchiveStatus set to 0 first.
void ScanOpenArchive(EntryList& list, const ScanObserver& observer = nullptr);
// The node at the 1-based index; the first node for 0 or an index beyond the end.
EntryNode* NodeAt(const EntryList& list, int index);
// Removes node from the list and frees it; a node not in the list changes nothing.
void Unlink(EntryList& list, EntryNode* node);
// Writes value into every node's tag.
void SetAllTags(EntryList& list, std::uint8_t value);
// Closes the open archive, frees every node and resets the view position.
void ClearList(EntryList& list);
// ClearList, then frees the list object itself.
void DestroyList(std::unique_ptr<EntryList>& list);

}  // namespace kelp
