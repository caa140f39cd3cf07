/*
 * Builds and edits a doubly linked list of the open archive's entries. LoadDirectory opens the
 * archive and hands over to ScanOpenArchive, which empties the list, walks the entry chain,
 * filters by name and links a copy of each accepted header in the order sort_mode asks for.
 * Outcomes travel through the shared ArchiveStatus, which also decides whether the scan goes on.
 */
#include "archive/entry_list.h"

#include <new>

#include "archive/archive_access.h"
#include "common/work_meter.h"
#include "services/memory.h"

namespace kelp {
namespace {

EntryNode* NewNode() {
  void* block = nullptr;
  if (!AllocBlock(&block, sizeof(EntryNode))) return nullptr;
  // The block is raw memory, so the node is constructed in place; FreeNode mirrors this with an
  // explicit destructor call and the same size.
  return new (block) EntryNode();
}

void FreeNode(EntryNode* node) {
  node->~EntryNode();
  void* block = node;
  FreeBlock(&block, sizeof(EntryNode));
}

void FreeNodes(EntryList& list) {
  EntryNode* n = list.first;
  while (n != nullptr) {
    // The successor is read before the node that holds it is freed.
    EntryNode* next = n->next;
    FreeNode(n);
    n = next;
  }
  list.first = nullptr;
  list.last = nullptr;
  list.count = 0;
}

// Byte-string order with the shorter first on a common prefix.
bool KeyLess(const EntryList& list, const EntryNode& a, const EntryNode& b) {
  switch (list.sort_mode) {
    case SortMode::kFrom:
      return a.header.Author() < b.header.Author();
    case SortMode::kSubject:
      return a.header.Subject() < b.header.Subject();
    case SortMode::kDate:
      return a.header.FileDate() < b.header.FileDate();
    case SortMode::kNumber:
      break;
  }
  // Number order has no key. With false for every pair, InsertOrdered would put each node at the
  // head and reverse the archive order, so the scan uses Append for it.
  return false;
}

void Append(EntryList& list, EntryNode* node) {
  if (list.first == nullptr) {
    list.first = list.last = node;
    return;
  }
  list.last->next = node;
  node->prev = list.last;
  list.last = node;
}

// Places node before the first node whose key is equal or greater, so that
// among equal keys the node read later comes first.
void InsertOrdered(EntryList& list, EntryNode* node) {
  if (list.first == nullptr) {
    list.first = list.last = node;
    return;
  }
  EntryNode* p = list.first;
  while (p->next != nullptr && KeyLess(list, *p, *node)) p = p->next;
  // The walk stops at the last node without comparing it, so this test decides the side. With keys
  // B and D, C stops at D and goes before it; E also stops at D but goes after it.
  if (KeyLess(list, *p, *node)) {
    node->prev = p;
    node->next = p->next;
    if (p->next != nullptr) p->next->prev = node;
    p->next = node;
  } else {
    node->next = p;
    node->prev = p->prev;
    if (p->prev != nullptr) {
      p->prev->next = node;
    } else {
      list.first = node;
    }
    p->prev = node;
  }
  EntryNode* end = list.first;
  while (end->next != nullptr) end = end->next;
  list.last = end;
}

}  // namespace

EntryList::~EntryList() {
  FreeNodes(*this);
}

std::unique_ptr<EntryList> NewEntryList() {
  return std::make_unique<EntryList>();
}

void ScanOpenArchive(EntryList& list, const ScanObserver& observer) {
  // A full list is dropped from the head by a new load; free it instead.
  FreeNodes(list);
  // The loop below runs only while the status is kOk, so an error left from earlier work would end
  // the scan at once.
  ArchiveStatus() = kOk;
  if (!ArchiveIsOpen()) {
    ArchiveStatus() = kFileNotOpen;
    return;
  }
  ArchiveContext& archive = Archive();
  archive.read_position = archive.first_entry_offset;
  EntryHeader header;
  std::uint32_t data_position = 0;
  ChainReader chain;
  while (ArchiveStatus() == kOk && chain.Next(header, data_position)) {
    if (list.name_filter != nullptr && !MatchesAnyMask(header.Name(), *list.name_filter)) {
      if (observer) observer(header, data_position, false);
      continue;
    }
    if (observer) observer(header, data_position, true);
    EntryNode* node = NewNode();
    if (node == nullptr) {
      // Nodes linked so far stay in the list, and count matches them.
      ArchiveStatus() = kNotEnoughMemory;
      break;
    }
    node->header = header;
    node->data_position = static_cast<std::int32_t>(data_position);
    node->tag = 1;
    if (list.sort_mode == SortMode::kNumber) {
      Append(list, node);
    } else {
      InsertOrdered(list, node);
    }
    ++list.count;
  }
  // Only a clean walk is turned into kNoMatchingEntries; an error from the chain or from
  // allocation is kept.
  if (ArchiveStatus() == kOk && list.count == 0) ArchiveStatus() = kNoMatchingEntries;
  SetAllTags(list, 0);
}

void LoadDirectory(const PathText& path, EntryList& list) {
  MeterScope meter(Meter().reload_ns);
  ++Meter().reloads;
  OpenArchive(path);
  if (ArchiveStatus() == kNotAnArchive) {
    // No method ID: there is no first entry to scan from.
    FreeNodes(list);
    return;
  }
  ScanOpenArchive(list);
}

EntryNode* NodeAt(const EntryList& list, int index) {
  if (index <= 0) return list.first;
  EntryNode* n = list.first;
  // Index 3 takes two steps from the first node, for i = 1 and 2.
  for (int i = 1; n != nullptr && i < index; ++i) n = n->next;
  return n != nullptr ? n : list.first;
}

void Unlink(EntryList& list, EntryNode* node) {
  EntryNode* before = nullptr;
  EntryNode* n = list.first;
  // The search from the head proves membership before node is dereferenced, and yields the
  // predecessor.
  while (n != nullptr && n != node) {
    before = n;
    n = n->next;
  }
  if (n == nullptr) return;
  if (before != nullptr) {
    before->next = node->next;
  } else {
    list.first = node->next;
  }
  if (node->next != nullptr) node->next->prev = before;
  if (list.last == node) list.last = before;
  // Runs after first has been updated, so removing the current head moves current to the new head,
  // or to null when the list is now empty.
  if (list.current == node) list.current = list.first;
  --list.count;
  FreeNode(node);
}

void SetAllTags(EntryList& list, std::uint8_t value) {
  for (EntryNode* n = list.first; n != nullptr; n = n->next) n->tag = value;
}

void ClearList(EntryList& list) {
  CloseArchive();
  FreeNodes(list);
  // The list is empty here, so current becomes null rather than pointing at a freed node.
  list.current = list.first;
  list.top_position = 1;
  list.cursor_position = 1;
}

void DestroyList(std::unique_ptr<EntryList>& list) {
  if (list == nullptr) return;
  ClearList(*list);
  list.reset();
}

}  // namespace kelp
