// Interim forms of the collection environment's services that the update
// run needs before the collection environment itself is in the library: the
// text block, the payload list, the environment's start and end, and the
// proposed collection directory. Each keeps the behaviour the run relies
// on and nothing more; the real units replace them one by one.
#pragma once

#include <cstdint>
#include <memory>

#include "collection/entry_list.h"
#include "common/status.h"
#include "common/text.h"

namespace kelp::interim {

// The one text block and its size.
std::uint8_t* TextBlock();
std::uint16_t TextBlockSize();
// Makes the text block (64000 bytes); false when memory is short.
bool MakeTextBlock(std::uint16_t size = 64000);
void FreeTextBlock();

// The payload list, made at start-up.
EntryList& PayloadList();

// Start-up of the environment: the payload list emptied, the text block
// made, the current directory and text mode remembered, and the end-of-run
// routine installed (windows closed, list and block freed, text mode,
// cursor and directory restored).
void InitCollectionEnvironment();

// Proposes the collection directory: the KELP variable's directory when it
// exists, else the current directory.
void FindCollectionDir(PathText& dir);

}  // namespace kelp::interim
