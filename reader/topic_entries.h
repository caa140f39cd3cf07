// The entries of one topic archive as the entry list shows them: the
// headers as the walk read them, in the order of a sort mode, and the line
// of each in the list-line format (a '*' in the first column for a new
// entry, then the name, the subject, the author and the date).
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/entry_decoding.h"
#include "archive/entry_list.h"
#include "common/text.h"
#include "reader/new_mark.h"

namespace kelp {

struct TopicEntries {
  PathText path;                      // the archive
  std::vector<ArchiveEntry> entries;  // in archive order
  std::vector<std::uint32_t> order;   // indexes into entries, as shown
  Text fault;                         // what the walk found wrong; empty when sound
};

// Reads the directory of the archive at path (the archive unit is left
// reset); the entries before a fault are kept and the fault said.
TopicEntries LoadTopicEntries(const PathText& path);

// Puts order in the sort mode: NUMBER archive order; FROM, SUBJECT and DATE
// by author, subject (byte order) or date, where among equal keys the entry
// read later comes first, as the entry list inserts them.
void SortTopicEntries(TopicEntries& topic, SortMode mode);

// The next sort mode after mode (NUMBER, FROM, SUBJECT, DATE, NUMBER ...).
SortMode NextSortMode(SortMode mode);
// "NUMBER", "FROM", "SUBJECT", "DATE".
const char* SortModeName(SortMode mode);

// The list line of an entry, width characters (code page 437, unfiltered:
// the caller writes it as cells).
Text EntryLine(const EntryHeader& header, const NewMark& mark, int width);

}  // namespace kelp
