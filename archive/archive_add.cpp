#include "archive/archive_add.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "common/work_meter.h"
#include "archive/byte_stream.h"
#include "archive/crc16.h"
#include "archive/encoder.h"
#include "archive/pack_ahead.h"
#include "archive/snippet_key.h"
#include "collection/entry_list.h"
#include "common/strings.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_writer_lock.h"
#include "services/file_names.h"
#include "services/memory.h"

namespace kelp {
namespace {

constexpr std::uint32_t kCopyBlock = 4096;
// Files packed ahead of the merge, open or held packed at once, at most.
constexpr unsigned kPackWindowMax = 128;
// Copied entries are gathered into writes of this size: a rewrite is bound by
// the number of calls it makes more than by the bytes it moves.
constexpr std::uint32_t kPendingCapacity = 65536;

struct RewriteState {
  bool active = false;
  bool linked = false;       // the old copy name was made by this rewrite
  bool made_output = false;  // the new archive was created by this rewrite
  dos::WriterLock lock;
  PathText archive_name;
  PathText old_copy;
  PathText rewrite_name;
  PathText source_name;  // the file being compressed
  dos::File output;
  EncoderBuffers buffers;
  void* pending = nullptr;  // kPendingCapacity bytes not yet written to output
  std::uint32_t pending_size = 0;
  // Old entries that follow one another in the old copy, not yet copied:
  // bytes run_start to run_end, written behind the pending bytes.
  std::uint32_t run_start = 0;
  std::uint32_t run_end = 0;
  std::uint32_t entries_written = 0;
  std::optional<ArchiveHeader> trailer;
  // The entry being compressed.
  std::uint32_t size = 0;
  std::uint32_t codesize = 0;
  std::uint16_t crc = 0;
  std::uint32_t key = 0;
};

RewriteState& State() {
  static RewriteState state;
  return state;
}

std::function<void()>& WaitNotice() {
  static std::function<void()> notice;
  return notice;
}

HeaderFiller& Filler() {
  static HeaderFiller filler;
  return filler;
}

std::uint16_t& Options() {
  static std::uint16_t options = 0;
  return options;
}

unsigned& PackingJobs() {
  static unsigned jobs = 1;
  return jobs;
}

// The record filled for every new entry; the bytes behind its texts carry
// over from one entry to the next, as stored headers show.
EntryHeader& NewEntryRecord() {
  static EntryHeader record;
  return record;
}

PathText TemporaryName(const PathText& archive_name, std::string_view extension) {
  SplitName parts = SplitPath(archive_name);
  return PathText(parts.directory + parts.name + extension);
}

bool IsTemporaryName(const PathText& name) {
  Text ext = UpperText(SplitPath(name).extension);
  return ext == ".)1(" || ext == ".)2(";
}

// What stands under a temporary name: nothing, a leftover of an earlier
// rewrite (an old copy that is the archive under a second name or holds its
// very bytes; a new archive with the rewrite's mark), or a file of the user's.
enum class Leftover { kNone, kOurs, kForeign };

Leftover OldCopyLeftover(const PathText& archive, const PathText& old_copy) {
  dos::FileFacts copy, original;
  if (dos::FactsOfName(old_copy, &copy) != kOk) return Leftover::kNone;
  if (!copy.regular) return Leftover::kForeign;
  if (dos::FactsOfName(archive, &original) == kOk && copy.SameFile(original))
    return Leftover::kOurs;
  return dos::SameContents(archive, old_copy) ? Leftover::kOurs : Leftover::kForeign;
}

Leftover RewriteFileLeftover(const PathText& rewrite_name) {
  dos::FileFacts facts;
  if (dos::FactsOfName(rewrite_name, &facts) != kOk) return Leftover::kNone;
  return facts.rewrite_mark ? Leftover::kOurs : Leftover::kForeign;
}

// True when the file a name leads to is the archive or one of the rewrite's
// files: the same device and inode, whatever the name says.
bool IsRewriteOwnFile(const PathText& name, const std::vector<dos::FileFacts>& own) {
  dos::FileFacts facts;
  if (dos::FactsOfName(name, &facts, true) != kOk) return false;
  for (const dos::FileFacts& f : own)
    if (facts.SameFile(f)) return true;
  return false;
}

// Writes count bytes to the new archive at once; 101 for a short write.
StatusCode WriteDirect(const void* buffer, std::uint32_t count) {
  std::uint32_t written = 0;
  StatusCode e = State().output.Write(buffer, count, &written);
  if (e != kOk) return e;
  return written < count ? kDiskWriteError : kOk;
}

// Writes what is gathered; 0 or the failure.
StatusCode FlushPending() {
  RewriteState& s = State();
  if (s.pending_size == 0) return kOk;
  std::uint32_t size = s.pending_size;
  s.pending_size = 0;
  return WriteDirect(s.pending, size);
}

// Writes what is gathered, then copies the run of old entries in one step
// (file to file where the host can); 0 or the failure.
StatusCode FlushRun() {
  RewriteState& s = State();
  if (StatusCode e = FlushPending()) return e;
  if (s.run_end == s.run_start) return kOk;
  std::uint32_t start = s.run_start;
  std::uint32_t count = s.run_end - s.run_start;
  s.run_start = s.run_end = 0;
  std::uint32_t copied = 0;
  MeterScope meter(Meter().copy_ns);
  StatusCode copy = s.output.CopyFrom(Archive().file, start, count, &copied);
  Meter().copy_bytes += copied;
  if (copy != kOk) return copy;
  return copied < count ? kDiskWriteError : kOk;
}

// Writes count bytes to the new archive, gathered with the writes before.
StatusCode WriteOutput(const void* buffer, std::uint32_t count) {
  RewriteState& s = State();
  if (s.run_end != s.run_start) {
    if (StatusCode e = FlushRun()) return e;
  }
  if (s.pending_size + count > kPendingCapacity) {
    if (StatusCode e = FlushPending()) return e;
    if (count > kPendingCapacity) return WriteDirect(buffer, count);
  }
  std::memcpy(static_cast<std::uint8_t*>(s.pending) + s.pending_size, buffer, count);
  s.pending_size += count;
  return kOk;
}

// Moves the new archive's position after writing what is gathered.
StatusCode SeekOutput(std::int32_t distance) {
  if (StatusCode e = FlushRun()) return e;
  return SeekRelative(State().output, distance);
}

void ReleaseBuffers() {
  RewriteState& s = State();
  s.buffers.Release();
  FreeBlock(&s.pending, kPendingCapacity);
  s.pending_size = 0;
  s.run_start = s.run_end = 0;
}

// Writes the disk form of a header: HeaderSize bytes, then DataCrc behind the name.
StatusCode WriteHeaderBytes(const EntryHeader& header) {
  if (StatusCode e = WriteOutput(header.bytes.data(), header.HeaderSize())) return e;
  return WriteOutput(header.bytes.data() + entry_field::kDataCrc, 2);
}

// The entry name a found file gets.
PathText EntryNameOf(const FileMask& file) {
  Text full = FileMaskFullName(file);
  if (ArchiveOptionSet(kStripDirectories)) return PathText(JustFilename(full));
  return PathText(full);
}

struct NameParts {
  Text directory;
  Text name;
  Text ext;
};

NameParts PartsOf(std::string_view name) {
  SplitName s = SplitPath(name);
  Text ext = s.extension;
  if (!ext.empty()) ext.erase(0, 1);
  return {s.directory, s.name, ext};
}

// True when entry name a goes before entry name b in the merge: by
// directory, then name, then extension.
bool EntryNameBefore(std::string_view a, std::string_view b) {
  NameParts x = PartsOf(a);
  NameParts y = PartsOf(b);
  if (x.directory != y.directory) return x.directory < y.directory;
  if (x.name != y.name) return x.name < y.name;
  return x.ext < y.ext;
}

// Reads the archive again now that the rewrite holds the lock: another
// writer may have changed it since it was opened. An archive without entries
// (empty, or the terminator with its header) counts as just created.
StatusCode RefreshArchiveState() {
  ArchiveContext& a = Archive();
  std::uint32_t size = 0;
  if (StatusCode e = a.file.Size(&size)) return e;
  StatusCode e = LocateFirstEntry();
  if (e == kOk) {
    a.just_created = false;
    return kOk;
  }
  if (e != kNotAnArchive) return e;
  bool empty = size == 0;
  if (!empty && CheckChainStart(0, &empty) != kOk) empty = false;
  if (!empty) return kNotAnArchive;
  a.just_created = true;
  a.first_entry_offset = 0;
  a.read_position = 0;
  return kOk;
}

// What packing a source gave: the encoder's outcome, the key of the bytes
// packed and their number.
struct SourcePacking {
  EncodeResult result;
  std::uint32_t key = kSnippetKeyStart;
  std::uint64_t total = 0;
};

// Compresses the open file source (its facts before taken when it was
// opened) into a new entry named entry_name, its data packed by pack at the
// new archive's position; the entry's sizes, CRC and key are those of the
// bytes packed, and a file that changes meanwhile, or that no entry can
// hold, is refused.
void CompressOpenedAs(const PathText& source_name, dos::File& source, const dos::FileFacts& before,
                      const PathText& entry_name, const std::function<SourcePacking()>& pack,
                      EntryHeader& header) {
  RewriteState& s = State();
  s.source_name = source_name;
  if (before.size > 0xFFFFFFFFull) {
    ArchiveStatus() = kSourceTooLarge;
    return;
  }
  s.size = static_cast<std::uint32_t>(before.size);
  if (entry_name.size() > static_cast<std::size_t>(kMaxEntryNameLength)) {
    ArchiveStatus() = kEntryNameTooLong;
    return;
  }
  s.codesize = 0;
  s.crc = 0;
  s.key = kSnippetKeyStart;
  std::int32_t room = static_cast<std::int32_t>(kEntryHeaderFixedSize + 2 + entry_name.size());
  if (StatusCode e = SeekOutput(room)) {
    ArchiveStatus() = e;
    return;
  }
  if (s.size != 0) {
    SourcePacking p = pack();
    s.codesize = p.result.codesize;
    s.crc = p.result.crc;
    s.key = p.key;
    ArchiveStatus() = p.result.status;
    if (ArchiveStatus() != kOk) return;
    if (p.total != s.size) {
      ArchiveStatus() = kSourceChanged;
      return;
    }
  }
  WriteEntryHeader(source, entry_name, header);
  if (ArchiveStatus() != kOk) return;
  // A write that landed while the file was read, or by the time its entry
  // was complete, moved its size or time stamps.
  dos::FileFacts after;
  if (dos::FactsOf(source, &after) != kOk || !after.SameState(before))
    ArchiveStatus() = kSourceChanged;
}

// CompressOpenedAs on the file source, opened and packed in turn.
void CompressFileAs(const PathText& source_name, const PathText& entry_name, EntryHeader& header) {
  RewriteState& s = State();
  dos::File source;
  s.source_name = source_name;
  ArchiveStatus() = source.Open(source_name, dos::OpenMode::kRead);
  if (ArchiveStatus() != kOk) return;
  dos::FileFacts before;
  if (StatusCode e = dos::FactsOf(source, &before)) {
    ArchiveStatus() = e;
    return;
  }
  CompressOpenedAs(
      source_name, source, before, entry_name,
      [&] {
        SourceReader reader(source);
        FileByteWriter writer(s.output);
        EncodeResult r = EncodeData(reader, writer, s.buffers);
        return SourcePacking{r, reader.key(), reader.total()};
      },
      header);
}

// CompressOpenedAs on a file packed ahead: its packed bytes are written.
void CompressPackedAs(const PathText& source_name, PackedFile& file, const PathText& entry_name,
                      EntryHeader& header) {
  State().source_name = source_name;
  ArchiveStatus() = file.open_status;
  if (ArchiveStatus() != kOk) return;
  CompressOpenedAs(
      source_name, file.source, file.before, entry_name,
      [&file] {
        SourcePacking p{file.result, file.key, file.total};
        if (p.result.status == kOk) {
          p.result.status =
              WriteOutput(file.packed.data(), static_cast<std::uint32_t>(file.packed.size()));
        }
        return p;
      },
      header);
}

}  // namespace

void SetHeaderFiller(HeaderFiller filler) {
  Filler() = std::move(filler);
}

void ClearHeaderFiller() {
  Filler() = nullptr;
}

const PathText& AddedFileName() {
  return State().source_name;
}

std::uint32_t AddedFileKey() {
  return State().key;
}

void SetArchiveOption(std::uint16_t bits) {
  Options() |= bits;
}

bool ArchiveOptionSet(std::uint16_t bits) {
  return (Options() & bits) == bits;
}

void ClearArchiveOptions() {
  Options() = 0;
}

void SetWriterWaitNotice(std::function<void()> notice) {
  WaitNotice() = std::move(notice);
}

void SetRewriteTrailer(const ArchiveHeader& header) {
  State().trailer = header;
}

StatusCode CheckRewritable() {
  bool empty = false;
  return CheckChainStart(Archive().first_entry_offset, &empty);
}

PathText OldCopyName(const PathText& archive_name) {
  return TemporaryName(archive_name, ".)1(");
}

PathText RewriteFileName(const PathText& archive_name) {
  return TemporaryName(archive_name, ".)2(");
}

StatusCode CheckTemporaryNames(const PathText& archive_name, PathText* foreign) {
  *foreign = PathText();
  if (IsTemporaryName(archive_name)) {
    *foreign = archive_name;
    return kAccessDenied;
  }
  const PathText old_copy = OldCopyName(archive_name);
  const PathText rewrite_name = RewriteFileName(archive_name);
  if (OldCopyLeftover(archive_name, old_copy) == Leftover::kForeign) {
    *foreign = old_copy;
    return kAccessDenied;
  }
  if (RewriteFileLeftover(rewrite_name) == Leftover::kForeign) {
    *foreign = rewrite_name;
    return kAccessDenied;
  }
  return kOk;
}

bool BeginRewrite() {
  RewriteState& s = State();
  CloseArchive();
  s.entries_written = 0;
  s.linked = false;
  s.made_output = false;
  s.active = true;
  // An archive reached through a symbolic link is rewritten where the link
  // points; the link stays.
  ArchiveStatus() = dos::FinalPath(Archive().archive_name, &s.archive_name);
  if (ArchiveStatus() == kOk) ArchiveStatus() = s.lock.Acquire(s.archive_name, WaitNotice());
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  s.old_copy = OldCopyName(s.archive_name);
  s.rewrite_name = RewriteFileName(s.archive_name);

  // Only what is provably a leftover of an interrupted rewrite is erased; an
  // archive under a temporary name, or a user's file under one, stops the
  // rewrite before anything is touched.
  PathText foreign;
  ArchiveStatus() = CheckTemporaryNames(s.archive_name, &foreign);
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  if (OldCopyLeftover(s.archive_name, s.old_copy) == Leftover::kOurs) dos::DeleteFile(s.old_copy);
  if (RewriteFileLeftover(s.rewrite_name) == Leftover::kOurs) dos::DeleteFile(s.rewrite_name);

  // A read-only archive may not be replaced (and its second name could not be erased).
  std::uint8_t attr = 0;
  ArchiveStatus() = dos::GetAttributes(s.archive_name, &attr);
  if (ArchiveStatus() == kOk && (attr & dos::kAttrReadOnly) != 0) ArchiveStatus() = kAccessDenied;
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  ArchiveStatus() = dos::LinkFile(s.archive_name, s.old_copy);
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  s.linked = true;
  ArchiveStatus() = Archive().file.Open(s.old_copy, dos::OpenMode::kReadWrite);
  if (ArchiveStatus() == kOk) ArchiveStatus() = RefreshArchiveState();
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  ArchiveStatus() = s.output.CreateNew(s.rewrite_name, dos::kRewriteFileMode);
  if (ArchiveStatus() == kOk) {
    s.made_output = true;
    ArchiveStatus() = dos::MarkAsRewriteFile(s.output);
  }
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  if (!s.buffers.Allocate() || !AllocBlock(&s.pending, kPendingCapacity)) {
    ArchiveStatus() = kNotEnoughMemory;
    AbortRewrite();
    return false;
  }
  return true;
}

void CommitRewrite() {
  RewriteState& s = State();
  if (!s.active) return;
  const std::uint8_t terminator = 0;
  StatusCode e = WriteOutput(&terminator, 1);
  if (e == kOk && s.trailer) {
    ArchiveHeader trailer = *s.trailer;
    trailer.SetBanner(kArchiveBanner);
    trailer.SetEntryCount(static_cast<std::uint16_t>(s.entries_written));
    e = WriteOutput(trailer.bytes.data(), kArchiveHeaderSize);
  }
  if (e == kOk) e = FlushRun();
  // A stored fallback may have left packed bytes behind the last entry.
  if (e == kOk) e = s.output.Truncate();
  if (e == kOk) e = s.output.Flush();
  if (e == kOk) e = s.output.Close();
  if (e != kOk) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }
  CloseArchive();
  // The old copy goes first, while it is still only a second name of the
  // archive: a leftover of it is then always provably the rewrite's own.
  e = dos::DeleteFile(s.old_copy);
  if (e != kOk) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }
  s.linked = false;
  e = dos::ReplaceWithRewriteFile(s.rewrite_name, s.archive_name);
  if (e != kOk) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }
  s.made_output = false;
  dos::SyncDirectoryOf(s.archive_name);
  ReleaseBuffers();
  s.trailer.reset();
  s.active = false;
  s.lock.Release();
  ArchiveStatus() = kOk;
}

