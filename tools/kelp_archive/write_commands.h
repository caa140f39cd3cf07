// The write side of kelp-archive: create, add, delete and title. Every
// change goes through the archive rewrite, so the archive's name always
// holds a complete archive, and ends with the archive header (title kept,
// count rebuilt).
#pragma once

#include "command.h"

namespace kelp::tool {

// Creates an empty archive (terminator and archive header) with a title.
int RunCreate(const Parsed& p);
// Adds files (created archive when missing), with catalogue fields and key.
int RunAdd(const Parsed& p);
// Deletes the named entries; an archive left without entries is kept.
int RunDelete(const Parsed& p);
// Shows the archive's title, or sets it.
int RunTitle(const Parsed& p);

}  // namespace kelp::tool
