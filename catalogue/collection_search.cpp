#include "catalogue/collection_search.h"

namespace kelp {

namespace {

struct Outcome {
  StatusCode status = kOk;
  bool hit = false;
};

}  // namespace

void SearchOpenArchive(WorkerPool& pool, const SearchTerms& terms,
                       const std::vector<ArchiveEntry>& entries, const SearchCallbacks& report) {
  if (!terms.needs_text()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (terms.All(terms.FoundInHeader(entries[i].header))) report.hit(i, entries[i]);
    }
    return;
  }
  DecodeEntriesInOrder<Outcome>(
      pool, entries,
      [&terms](const ArchiveEntry& e, DecodedEntry& d) {
        Outcome o{d.status, false};
        if (o.status == kOk)
          o.hit = terms.All(terms.FoundInHeader(e.header) | terms.FoundInText(d.bytes));
        return o;
      },
      [&](std::size_t i, Outcome& o) {
        if (o.status != kOk) {
          report.damaged(i, entries[i], o.status);
        } else if (o.hit) {
          report.hit(i, entries[i]);
        }
        return true;
      });
}

}  // namespace kelp