void AbortRewrite() {
  RewriteState& s = State();
  if (s.output.IsOpen()) s.output.Close();
  if (s.made_output) dos::DeleteFile(s.rewrite_name);
  CloseArchive();
  if (s.linked) dos::DeleteFile(s.old_copy);
  ReleaseBuffers();
  s.trailer.reset();
  s.active = false;
  s.linked = false;
  s.made_output = false;
  s.lock.Release();
}

bool EntrySpan(const EntryHeader& header, std::uint32_t data_position, std::uint32_t* start,
               std::uint32_t* end) {
  // The walk places the data by NameLength; a HeaderSize that disagrees
  // would write a header that does not end where its data begins.
  const std::uint32_t header_length = kEntryHeaderFixedSize + header.NameLength() + 2u;
  if (header.HeaderSize() + 2u != header_length || data_position < header_length) return false;
  *start = data_position - header_length;
  *end = data_position + header.PackedSize();
  return true;
}

void CopyEntryRun(std::uint32_t start, std::uint32_t end, std::uint32_t count) {
  RewriteState& s = State();
  // Runs that follow one another are copied as one.
  if (s.run_end != s.run_start && start != s.run_end) {
    if (StatusCode e = FlushRun()) {
      ArchiveStatus() = e;
      return;
    }
  }
  if (s.run_end == s.run_start) s.run_start = s.run_end = start;
  s.run_end = end;
  Archive().read_position = end;
  s.entries_written += count;
}

