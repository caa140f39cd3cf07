#include "catalogue/collection_search.h"

#include <algorithm>
#include <span>

namespace kelp {

namespace {

struct Outcome {
  StatusCode status = kOk;
  bool hit = false;
  bool lines_to_find = false;  // a streamed hit: its lines are found in a second reading
  std::vector<LineHit> lines;
};

// The lines of a text that hold a term.
std::vector<LineHit> LinesOf(const SearchTerms& terms, EntryText& text, StatusCode* status) {
  std::vector<LineHit> lines;
  LineFinder finder(terms, [&lines](LineHit& l) { lines.push_back(std::move(l)); });
  *status = text.Read([&finder](std::span<const std::uint8_t> b) { finder.Feed(b); });
  finder.End();
  return lines;
}

// The walk buffer of a thread, kept for the archives it walks after. Small,
// so that a fresh worker's first walk costs few page faults.
constexpr std::size_t kWalkBufferSize = 64 * 1024;
std::span<std::uint8_t> WalkBuffer() {
  thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWalkBufferSize]);
  return {buffer.get(), kWalkBufferSize};
}

// The catalogue search of an archive handed over, on this thread's archive unit.
CatalogueFindings SearchHanded(HandedArchive& a, const SearchTerms& terms) {
  CatalogueFindings f;
  AdoptArchive(std::move(*a.context));
  f.survey = SurveyOpenArchive(a.start, WalkBuffer(), [&](const ArchiveEntry& e) {
    if (terms.All(terms.FoundInHeader(e.header))) f.hits.push_back(e);
  });
  ResetArchiveUnit();
  return f;
}

}  // namespace

void SearchOpenArchive(WorkerPool& pool, const SearchTerms& terms,
                       const std::vector<ArchiveEntry>& entries, const SearchCallbacks& report) {
  ReadEntriesInOrder<Outcome>(
      pool, entries,
      [&terms](const ArchiveEntry& e, EntryText& text) {
        Outcome o;
        if (text.streamed()) {
          TermFinder finder(terms);
          o.status = text.Read([&finder](std::span<const std::uint8_t> b) { finder.Feed(b); });
          o.hit = o.status == kOk && terms.All(terms.FoundInHeader(e.header) | finder.found());
          o.lines_to_find = o.hit && finder.found() != 0;
          return o;
        }
        // A text held whole is looked through at once, its lines only when it is a hit.
        std::span<const std::uint8_t> whole;
        o.status = text.Read([&whole](std::span<const std::uint8_t> b) { whole = b; });
        if (o.status != kOk) return o;
        const std::uint64_t in_text = terms.FoundInText(whole);
        o.hit = terms.All(terms.FoundInHeader(e.header) | in_text);
        if (o.hit && in_text != 0) {
          LineFinder finder(terms, [&o](LineHit& l) { o.lines.push_back(std::move(l)); });
          finder.Feed(whole);
          finder.End();
        }
        return o;
      },
      [&](std::size_t i, Outcome& o) {
        if (o.lines_to_find) {
          EntryText again(entries[i], kOk);
          o.lines = LinesOf(terms, again, &o.status);
        }
        if (o.status != kOk) {
          report.damaged(i, entries[i], o.status);
        } else if (o.hit) {
          report.hit(i, entries[i], o.lines);
        }
        return true;
      });
}

void SearchCataloguesInOrder(
    WorkerPool& pool, const SearchTerms& terms, std::size_t count,
    const std::function<std::optional<HandedArchive>(std::size_t)>& open,
    const std::function<void(std::size_t, const CatalogueFindings*)>& take) {
  // A batch of several archives keeps the hand-overs between threads few:
  // each costs about what the walk of a small archive costs.
  struct Batch {
    std::size_t first = 0;
    std::vector<std::optional<HandedArchive>> archives;
  };
  struct BatchFindings {
    std::size_t first = 0;
    std::vector<std::optional<CatalogueFindings>> findings;
  };
  const std::size_t window = std::max<std::size_t>(1, pool.threads()) * 2;
  const std::size_t batch_size = std::clamp<std::size_t>((count + window - 1) / window, 1, 16);
  OrderedResults<BatchFindings> pending(pool);
  std::size_t next = 0;
  for (;;) {
    while (next < count && pending.Pending() < window) {
      auto batch = std::make_shared<Batch>();
      batch->first = next;
      for (; next < count && batch->archives.size() < batch_size; ++next)
        batch->archives.push_back(open(next));
      pending.Submit([batch, &terms] {
        BatchFindings r;
        r.first = batch->first;
        r.findings.resize(batch->archives.size());
        for (std::size_t i = 0; i < batch->archives.size(); ++i) {
          if (batch->archives[i]) r.findings[i].emplace(SearchHanded(*batch->archives[i], terms));
        }
        return r;
      });
    }
    if (pending.Pending() == 0) return;
    const BatchFindings r = pending.Take();
    for (std::size_t i = 0; i < r.findings.size(); ++i)
      take(r.first + i, r.findings[i] ? &*r.findings[i] : nullptr);
  }
}

}  // namespace kelp
