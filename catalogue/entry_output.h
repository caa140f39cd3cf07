// The texts of chosen entries of the open archive written out one after the
// other, in entry order, as the print command writes them: decoded on the
// worker pool, a large text streamed block by block, every byte handed to
// the caller's writer on the caller's thread. Owns nothing beyond the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "catalogue/entry_decoding.h"
#include "common/status.h"
#include "common/worker_pool.h"

namespace kelp {

// Writes the text of each entry to write: its bytes as stored, or with
// as_text its terminal text (TerminalTextStream), never an empty span.
// after(i, status) follows
// the last byte of entry i, with the status its reading ended with; it
// returns false to stop, and no later entry is written.
void WriteEntryTexts(WorkerPool& pool, std::span<const ArchiveEntry> entries, bool as_text,
                     const std::function<void(std::span<const std::uint8_t>)>& write,
                     const std::function<bool(std::size_t index, StatusCode status)>& after);

}  // namespace kelp