void CopyEntry(const EntryHeader& header, std::uint32_t data_position) {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  if (!EntrySpan(header, data_position, &start, &end)) {
    ArchiveStatus() = kBadArchiveHeader;
    return;
  }
  CopyEntryRun(start, end, 1);
}

void CopySourceStored(dos::File& source) {
  RewriteState& s = State();
  if (StatusCode e = source.Seek(0, dos::SeekOrigin::kStart)) {
    ArchiveStatus() = e;
    return;
  }
  // The file is read a second time: the bytes stored must be those packed.
  std::uint16_t crc = 0;
  std::uint32_t key = kSnippetKeyStart;
  std::uint32_t left = s.size;
  while (left > 0) {
    std::uint32_t block = std::min(left, kCopyBlock);
    if (StatusCode e = source.ReadExact(s.buffers.input, block)) {
      ArchiveStatus() = e == kReadBeyondEnd ? kSourceChanged : e;
      return;
    }
    crc = Crc16Update(crc, s.buffers.input, block);
    key = SnippetKeyUpdate(key, s.buffers.input, block);
    if (StatusCode e = WriteOutput(s.buffers.input, block)) {
      ArchiveStatus() = e;
      return;
    }
    left -= block;
  }
  if (crc != s.crc || key != s.key) ArchiveStatus() = kSourceChanged;
}

