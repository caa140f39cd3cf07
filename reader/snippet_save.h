// Saving a snippet as a file: its stored bytes, under the entry's name with
// the TEXTEXT extension, in a directory the user confirms. A file already
// there is replaced only when the user says so, and then in one step (the
// name shows the old or the new file at every moment); a link under the
// name is refused, never written through.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "archive/archive_format.h"
#include "common/status.h"
#include "common/text.h"

namespace kelp {

// The file name a snippet is saved under: the entry's name with ext
// instead of its extension (the name as it is when ext is empty).
PathText SaveName(const EntryHeader& header, std::string_view ext);

struct SaveOutcome {
  bool saved = false;
  PathText path;  // the file written, or that would have been
  Text message;   // what happened, for the user
};

// Writes bytes to dir\name. ask_replace is asked before a file under the
// name is replaced; false leaves it alone.
SaveOutcome SaveSnippet(const PathText& dir, const PathText& name,
                        std::span<const std::uint8_t> bytes,
                        const std::function<bool(const PathText& path)>& ask_replace);

}  // namespace kelp
