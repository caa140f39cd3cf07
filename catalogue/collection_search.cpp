#include "catalogue/collection_search.h"

#include <algorithm>
#include <span>

namespace kelp {

namespace {

struct Outcome {
  StatusCode status = kOk;
  bool hit = false;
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

// The search of one entry's text: held whole, it is looked through at once
// and its lines only when it is a hit; streamed, a second reading finds the
// lines of a hit.
Outcome SearchEntry(const SearchTerms& terms, const ArchiveEntry& e, EntryText& text,
                    bool lines) {
  Outcome o;
  if (text.streamed()) {
    TermFinder finder(terms);
    o.status = text.Read([&finder](std::span<const std::uint8_t> b) { finder.Feed(b); });
    o.hit = o.status == kOk && terms.All(terms.FoundInHeader(e.header) | finder.found());
    if (lines && o.hit && finder.found() != 0) {
      EntryText again(e, kOk);
      o.lines = LinesOf(terms, again, &o.status);
    }
    return o;
  }
  // A held text comes in one block.
  std::span<const std::uint8_t> whole;
  o.status = text.Read([&whole](std::span<const std::uint8_t> b) { whole = b; });
  if (o.status != kOk) return o;
  const std::uint64_t in_text = terms.FoundInText(whole);
  o.hit = terms.All(terms.FoundInHeader(e.header) | in_text);
  if (lines && o.hit && in_text != 0) {
    LineFinder finder(terms, [&o](LineHit& l) { o.lines.push_back(std::move(l)); });
    finder.Feed(whole);
    finder.End();
  }
  return o;
}

void Report(const SearchCallbacks& report, std::size_t i, const ArchiveEntry& e, Outcome& o) {
  if (o.status != kOk) {
    report.damaged(i, e, o.status);
  } else if (o.hit) {
    report.hit(i, e, o.lines);
  }
}

}  // namespace

void SearchOpenArchive(WorkerPool& pool, const SearchTerms& terms,
                       const std::vector<ArchiveEntry>& entries, const SearchCallbacks& report) {
  ReadEntriesInOrder<Outcome>(
      pool, entries,
      [&](const ArchiveEntry& e, EntryText& text) {
        return SearchEntry(terms, e, text, report.lines);
      },
      [&](std::size_t i, Outcome& o) {
        Report(report, i, entries[i], o);
        return true;
      });
}

void SearchTextsInOrder(WorkerPool& pool, const SearchTerms& terms, std::size_t count,
                        const std::function<const std::vector<ArchiveEntry>*(std::size_t)>& open,
                        const std::function<void(std::size_t)>& begin,
                        const SearchCallbacks& report,
                        const std::function<void(std::size_t, bool)>& end) {
  std::vector<const std::vector<ArchiveEntry>*> opened(count, nullptr);
  ReadArchivesInOrder<Outcome>(
      pool, count,
      [&](std::size_t i, std::vector<ArchiveEntry>* entries) {
        opened[i] = open(i);
        if (opened[i] == nullptr) return false;
        *entries = *opened[i];
        return true;
      },
      [&](const ArchiveEntry& e, EntryText& text) {
        return SearchEntry(terms, e, text, report.lines);
      },
      begin, [&](std::size_t a, std::size_t i, Outcome& o) { Report(report, i, (*opened[a])[i], o); },
      end);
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