void WriteEntryHeader(dos::File& source, const PathText& name, EntryHeader& header) {
  RewriteState& s = State();
  header.SetHeaderSize(static_cast<std::uint8_t>(kEntryHeaderFixedSize + name.size()));
  header.SetMethodId("-kp1-");
  header.SetPackedSize(s.codesize);
  header.SetUnpackedSize(s.size);
  std::uint32_t stamp = 0;
  source.GetTime(&stamp);
  header.SetFileTime(static_cast<std::uint16_t>(stamp & 0xFFFF));
  header.SetFileDate(static_cast<std::uint16_t>(stamp >> 16));
  header.SetName(name);
  if (Filler()) {
    Filler()(header);
  } else {
    std::uint8_t attr = 0;
    dos::GetAttributes(s.source_name, &attr);
    header.SetAttribute(attr);
    header.SetEntryKey(0);
    header.SetTopicFile("");
    header.SetSubject("");
    header.SetAuthor("");
    header.SetKeywords("");
  }
  header.SetDataCrc(s.crc);
  if (s.codesize > s.size) {
    if (StatusCode e = SeekOutput(-static_cast<std::int32_t>(s.codesize))) {
      ArchiveStatus() = e;
      return;
    }
    CopySourceStored(source);
    if (ArchiveStatus() != kOk) return;
    header.SetPackedSize(s.size);
    s.codesize = s.size;
    header.bytes[entry_field::kMethodChar] = '0';
  }
  if (s.size == 0) header.bytes[entry_field::kMethodChar] = '0';
  header.SetChecksum(HeaderChecksum(header));
  std::int32_t back = static_cast<std::int32_t>(s.codesize + header.HeaderSize() + 2);
  if (StatusCode e = SeekOutput(-back)) {
    ArchiveStatus() = e;
    return;
  }
  if (StatusCode e = WriteHeaderBytes(header)) {
    ArchiveStatus() = e;
    return;
  }
  if (StatusCode e = SeekOutput(static_cast<std::int32_t>(s.codesize))) {
    ArchiveStatus() = e;
    return;
  }
  ++s.entries_written;
}

