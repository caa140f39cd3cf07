#include "archive/archive_add.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_rewrite.h"
#include "archive/archive_unit.h"
#include "archive/byte_stream.h"
#include "archive/crc16.h"
#include "archive/encoder.h"
#include "archive/entry_list.h"
#include "archive/pack_ahead.h"
#include "archive/snippet_key.h"
#include "common/strings.h"
#include "platform/dos_file_facts.h"
#include "services/file_names.h"

namespace kelp {
namespace {

constexpr std::uint32_t kCopyBlock = 4096;

AddState& State() {
  return Unit().add;
}

HeaderFiller& Filler() {
  return Unit().filler;
}

std::uint16_t& Options() {
  return Unit().options;
}

unsigned& PackingJobs() {
  return Unit().packing_jobs;
}

EntryHeader& NewEntryRecord() {
  return Unit().record;
}

// Writes the disk form of a header: HeaderSize bytes, then DataCrc behind the name.
StatusCode WriteHeaderBytes(const EntryHeader& header) {
  if (StatusCode e = WriteRewriteOutput(header.bytes.data(), header.HeaderSize())) return e;
  return WriteRewriteOutput(header.bytes.data() + entry_field::kDataCrc, 2);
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
  AddState& s = State();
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
  if (StatusCode e = SeekRewriteOutput(room)) {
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

// Writes bytes packed before, with the outcome of their packing.
SourcePacking WritePacked(const PackedBytes& bytes) {
  SourcePacking p{bytes.result, bytes.key, bytes.total};
  if (p.result.status == kOk) {
    p.result.status =
        WriteRewriteOutput(bytes.packed.data(), static_cast<std::uint32_t>(bytes.packed.size()));
  }
  return p;
}

// True when the open file source, read from its start, holds exactly the
// bytes that were packed (their number, key and CRC-16); the file then
// stands at its start again.
bool HoldsBytesPacked(dos::File& source, const dos::FileFacts& before, const PackedBytes& bytes) {
  if (bytes.result.status != kOk || before.size != bytes.total) return false;
  std::uint8_t* block = RewriteBuffers().input;
  std::uint16_t crc = 0;
  SourceReader reader(source);
  for (;;) {
    std::uint32_t got = 0;
    if (reader.Read(block, kCopyBlock, &got) != kOk) break;
    if (got == 0) break;
    crc = Crc16Update(crc, block, got);
  }
  const bool same =
      reader.total() == bytes.total && reader.key() == bytes.key && crc == bytes.result.crc;
  return source.Seek(0, dos::SeekOrigin::kStart) == kOk && same;
}

// CompressOpenedAs on the file source, opened and packed in turn, or given
// the bytes offered for the add when it holds exactly those.
void CompressFileAs(const PathText& source_name, const PathText& entry_name, EntryHeader& header) {
  AddState& s = State();
  dos::File source;
  s.source_name = source_name;
  ArchiveStatus() = source.Open(source_name, dos::OpenMode::kRead);
  if (ArchiveStatus() != kOk) return;
  dos::FileFacts before;
  if (StatusCode e = dos::FactsOf(source, &before)) {
    ArchiveStatus() = e;
    return;
  }
  const bool offered = s.offer && HoldsBytesPacked(source, before, *s.offer);
  CompressOpenedAs(
      source_name, source, before, entry_name,
      [&] {
        if (offered) return WritePacked(*s.offer);
        SourceReader reader(source);
        FileByteWriter writer(RewriteOutput());
        EncodeResult r = EncodeData(reader, writer, RewriteBuffers());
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
      source_name, file.source, file.before, entry_name, [&file] { return WritePacked(file); },
      header);
}

// Drops the offer when the add it was made for ends.
struct OfferScope {
  ~OfferScope() { State().offer.reset(); }
};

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

void CopySourceStored(dos::File& source) {
  AddState& s = State();
  std::uint8_t* input = RewriteBuffers().input;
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
    if (StatusCode e = source.ReadExact(input, block)) {
      ArchiveStatus() = e == kReadBeyondEnd ? kSourceChanged : e;
      return;
    }
    crc = Crc16Update(crc, input, block);
    key = SnippetKeyUpdate(key, input, block);
    if (StatusCode e = WriteRewriteOutput(input, block)) {
      ArchiveStatus() = e;
      return;
    }
    left -= block;
  }
  if (crc != s.crc || key != s.key) ArchiveStatus() = kSourceChanged;
}

void WriteEntryHeader(dos::File& source, const PathText& name, EntryHeader& header) {
  AddState& s = State();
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
    if (StatusCode e = SeekRewriteOutput(-static_cast<std::int32_t>(s.codesize))) {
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
  if (StatusCode e = SeekRewriteOutput(-back)) {
    ArchiveStatus() = e;
    return;
  }
  if (StatusCode e = WriteHeaderBytes(header)) {
    ArchiveStatus() = e;
    return;
  }
  if (StatusCode e = SeekRewriteOutput(static_cast<std::int32_t>(s.codesize))) {
    ArchiveStatus() = e;
    return;
  }
  CountRewriteEntry();
}

void OfferPackedBytes(PackedBytes bytes) {
  State().offer = std::move(bytes);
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
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return EntryNameBefore(a.first, b.first); });
}

// Merges the files with the old entries into the new archive and commits,
// or abandons the rewrite on the first failure.
void MergeAndCommit(const AddOrder& order) {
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
    // Only an archive with entries is read; a new one has none to copy.
    const StatusCode sought =
        Archive().file.Seek(Archive().first_entry_offset, dos::SeekOrigin::kStart);
    if (sought != kOk) {
      ArchiveStatus() = sought;
      AbortRewrite();
      return;
    }
  }

  // The archive and the rewrite's own files are never added to it.
  const std::vector<dos::FileFacts> own = RewriteOwnFiles();
  std::vector<bool> skipped;  // the rewrite's own files, in merge order
  std::vector<std::unique_ptr<PackedFile>> to_pack;
  for (const auto& [entry_name, full] : order) {
    skipped.push_back(IsRewriteOwnFile(PathText(full), own));
    if (!skipped.back()) to_pack.push_back(std::make_unique<PackedFile>(PathText(full)));
  }
  // Several files are packed ahead on worker threads.
  std::optional<PackAhead<PackedFile>> ahead;
  if (PackingJobs() > 1 && to_pack.size() > 1) {
    const unsigned window = PackWindow(PackingJobs());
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
  OfferScope offer;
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
  OfferScope offer;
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
