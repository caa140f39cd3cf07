// Decoding the entries of the open archive on a worker pool, handing the
// results back in entry order.
//
// The caller's thread reads the packed bytes of a run of entries in one
// read (the host layer serves that thread only); a worker decodes each entry
// from those bytes and runs the caller's work on its text; the caller takes
// each result in entry order. An entry a worker cannot finish from the bytes
// it holds (a stored entry cut short, a stream that runs past them, an
// unknown method, a failed read) is extracted on the caller's thread by
// ExtractEntry instead, so every result, status and delivered byte is what
// one thread extracting entry after entry would have had. At most a few
// runs per worker are held at once: memory stays bounded by the threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_format.h"
#include "common/status.h"
#include "common/worker_pool.h"

namespace kelp {

// One entry of the open archive: its header and where its packed data begin.
struct ArchiveEntry {
  EntryHeader header;
  std::uint32_t data_position = 0;
};

// What ExtractEntry delivers for an entry: every byte handed to the sink, and
// the status it leaves (0, 19960, 19962, 100 or an I/O code).
struct DecodedEntry {
  StatusCode status = kOk;
  std::vector<std::uint8_t> bytes;
};

// An entry's text as the work of a read command gets it: held whole for an
// entry a worker decoded, or streamed from the archive block by block on the
// caller's thread for a large one, so that no entry is ever held whole beyond
// kLargestHeldEntry bytes.
class EntryText {
 public:
  // A text decoded whole.
  explicit EntryText(DecodedEntry* decoded) : decoded_(decoded) {}
  // A text streamed from the open archive, or (fault set) not read at all.
  EntryText(const ArchiveEntry& entry, StatusCode fault) : entry_(&entry), fault_(fault) {}

  // Hands every byte, in order, to block (never with an empty span); the
  // status the reading ended with (0, 19960, 19962, 100, 9964 for a header
  // of impossible shape, an I/O code). Called once.
  StatusCode Read(const std::function<void(std::span<const std::uint8_t>)>& block);
  // True when the text comes from the archive on the caller's thread as it
  // is read (work may then use the host layer).
  bool streamed() const { return decoded_ == nullptr; }

