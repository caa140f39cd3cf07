// Removal of the fixed list of obsolete snippets from the user's topic
// archives, by topic file and EntryKey, before any new entry is installed.
// A topic archive that loses its last entry is erased.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"

namespace kelp {

struct ObsoleteItem {
  PathText topic_file;  // empty: the row is empty
  std::uint32_t key = 0;
};

inline constexpr int kObsoleteRows = 20;

// The 20 rows, numbered 1 to 20 (index 0 unused).
std::array<ObsoleteItem, kObsoleteRows + 1>& ObsoleteTable();
// Empties every row.
void ClearObsoleteTable();
// Sets row (1..20; others ignored) to the key and topic file (cut to 79).
void SetObsoleteItem(std::uint16_t row, std::uint32_t key, std::string_view topic_file);
// Shows the obsolete-items line, fills the first rows with the update's
// obsolete list (the fixed ten unless the update has a list of its own) and
// removes every listed entry from its archive in the collection directory.
void RemoveObsoleteItems();
// Removes the first entry whose EntryKey is key from the topic archive at
// path (with any other entry of its name and key, never one of its name under
// another key); erases the archive when none is left.
// A failed deletion ends the run, the archive as it was.
void RemoveObsoleteItem(const PathText& path, std::uint32_t key);

}  // namespace kelp