void SetPackingJobs(unsigned jobs) {
  PackingJobs() = std::max(1u, jobs);
}

void CompressFile(const PathText& name, EntryHeader& header) {
  PathText entry_name = name;
  if (ArchiveOptionSet(kStripDirectories)) entry_name = JustFilename(name);
  CompressFileAs(name, entry_name, header);
}

bool FileGoesFirst(std::string_view file_entry_name, const PathText* entry_name) {
  if (entry_name == nullptr) return true;
  return !EntryNameBefore(*entry_name, file_entry_name);
}

namespace {

// Files to add, by entry name (first) and source (second), in the order of
// their entry names so that a file meets the entry it replaces.
using AddOrder = std::vector<std::pair<PathText, Text>>;

void SortByEntryName(AddOrder& order) {
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return EntryNameBefore(a.first, b.first);
  });
}

// Merges the files with the old entries into the new archive and commits,
// or abandons the rewrite on the first failure.
void MergeAndCommit(const AddOrder& order) {
  RewriteState& s = State();
  EntryList entries;
  if (Archive().just_created) {
    Archive().just_created = false;
  } else {
    ScanOpenArchive(entries);
    if (ArchiveStatus() == kNoMatchingEntries) ArchiveStatus() = kOk;
    if (ArchiveStatus() != kOk) {
      if (ArchiveStatus() != kNotEnoughMemory) ArchiveStatus() = kBadArchiveHeader;
      AbortRewrite();
      return;
    }
  }
  if (StatusCode e = Archive().file.Seek(Archive().first_entry_offset, dos::SeekOrigin::kStart)) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }

  // The archive and the rewrite's own files, known by identity: a mask can
  // reach them under any spelling, or under a second name.
  std::vector<dos::FileFacts> own(3);
  dos::FactsOf(Archive().file, &own[0]);
  dos::FactsOf(s.output, &own[1]);
  dos::FactsOfName(s.archive_name, &own[2], true);
  std::vector<bool> skipped;  // the rewrite's own files, in merge order
  std::vector<PathText> to_pack;
  for (const auto& [entry_name, full] : order) {
    skipped.push_back(IsRewriteOwnFile(PathText(full), own));
    if (!skipped.back()) to_pack.emplace_back(full);
  }
  // Several files are packed ahead on worker threads. Files of unequal sizes
  // keep the workers busy only with results held ahead of the merge: eight a
  // thread, and never more than kPackWindowMax files open or held at once.
  std::optional<PackAhead> ahead;
  if (PackingJobs() > 1 && to_pack.size() > 1) {
    const unsigned window = std::min(8 * PackingJobs(), kPackWindowMax);
    ahead.emplace(std::move(to_pack), std::min(PackingJobs(), window), window);
    if (!ahead->Started()) ahead.reset();
  }

  EntryHeader& record = NewEntryRecord();
  auto f = order.begin();
  EntryNode* e = entries.first;
  while (f != order.end() || e != nullptr) {
    PathText entry_name;
    if (e != nullptr) entry_name = e->header.Name();
    if (f != order.end() && FileGoesFirst(f->first, e != nullptr ? &entry_name : nullptr)) {
      const Text& full = f->second;
      if (!skipped[f - order.begin()]) {
        if (ahead) {
          CompressPackedAs(PathText(full), *ahead->Next(), f->first, record);
        } else {
          CompressFileAs(PathText(full), f->first, record);
        }
        if (e != nullptr && f->first == entry_name) e = e->next;
      }
      ++f;
    } else {
      CopyEntry(e->header, static_cast<std::uint32_t>(e->data_position));
      e = e->next;
    }
    if (ArchiveStatus() != kOk) {
      AbortRewrite();
      return;
    }
  }
  CommitRewrite();
}

