// The collection side of kelp-archive: search and topics, over a collection
// directory or a list of archives.
#pragma once

#include "command.h"

namespace kelp::tool {

// Prints the entries that hold every term, one line (or JSON object) a hit.
int RunSearch(const Parsed& p);
// Prints each topic archive of a directory with its title, counts, sizes and state.
int RunTopics(const Parsed& p);

}  // namespace kelp::tool