 private:
  DecodedEntry* decoded_ = nullptr;
  const ArchiveEntry* entry_ = nullptr;
  StatusCode fault_ = kOk;
};

// Entries whose text is larger are streamed, never held whole.
inline constexpr std::uint32_t kLargestHeldEntry = 1u << 20;

namespace entry_decoding {

// The packed bytes of consecutive entries, read in one go.
struct PackedRun {
  std::size_t first = 0;     // index of its first entry
  std::size_t count = 0;     // entries it serves
  std::uint32_t start = 0;   // file offset of bytes[0]
  bool ends_file = false;    // the file ends with the bytes held
  bool read_failed = false;  // nothing held: every entry is extracted on the caller's thread
  std::uint64_t unpacked = 0;  // the text its entries decode to, at most
  std::vector<std::uint8_t> bytes;
};

// True when a header's sizes cannot be trusted: a HeaderSize other than 187
// + the name length, or stored data whose two sizes differ (the bytes would
// run into the next entry).
bool ImpossibleShape(const EntryHeader& header);
// True when an entry is read on the caller's thread, streamed: its text is
// large, or its header of a shape no reader trusts.
bool ReadOnCaller(const ArchiveEntry& entry);
// Reads, on the caller's thread, the run of entries that begins at first:
// as many as fit run_bytes (one at the least), with some bytes beyond the
// last entry's data, as far as the file goes. An entry read on the caller
// is a run of its own that holds no bytes.
PackedRun ReadRun(std::span<const ArchiveEntry> entries, std::size_t first, std::uint32_t file_size,
                  std::uint32_t run_bytes);
// The packed bytes a run aims at: enough runs for every worker to have
// several, but no run so small that reading it costs more than decoding it.
std::uint32_t RunBytes(std::span<const ArchiveEntry> entries, unsigned workers);
// Decodes entry from the run's bytes into *out; false, *out then unused,
// when the outcome depends on bytes the run does not hold.
bool DecodeFromRun(const PackedRun& run, const ArchiveEntry& entry, DecodedEntry* out);
// Extracts entry from the open archive on the caller's thread with ExtractEntry.
DecodedEntry ExtractOnCaller(const ArchiveEntry& entry);
// The size of the open archive's file; 0 when it cannot be had.
std::uint32_t OpenFileSize();
// Runs held at once per worker, and the text they may decode to in all.
inline constexpr std::size_t kRunsPerWorker = 4;
inline constexpr std::uint64_t kBytesInFlight = 16u << 20;

// The work on each entry of a run that a worker can decode from the run's
// bytes: one result an entry, none where the caller's thread must read it.
template <class Result>
std::vector<std::optional<Result>> WorkOnRun(
    const PackedRun& run, std::span<const ArchiveEntry> entries,
    const std::function<Result(const ArchiveEntry&, EntryText&)>& work) {
  std::vector<std::optional<Result>> results(run.count);
  for (std::size_t i = 0; i < run.count; ++i) {
    const ArchiveEntry& entry = entries[run.first + i];
    if (run.read_failed || ReadOnCaller(entry)) continue;
    DecodedEntry decoded;
    try {
      if (!DecodeFromRun(run, entry, &decoded)) continue;
    } catch (const std::bad_alloc&) {
      decoded = DecodedEntry{kNotEnoughMemory, {}};
    }
    EntryText text(&decoded);
    results[i].emplace(work(entry, text));
  }
  return results;
}

}  // namespace entry_decoding

// For each entry in order: its text goes to work (on a worker when held
// whole, on this thread when streamed), and the result to take (on this
// thread, in entry order). take returns false to stop: no later entry is
// taken. The text decoded ahead is bounded by kBytesInFlight, whatever the
// number of threads or the entries' sizes.
template <class Result>
void ReadEntriesInOrder(WorkerPool& pool, std::span<const ArchiveEntry> entries,
                        const std::function<Result(const ArchiveEntry&, EntryText&)>& work,
                        const std::function<bool(std::size_t index, Result&)>& take) {
  using namespace entry_decoding;
  // A run's results: one a entry, none where the caller's thread must read.
  struct RunResults {
    std::size_t first = 0;
    std::uint64_t unpacked = 0;
    std::vector<std::optional<Result>> results;
  };
  const std::uint32_t file_size = OpenFileSize();
  const std::uint32_t run_bytes = RunBytes(entries, pool.threads());
  OrderedResults<RunResults> pending(pool);
  const std::size_t window = std::max<std::size_t>(1, pool.threads()) * kRunsPerWorker;
  std::uint64_t in_flight = 0;
  std::size_t next = 0;
  for (;;) {
    while (next < entries.size() && pending.Pending() < window &&
           (pending.Pending() == 0 || in_flight < kBytesInFlight)) {
      auto run = std::make_shared<PackedRun>(ReadRun(entries, next, file_size, run_bytes));
      next = run->first + run->count;
      in_flight += run->unpacked;
      pending.Submit([run, entries, &work] {
        RunResults r;
        r.first = run->first;
        r.unpacked = run->unpacked;
        r.results = WorkOnRun<Result>(*run, entries, work);
        return r;
      });
    }
    if (pending.Pending() == 0) return;
    RunResults r = pending.Take();
    in_flight -= r.unpacked;
    for (std::size_t i = 0; i < r.results.size(); ++i) {
      const ArchiveEntry& entry = entries[r.first + i];
      if (!r.results[i]) {
        EntryText text(entry, kOk);
        r.results[i].emplace(work(entry, text));
      }
      if (!take(r.first + i, *r.results[i])) return;
    }
  }
}

// ReadEntriesInOrder over a series of count archives, so that the workers
// go on decoding the next archive's runs while the last ones of the one
// before are still being taken. open(i) opens archive i on the caller's
// thread as its unit's archive and gives its entries (false when it cannot
// be opened); begin(i) comes before archive i's first take, end(i, opened)
// after its last, both in archive order; take(i, index, result) in archive
// then entry order. An archive stays open (handed out of the unit) until its
// last entry is taken, for the entries its caller must read itself.
template <class Result>
void ReadArchivesInOrder(
    WorkerPool& pool, std::size_t count,
    const std::function<bool(std::size_t, std::vector<ArchiveEntry>*)>& open,
    const std::function<Result(const ArchiveEntry&, EntryText&)>& work,
    const std::function<void(std::size_t)>& begin,
    const std::function<void(std::size_t, std::size_t, Result&)>& take,
    const std::function<void(std::size_t, bool)>& end) {
  using namespace entry_decoding;
  struct Opened {
    bool ok = false;
    std::vector<ArchiveEntry> entries;
    std::optional<ArchiveHandle> context;  // while another archive is the unit's
  };
  struct RunResults {
    std::size_t archive = 0;
    std::size_t first = 0;
    bool last = false;  // the archive's last task
    std::uint64_t unpacked = 0;
    std::vector<std::optional<Result>> results;
  };
  std::vector<std::shared_ptr<Opened>> archives(count);
  OrderedResults<RunResults> pending(pool);
  const std::size_t window = std::max<std::size_t>(1, pool.threads()) * kRunsPerWorker;
  std::uint64_t in_flight = 0;
  std::size_t reading = 0;  // the archive whose runs are being read: the unit's archive
  std::size_t next = 0;     // its next entry
  bool is_open = false;     // archive `reading` has been opened
  std::uint32_t file_size = 0, run_bytes = 0;
  std::size_t begun = 0;
  const auto marker = [&](std::size_t a) {
    pending.Submit([a] {
      RunResults r;
      r.archive = a;
      r.last = true;
      return r;
    });
  };
  for (;;) {
    while (reading < count && pending.Pending() < window &&
           (pending.Pending() == 0 || in_flight < kBytesInFlight)) {
      if (!is_open) {
        auto o = std::make_shared<Opened>();
        o->ok = open(reading, &o->entries);
        archives[reading] = o;
        is_open = true;
        next = 0;
        if (!o->ok || o->entries.empty()) {
          ResetArchiveUnit();
          marker(reading);
          ++reading;
          is_open = false;
          continue;
        }
        file_size = OpenFileSize();
        run_bytes = RunBytes(o->entries, pool.threads());
      }
      std::shared_ptr<Opened> o = archives[reading];
      auto run = std::make_shared<PackedRun>(ReadRun(o->entries, next, file_size, run_bytes));
      next = run->first + run->count;
      in_flight += run->unpacked;
      const bool last = next >= o->entries.size();
      const std::size_t a = reading;
      pending.Submit([run, o, a, last, &work] {
        RunResults r;
        r.archive = a;
        r.first = run->first;
        r.last = last;
        r.unpacked = run->unpacked;
        r.results = WorkOnRun<Result>(*run, o->entries, work);
        return r;
      });
      if (last) {
        // Its runs are all out: the archive leaves the unit for the next one.
        o->context.emplace(ReleaseArchive());
        ++reading;
        is_open = false;
      }
    }
    if (pending.Pending() == 0) return;
    RunResults r = pending.Take();
    in_flight -= r.unpacked;
    const std::size_t a = r.archive;
    std::shared_ptr<Opened> o = archives[a];
    for (; begun <= a; ++begun) begin(begun);
    for (std::size_t i = 0; i < r.results.size(); ++i) {
      const ArchiveEntry& entry = o->entries[r.first + i];
      if (!r.results[i]) {
        // Read on this thread: the archive is the unit's for the time of it.
        std::optional<ArchiveHandle> current;
        if (o->context) {
          if (is_open) current.emplace(ReleaseArchive());
          AdoptArchive(std::move(*o->context));
        }
        EntryText text(entry, kOk);
        r.results[i].emplace(work(entry, text));
        if (o->context) {
          o->context.emplace(ReleaseArchive());
          if (current) AdoptArchive(std::move(*current));
        }
      }
      take(a, r.first + i, *r.results[i]);
    }
    if (r.last) {
      end(a, o->ok);
      archives[a].reset();  // its file closes with its context
    }
  }
}

// As ReadEntriesInOrder, with each entry's text held whole for work: for
// callers that need every byte at once (an entry's text is then in memory,
// large or not).
template <class Result>
void DecodeEntriesInOrder(WorkerPool& pool, std::span<const ArchiveEntry> entries,
                          const std::function<Result(const ArchiveEntry&, DecodedEntry&)>& work,
                          const std::function<bool(std::size_t index, Result&)>& take) {
  ReadEntriesInOrder<Result>(
      pool, entries,
      [&work](const ArchiveEntry& entry, EntryText& text) {
        DecodedEntry whole;
        whole.status = text.Read([&whole](std::span<const std::uint8_t> b) {
          whole.bytes.insert(whole.bytes.end(), b.begin(), b.end());
        });
        return work(entry, whole);
      },
      take);
}

}  // namespace kelp