// Starts the rewrite of an add: 9967 (nothing touched) when there is
// nothing to add, or the archive refused as CheckRewritable says.
bool StartAdd(bool nothing) {
  if (nothing) {
    ArchiveStatus() = kNoFileMasks;
    return false;
  }
  ArchiveStatus() = Archive().just_created ? kOk : CheckRewritable();
  if (ArchiveStatus() != kOk) return false;
  return BeginRewrite();
}

}  // namespace

void AddFileList(const FileMaskList& masks) {
  if (!StartAdd(masks.empty())) return;

  FileMaskList files;
  ExpandFileMasks(masks, files);
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return;
  }
  SortFileMaskList(files);
  // Merge by the names the files get as entries (without their directories
  // when those are stripped), so that a file meets the entry it replaces.
  AddOrder order;
  for (const FileMask* f = files.head; f != nullptr; f = f->next)
    order.emplace_back(EntryNameOf(*f), FileMaskFullName(*f));
  if (ArchiveOptionSet(kStripDirectories)) SortByEntryName(order);
  MergeAndCommit(order);
}

void AddNamedFiles(const std::vector<FileToAdd>& files) {
  if (!StartAdd(files.empty())) return;
  AddOrder order;
  for (const FileToAdd& f : files) order.emplace_back(f.entry_name, Text(f.source.view()));
  SortByEntryName(order);
  MergeAndCommit(order);
}

void AddFiles(const PathText& spec) {
  FileMaskList masks;
  if (!AddFileMask(spec, masks)) {
    ArchiveStatus() = kNotEnoughMemory;
    return;
  }
  AddFileList(masks);
}

}  // namespace kelp
