#include "archive/archive_access.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_rewrite.h"
#include "archive/archive_unit.h"
#include "platform/dos_file_facts.h"
#include "services/memory.h"

namespace kelp {

namespace {

// Each thread has an archive unit of its own: a worker may walk an archive
// that the caller's thread opened and handed over, beside the caller's.
thread_local ArchiveUnit g_unit;

constexpr std::uint32_t kScanSize = 2048;

// The file's length, or 0 when it cannot be had.
std::uint32_t FileSize(dos::File& file) {
  std::uint32_t size = 0;
  if (file.Size(&size) != kOk) return 0;
  return size;
}

}  // namespace

ArchiveUnit& Unit() {
  return g_unit;
}
ArchiveContext& Archive() {
  return g_unit.context;
}
StatusCode& ArchiveStatus() {
  return g_unit.status;
}

void ResetArchiveUnit() {
  ArchiveUnit& u = g_unit;
  // A rewrite left under way is given up, as a failed one is.
  if (u.rewrite.active) AbortRewrite();
  u.rewrite.trailer.reset();
  u.rewrite.wait_notice = nullptr;
  u.context.file.Close();
  u.context = ArchiveContext{};
  u.status = kOk;
  u.sink = nullptr;
  u.add = AddState{};
  u.filler = nullptr;
  u.options = 0;
  u.packing_jobs = 1;
  u.record = EntryHeader{};
}

ArchiveHandle ReleaseArchive() {
  ArchiveHandle handle;
  handle.context_ = std::move(g_unit.context);
  g_unit.context = ArchiveContext{};
  g_unit.status = kOk;
  return handle;
}

void AdoptArchive(ArchiveHandle handle) {
  g_unit.context.file.Close();
  g_unit.context = std::move(handle.context_);
  g_unit.status = kOk;
}

bool ArchiveIsOpen() {
  return g_unit.context.file.IsOpen();
}

void OpenArchive(const PathText& name, dos::OpenMode mode) {
  ArchiveContext& ctx = g_unit.context;
  ctx.file.Close();
  ctx.archive_name = name;
  ctx.just_created = false;
  ctx.unmade = false;
  ctx.first_entry_offset = 0;
  ctx.read_position = 0;
  ctx.lead_size = 0;
  g_unit.status = ctx.file.Open(name, mode);
  if (g_unit.status != kOk) return;
  // Only ordinary files are archives: a FIFO or a device would block or never end.
  dos::FileFacts facts;
  g_unit.status = dos::FactsOf(ctx.file, &facts);
  if (g_unit.status == kOk && !facts.regular) g_unit.status = kAccessDenied;
  if (g_unit.status != kOk) {
    ctx.file.Close();
    return;
  }
  g_unit.status = LocateFirstEntry();
}

void OpenArchiveAt(const PathText& name, std::uint32_t start, dos::OpenMode mode) {
  ArchiveContext& ctx = g_unit.context;
  ctx.file.Close();
  ctx = ArchiveContext{};
  ctx.archive_name = name;
  g_unit.status = ctx.file.Open(name, mode);
  if (g_unit.status != kOk) return;
  dos::FileFacts facts;
  g_unit.status = dos::FactsOf(ctx.file, &facts);
  if (g_unit.status == kOk && !facts.regular) g_unit.status = kAccessDenied;
  if (g_unit.status != kOk) {
    ctx.file.Close();
    return;
  }
  StartArchiveAt(start);
}

void StartArchiveAt(std::uint32_t start) {
  bool empty = false;
  g_unit.status = CheckChainStart(start, &empty);
  g_unit.context.first_entry_offset = start;
  g_unit.context.read_position = start;
}

void RewindArchive() {
  g_unit.context.read_position = g_unit.context.first_entry_offset;
}

bool OpenedEmptyArchive() {
  bool empty = false;
  if (g_unit.status != kNotAnArchive || CheckChainStart(0, &empty) != kOk || !empty) return false;
  StartArchiveAt(0);
  return true;
}

StatusCode LocateFirstEntry() {
  ArchiveContext& ctx = g_unit.context;
  std::uint8_t scan[kScanSize];
  std::uint32_t got = 0;
  if (StatusCode e = ctx.file.Seek(0, dos::SeekOrigin::kStart)) return e;
  if (StatusCode e = ctx.file.Read(scan, kScanSize, &got)) return e;
  ctx.lead_size = std::min<std::uint32_t>(got, ctx.lead.size());
  std::copy(scan, scan + ctx.lead_size, ctx.lead.begin());
  // The method ID "-k??-" sits two bytes into a header, so no entry starts before offset 0.
  for (std::uint32_t i = 2; i + 5 < got; ++i) {
    if (scan[i] == '-' && scan[i + 1] == 'k' && scan[i + 4] == '-') {
      ctx.first_entry_offset = i - 2;
      ctx.read_position = ctx.first_entry_offset;
      return kOk;
    }
  }
  return kNotAnArchive;
}

PathText CreatedArchiveName(const PathText& name) {
  PathText full = name;
  std::size_t slash = full.rfind('\\');
  std::size_t dot = full.rfind('.');
  if (dot == PathText::npos || (slash != PathText::npos && dot < slash)) full += ".LZH";
  return full;
}

void CreateArchive(const PathText& name) {
  ArchiveContext& ctx = g_unit.context;
  const PathText full = CreatedArchiveName(name);
  {
    dos::File probe;
    if (probe.Open(full, dos::OpenMode::kRead) == kOk) {
      g_unit.status = kArchiveExists;
      return;
    }
  }
  ctx.file.Close();
  ctx.archive_name = full;
  g_unit.status = ctx.file.CreateNew(full);
  if (g_unit.status == kFileExists) g_unit.status = kArchiveExists;
  ctx.just_created = true;
  ctx.unmade = false;
  ctx.first_entry_offset = 0;
  ctx.read_position = 0;
}

void CreateArchiveOnCommit(const PathText& name) {
  ArchiveContext& ctx = g_unit.context;
  const PathText full = CreatedArchiveName(name);
  ctx.file.Close();
  dos::FileFacts facts;
  g_unit.status = dos::FactsOfName(full, &facts) == kOk ? kArchiveExists : kOk;
  ctx.archive_name = full;
  ctx.just_created = true;
  ctx.unmade = g_unit.status == kOk;
  ctx.first_entry_offset = 0;
  ctx.read_position = 0;
}

void CloseArchive() {
  if (g_unit.context.file.IsOpen()) g_unit.context.file.Close();
}

namespace {

// Decodes the entry header at ReadPosition from the bytes read there (got of
// them, fewer than a whole record only where the file ends), with the outcome
// of ReadEntryHeader: header, data position, ReadPosition and status.
bool DecodeEntryHeader(const std::uint8_t* bytes, std::uint32_t got, EntryHeader& header,
                       std::uint32_t& data_position) {
  ArchiveContext& ctx = g_unit.context;
  g_unit.status = kOk;
  header.bytes.fill(0);
  const std::uint32_t fixed = kEntryHeaderFixedSize;
  std::memcpy(header.bytes.data(), bytes, std::min(got, fixed));
  // A chain that runs into the end of the file is cut short, not complete.
  if (got == 0) {
    g_unit.status = kReadBeyondEnd;
    return false;
  }
  if (header.HeaderSize() == 0) return false;
  if (got < fixed) {
    g_unit.status = kReadBeyondEnd;
    return false;
  }
  if (header.bytes[2] != '-' || header.bytes[6] != '-' ||
      header.NameLength() > kEntryNameCapacity) {
    g_unit.status = kBadArchiveHeader;
    return false;
  }
  const std::uint32_t name_length = header.NameLength();
  std::memcpy(header.bytes.data() + entry_field::kName, bytes + fixed,
              std::min(got - fixed, name_length));
  if (got >= fixed + name_length) {
    std::memcpy(header.bytes.data() + entry_field::kDataCrc, bytes + fixed + name_length,
                std::min<std::uint32_t>(got - fixed - name_length, 2));
  }
  if (got < fixed + name_length + 2) {
    g_unit.status = kReadBeyondEnd;
    return false;
  }
  std::uint64_t data = std::uint64_t{ctx.read_position} + fixed + name_length + 2;
  std::uint64_t next = data + header.PackedSize();
  if (next > 0xFFFFFFFFu) {
    // Sizes that point beyond any DOS file: the header cannot be right.
    g_unit.status = kBadArchiveHeader;
    return false;
  }
  data_position = static_cast<std::uint32_t>(data);
  ctx.read_position = static_cast<std::uint32_t>(next);
  if (HeaderChecksum(header) != header.Checksum()) {
    g_unit.status = kBadArchiveHeader;
    return false;
  }
  return true;
}

}  // namespace

bool ReadEntryHeader(EntryHeader& header, std::uint32_t& data_position) {
  ArchiveContext& ctx = g_unit.context;
  if (!ctx.file.IsOpen()) {
    g_unit.status = kFileNotOpen;
    return false;
  }
  g_unit.status = ctx.file.Seek(ctx.read_position, dos::SeekOrigin::kStart);
  if (g_unit.status != kOk) return false;
  std::uint8_t bytes[kEntryHeaderRecordSize];
  std::uint32_t got = 0;
  g_unit.status = ctx.file.Read(bytes, kEntryHeaderRecordSize, &got);
  if (g_unit.status != kOk) return false;
  return DecodeEntryHeader(bytes, got, header, data_position);
}

ChainReader::ChainReader(std::uint32_t buffer_size) {
  void* block = nullptr;
  if (buffer_size > kEntryHeaderRecordSize && AllocBlock(&block, buffer_size)) {
    buffer_ = static_cast<std::uint8_t*>(block);
    capacity_ = buffer_size;
    owned_ = true;
  }
}

ChainReader::ChainReader(std::span<std::uint8_t> buffer) {
  if (buffer.size() > kEntryHeaderRecordSize) {
    buffer_ = buffer.data();
    capacity_ = static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
  }
}

ChainReader::~ChainReader() {
  if (owned_) {
    void* block = buffer_;
    FreeBlock(&block, capacity_);
  }
}

bool ChainReader::Next(EntryHeader& header, std::uint32_t& data_position) {
  ArchiveContext& ctx = g_unit.context;
  if (!ctx.file.IsOpen()) {
    g_unit.status = kFileNotOpen;
    return false;
  }
  const std::uint32_t at = ctx.read_position;
  bool inside = at >= start_ && at - start_ <= filled_;
  std::uint32_t available = inside ? filled_ - (at - start_) : 0;
  if (!inside || (available < kEntryHeaderRecordSize && !ends_file_)) {
    g_unit.status = ctx.file.Seek(at, dos::SeekOrigin::kStart);
    if (g_unit.status != kOk) return false;
    std::uint32_t got = 0;
    g_unit.status = ctx.file.Read(buffer_, capacity_, &got);
    if (g_unit.status != kOk) {
      filled_ = 0;
      return false;
    }
    start_ = at;
    filled_ = got;
    ends_file_ = got < capacity_;
    available = got;
  }
  return DecodeEntryHeader(buffer_ + (at - start_),
                           std::min<std::uint32_t>(available, kEntryHeaderRecordSize), header,
                           data_position);
}

std::uint32_t FindArchiveEnd(std::uint32_t* count) {
  g_unit.status = kOk;
  g_unit.context.read_position = g_unit.context.first_entry_offset;
  std::uint32_t entries = 0;
  EntryHeader header;
  std::uint32_t data_position = 0;
  ChainReader chain;
  while (g_unit.status == kOk && chain.Next(header, data_position)) ++entries;
  if (count != nullptr) *count = entries;
  return g_unit.context.read_position + 1;
}

void ReadArchiveHeader(ArchiveHeader& header) {
  ArchiveHeader defaults;
  defaults.SetBanner(kArchiveBanner);
  defaults.SetTitle("UNTITLED");
  defaults.SetEntryCount(0);
  header = defaults;
  dos::File& file = g_unit.context.file;
  if (!file.IsOpen()) return;
  std::uint32_t size = FileSize(file);
  if (size == 0) return;
  ArchiveHeader read;
  if (size < static_cast<std::uint32_t>(kArchiveHeaderSize)) {
    if (g_unit.status == kOk) g_unit.status = kReadBeyondEnd;
    return;
  }
  StatusCode rc = file.Seek(size - kArchiveHeaderSize, dos::SeekOrigin::kStart);
  if (rc == kOk) rc = file.ReadExact(read.bytes.data(), kArchiveHeaderSize);
  if (g_unit.status == kOk) g_unit.status = rc;
  if (g_unit.status == kOk && !read.Banner().contains("TORVEL")) g_unit.status = kNotAnArchive;
  if (g_unit.status == kOk) header = read;
}

void WriteArchiveHeader(ArchiveHeader& header, std::uint32_t count) {
  dos::File& file = g_unit.context.file;
  if (!file.IsOpen() || FileSize(file) == 0) return;
  header.SetBanner(kArchiveBanner);
  header.SetEntryCount(static_cast<std::uint16_t>(count));
  std::uint32_t walked = 0;
  std::uint32_t end = FindArchiveEnd(&walked);
  // A walk stopped by a damaged header or a read failure: writing here would cut entries off.
  if (g_unit.status != kOk) return;
  if (count == 0) header.SetEntryCount(static_cast<std::uint16_t>(walked));
  StatusCode rc = file.Seek(end, dos::SeekOrigin::kStart);
  if (rc == kOk) rc = file.WriteExact(header.bytes.data(), kArchiveHeaderSize);
  if (rc == kOk) rc = file.Truncate();
  if (g_unit.status == kOk) g_unit.status = rc;
}

StatusCode CheckChainStart(std::uint32_t offset, bool* empty) {
  *empty = false;
  dos::File& file = Archive().file;
  if (!file.IsOpen()) return kFileNotOpen;
  std::uint32_t size = 0;
  std::uint8_t byte = 0;
  if (StatusCode e = file.Size(&size)) return e;
  if (StatusCode e = file.Seek(offset, dos::SeekOrigin::kStart)) return e;
  if (StatusCode e = file.ReadExact(&byte, 1)) return e;
  if (byte != 0) return kOk;  // an entry; the walk checks it
  if (size != offset + 1) {
    if (size != offset + 1 + kArchiveHeaderSize) return kNotAnArchive;
    ArchiveHeader header;
    if (StatusCode e = file.ReadExact(header.bytes.data(), kArchiveHeaderSize)) return e;
    if (!header.Banner().contains("TORVEL")) return kNotAnArchive;
  }
  *empty = true;
  return kOk;
}

StatusCode SeekRelative(dos::File& file, std::int32_t distance) {
  return file.Seek(distance, dos::SeekOrigin::kCurrent);
}

}  // namespace kelp
