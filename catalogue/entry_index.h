// The index of a collection written out as plain files: one row an entry
// with its catalogue fields and the file that holds its text, as JSON and as
// CSV for spreadsheets. Building a text here never fails.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_format.h"

namespace kelp {

struct IndexRow {
  std::string archive;  // host path of the topic archive (UTF-8)
  std::string file;     // host path of the written file, relative to the export's root (UTF-8)
  EntryHeader header;
};

// {"directory":DIR,"entries":[{...}, ...]}, one entry a line.
std::string IndexJson(const std::string& directory, const std::vector<IndexRow>& rows);
// A header line, then one line an entry; fields quoted where they must be
// (RFC 4180), texts in UTF-8, lines ended by CR LF.
std::string IndexCsv(const std::vector<IndexRow>& rows);

}  // namespace kelp
