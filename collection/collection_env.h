// The collection environment: what the program sets up last at start-up and
// undoes first at the end.
//
// Start-up makes the payload list and the TextBlock, reads READER.INI when
// the program is the reader (its path holds "READ"), takes KELPDIR from the
// KELP variable, fixes the colour set, remembers the text mode and the
// current directory, and installs the end-of-run routine in the program's
// chain (platform/exit_chain.h). That routine closes the windows, writes
// READER.INI when it was read, frees the list and the block, and restores
// the text mode, the cursor and the directory. Nothing here fails: a
// TextBlock that memory cannot hold is missing (null, size 0).
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/entry_list.h"

namespace kelp {

inline constexpr std::uint16_t kTextBlockSize = 64000;

// Start-up for the running program (its own path) or for program_file; a
// second call while the environment is active does nothing.
void InitCollectionEnvironment();
void InitCollectionEnvironment(std::string_view program_file);
// The end-of-run routine (installed by InitCollectionEnvironment; runs once).
void EndCollectionEnvironment();
// True between start-up and the end-of-run routine.
bool CollectionEnvironmentActive();

// The payload list; only while the environment is active.
EntryList& PayloadList();
// The payload list, or null when it is not made.
EntryList* PayloadListIfMade();
// The one text block and its size: 64000 bytes, or the largest free block
// less 64000 when that is smaller; null and 0 when neither leaves any.
std::uint8_t* TextBlock();
std::uint16_t TextBlockSize();

}  // namespace kelp
