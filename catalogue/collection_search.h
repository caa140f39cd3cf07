// The search of a collection's archives for entries that hold every term of
// a search.
//
// A search of the catalogue fields and names walks the archives' headers and
// decodes nothing. A search that takes in the texts decodes every entry of
// an open archive on the pool, each checked against its CRC as test checks
// it; an entry whose text fails its check is no hit and is reported instead.
// Results come back in archive and entry order whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "catalogue/entry_decoding.h"
#include "catalogue/search_terms.h"
#include "catalogue/text_search.h"
#include "common/status.h"
#include "common/worker_pool.h"

namespace kelp {

struct SearchCallbacks {
  // An entry that holds every term, with the lines of its text that hold
  // one (none when the text is not searched or holds no term).
  std::function<void(std::size_t index, const ArchiveEntry& entry,
                     const std::vector<LineHit>& lines)>
      hit;
  // False when only the hits count (a count, the archives with a hit): the
  // lines of a text are then not looked for.
  bool lines = true;
  // An entry whose text could not be checked: its status.
  std::function<void(std::size_t index, const ArchiveEntry& entry, StatusCode status)> damaged;
};

// Searches the entries of the open archive, texts included (terms.needs_text()),
// calling back in entry order. A text is read block by block: a large one is
// never held whole (its lines are found in a second reading, when it is a hit).
void SearchOpenArchive(WorkerPool& pool, const SearchTerms& terms,
                       const std::vector<ArchiveEntry>& entries, const SearchCallbacks& report);

// Searches the texts (and fields) of count archives as SearchOpenArchive
// does, the runs of the next archive decoded while the last ones of the one
// before are taken. open(i) opens archive i on the caller's thread as its
// unit's archive and gives its entries (null when it cannot be opened; the
// entries must live until end(i)); begin(i) comes before archive i's
// results, report takes them, end(i, opened) follows them, all in archive
// order.
void SearchTextsInOrder(WorkerPool& pool, const SearchTerms& terms, std::size_t count,
                        const std::function<const std::vector<ArchiveEntry>*(std::size_t)>& open,
                        const std::function<void(std::size_t)>& begin,
                        const SearchCallbacks& report, const std::function<void(std::size_t, bool)>& end);

// An archive the caller's thread opened and hands over to a worker.
struct HandedArchive {
  std::shared_ptr<ArchiveHandle> context;  // as ReleaseArchive gave it
  std::uint32_t start = 0;                  // where the archive begins in its file
};

// What the search of one archive's catalogue fields found.
struct CatalogueFindings {
  std::vector<ArchiveEntry> hits;  // in entry order
  ArchiveSurvey survey;            // the walk's account, its entries not kept
};

// The most threads a search of the catalogue fields uses: it is bound by the
// caller's opening of the archives, which about four workers keep pace with.
inline constexpr unsigned kCatalogueSearchThreads = 4;

// Searches the catalogue fields of count archives. open(i) opens archive i
// on the caller's thread (the host layer's names serve it alone) and hands
// it over, or gives nothing when it cannot be opened; workers walk the
// headers of a batch of archives a task; take(i, findings) has each
// archive's findings on the caller's thread, in archive order (null for an
// archive that was not opened). At most two batches a worker are open.
void SearchCataloguesInOrder(
    WorkerPool& pool, const SearchTerms& terms, std::size_t count,
    const std::function<std::optional<HandedArchive>(std::size_t)>& open,
    const std::function<void(std::size_t, const CatalogueFindings*)>& take);

}  // namespace kelp
