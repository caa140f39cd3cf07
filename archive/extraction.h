// Extraction of one entry of the open archive into a sink of the caller's,
// block by block, with the CRC-16 check of the data.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "archive/decoder.h"
#include "archive/entry_list.h"
#include "common/text.h"

namespace kelp {

// The caller's routine that receives the blocks of one extraction.
using ExtractSink = BlockSink;

// Stores the sink for the next ExtractEntry; that extraction clears it again.
void SetExtractSink(ExtractSink sink);
// True while a sink is set.
bool ExtractSinkSet();
// Clears the archive hooks at program start: the extract sink and the header filler.
void ClearArchiveHooks();

// Extracts the entry with this header whose packed data start at
// data_position in the open archive, delivering its bytes to the sink in
// blocks (4096..4155 bytes for "-kp1-", 4096 for "-kp0-", the last shorter).
// ArchiveStatus: 0, 8 (no memory), 19960 (unknown method), 19962 (CRC differs,
// after every block was delivered), 100 or an I/O code. The name takes no part.
void ExtractEntry(const EntryHeader& header, std::uint32_t data_position,
                  const PathText& output_name = PathText());
// Extracts the entry of a node of the open archive's entry list, as above.
void ExtractEntry(const EntryNode& node, const PathText& output_name = PathText());

// Copies size stored bytes from the archive's current position through the
// output channel in blocks of 4096; 0, 100 for a short read, or the I/O code.
StatusCode CopyStoredData(std::uint32_t size, OutputChannel& output);

}  // namespace kelp
