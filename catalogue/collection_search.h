// The search of one open archive of a collection for entries that hold
// every term of a search.
//
// A search of the catalogue fields and names reads the headers the survey
// gave and decodes nothing. A search that takes in the texts decodes every
// entry on the pool, each checked against its CRC as test checks it; an
// entry whose text fails its check is no hit and is reported instead.
// Results come back in entry order whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "catalogue/entry_decoding.h"
#include "catalogue/search_terms.h"
#include "common/status.h"
#include "common/worker_pool.h"

namespace kelp {

struct SearchCallbacks {
  // An entry that holds every term.
  std::function<void(std::size_t index, const ArchiveEntry& entry)> hit;
  // An entry whose text could not be checked: its status.
  std::function<void(std::size_t index, const ArchiveEntry& entry, StatusCode status)> damaged;
};

// Searches the entries of the open archive, calling back in entry order.
void SearchOpenArchive(WorkerPool& pool, const SearchTerms& terms,
                       const std::vector<ArchiveEntry>& entries, const SearchCallbacks& report);

}  // namespace kelp
