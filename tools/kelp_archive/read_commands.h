// The read side of kelp-archive: list, test, extract and print.
#pragma once

#include "command.h"

namespace kelp::tool {

// Prints the archive title and count, then one line (or JSON object) per entry.
int RunList(const Parsed& p);
// Walks every header and extracts every entry into nothing; OK or the first bad entry.
int RunTest(const Parsed& p);
// Writes the named entries (all without names) as files into a directory.
int RunExtract(const Parsed& p);
// Writes one entry's bytes to standard output.
int RunPrint(const Parsed& p);
int RunExport(const Parsed& p);

}  // namespace kelp::tool
