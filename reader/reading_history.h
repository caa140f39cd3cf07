// The snippets opened last, newest first, kept between runs in a file of
// lines beside READER.INI. A missing or unreadable file is an empty
// history; a history that cannot be written is not kept, silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

namespace kelp {

struct HistoryItem {
  PathText archive;       // DOS path of the topic archive
  PathText name;          // the entry's name
  std::uint32_t key = 0;  // its EntryKey
  Text subject;
  bool operator==(const HistoryItem&) const = default;
};

inline constexpr std::size_t kHistoryLength = 20;

// The history file's name beside READER.INI.
inline constexpr const char* kHistoryFileName = "READER.HST";

// Reads the history from path; empty when there is none.
std::vector<HistoryItem> ReadHistory(const PathText& path);
// Writes the history to path (replacing it in one step); false when it cannot.
bool WriteHistory(const PathText& path, const std::vector<HistoryItem>& items);
// Puts item first, removing an earlier line for the same snippet, keeping kHistoryLength.
void Remember(std::vector<HistoryItem>& items, const HistoryItem& item);

// One line of the file, and back; false for a line that is none.
std::string HistoryLine(const HistoryItem& item);
bool ParseHistoryLine(std::string_view line, HistoryItem* item);

}  // namespace kelp
