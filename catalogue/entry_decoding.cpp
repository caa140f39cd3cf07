#include "catalogue/entry_decoding.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_access.h"
#include "archive/decoder.h"
#include "archive/extraction.h"

namespace kelp::entry_decoding {

namespace {

// The bounds of the packed bytes a run aims at; a larger entry is a run of its own.
// Smaller runs cost more in hand-overs between threads than they gain.
constexpr std::uint32_t kSmallestRun = 32 * 1024;
constexpr std::uint32_t kLargestRun = 64 * 1024;
// Bytes read beyond an entry's data: the decoder's bit buffer reads a few
// bytes ahead of what it decodes.
constexpr std::uint32_t kReadAhead = 64;
// Output reserved ahead for an entry, at most: a header's size is not trusted further.
constexpr std::uint32_t kReserveLimit = 1u << 20;

std::uint64_t DataEnd(const ArchiveEntry& e) {
  const std::uint32_t stored =
      e.header.MethodChar() == '0' ? e.header.UnpackedSize() : e.header.PackedSize();
  return std::uint64_t{e.data_position} + stored;
}

}  // namespace

bool ImpossibleShape(const EntryHeader& h) {
  // A name beyond 68 characters cannot be counted in the size byte; its
  // size is taken as a writer of such names stores it, cut to a byte.
  return h.HeaderSize() != ((kEntryHeaderFixedSize + h.NameLength()) & 0xFF) ||
         (h.MethodChar() == '0' && h.PackedSize() != h.UnpackedSize());
}

bool ReadOnCaller(const ArchiveEntry& e) {
  return e.header.UnpackedSize() > kLargestHeldEntry ||
         DataEnd(e) - e.data_position > kLargestHeldEntry || ImpossibleShape(e.header);
}

std::uint32_t OpenFileSize() {
  std::uint32_t size = 0;
  if (Archive().file.Size(&size) != kOk) return 0;
  return size;
}

std::uint32_t RunBytes(std::span<const ArchiveEntry> entries, unsigned workers) {
  std::uint64_t packed = 0;
  for (const ArchiveEntry& e : entries) packed += DataEnd(e) - e.data_position;
  const std::uint64_t share = packed / (std::uint64_t{std::max(1u, workers)} * 8);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(share, kSmallestRun, kLargestRun));
}

PackedRun ReadRun(std::span<const ArchiveEntry> entries, std::size_t first, std::uint32_t file_size,
                  std::uint32_t run_bytes) {
  PackedRun run;
  run.first = first;
  run.start = entries[first].data_position;
  if (ReadOnCaller(entries[first])) {
    run.count = 1;
    return run;
  }
  std::uint64_t end = DataEnd(entries[first]);
  run.unpacked = entries[first].header.UnpackedSize();
  std::size_t n = 1;
  while (first + n < entries.size()) {
    const ArchiveEntry& e = entries[first + n];
    if (ReadOnCaller(e) || e.data_position < end ||
        DataEnd(e) + kReadAhead - run.start > run_bytes ||
        run.unpacked + e.header.UnpackedSize() > kLargestHeldEntry)
      break;
    end = DataEnd(e);
    run.unpacked += e.header.UnpackedSize();
    ++n;
  }
  run.count = n;
  end = std::min<std::uint64_t>(end + kReadAhead, file_size);
  if (run.start >= end) {
    // Nothing to read: what the file holds (or not) decides on the caller's thread.
    run.read_failed = run.start > file_size;
    run.ends_file = true;
    return run;
  }
  run.ends_file = end == file_size;
  run.bytes.resize(static_cast<std::size_t>(end - run.start));
  dos::File& file = Archive().file;
  std::uint32_t got = 0;
  if (file.Seek(run.start, dos::SeekOrigin::kStart) != kOk ||
      file.Read(run.bytes.data(), static_cast<std::uint32_t>(run.bytes.size()), &got) != kOk ||
      got != run.bytes.size()) {
    run.read_failed = true;
    run.bytes.clear();
  }
  return run;
}

bool DecodeFromRun(const PackedRun& run, const ArchiveEntry& entry, DecodedEntry* out) {
  const EntryHeader& h = entry.header;
  const std::size_t offset = entry.data_position - run.start;
  if (entry.data_position < run.start || offset > run.bytes.size()) return false;
  const std::span<const std::uint8_t> from(run.bytes.data() + offset, run.bytes.size() - offset);
  out->bytes.clear();
  out->bytes.reserve(std::min(h.UnpackedSize(), kReserveLimit));
  const char method = h.MethodChar();
  if (method != '0' && method != '1') return false;
  // Stored bytes the run holds in full; a short one is left to the file.
  if (method == '0' && from.size() < h.UnpackedSize()) return false;
  bool overran = false;
  const StatusCode rc =
      DecodeCheckedData(method, from, h.UnpackedSize(), h.DataCrc(), &out->bytes, &overran);
  // A stream that runs past the run's bytes is left to the file, unless the file ends there.
  if (overran && !run.ends_file) return false;
  out->status = rc;
  return true;
}

DecodedEntry ExtractOnCaller(const ArchiveEntry& entry) {
  DecodedEntry out;
  std::vector<std::uint8_t>& bytes = out.bytes;
  SetExtractSink([&bytes](const std::uint8_t* block, std::uint16_t count) {
    bytes.insert(bytes.end(), block, block + count);
  });
  ExtractEntry(entry.header, entry.data_position);
  out.status = ArchiveStatus();
  return out;
}

}  // namespace kelp::entry_decoding

namespace kelp {

StatusCode EntryText::Read(const std::function<void(std::span<const std::uint8_t>)>& block) {
  if (decoded_ != nullptr) {
    if (!decoded_->bytes.empty()) block(decoded_->bytes);
    return decoded_->status;
  }
  if (fault_ != kOk) return fault_;
  if (entry_decoding::ImpossibleShape(entry_->header)) return kBadArchiveHeader;
  SetExtractSink([&block](const std::uint8_t* bytes, std::uint16_t count) {
    block(std::span<const std::uint8_t>(bytes, count));
  });
  ExtractEntry(entry_->header, entry_->data_position);
  return ArchiveStatus();
}

}  // namespace kelp
