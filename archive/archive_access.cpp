#include "archive/archive_access.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_file_facts.h"
#include "services/memory.h"

namespace kelp {

namespace {

// Each thread has an archive unit of its own: a worker may walk an archive
// that the caller's thread opened and handed over, beside the caller's.
thread_local ArchiveContext g_context;
thread_local StatusCode g_status = kOk;

constexpr std::uint32_t kScanSize = 2048;

// The file's length, or 0 when it cannot be had.
std::uint32_t FileSize(dos::File& file) {
  std::uint32_t size = 0;
  if (file.Size(&size) != kOk) return 0;
  return size;
}

}  // namespace

ArchiveContext& Archive() {
  return g_context;
}
StatusCode& ArchiveStatus() {
  return g_status;
}

void ResetArchiveUnit() {
  g_context.file.Close();
  g_context = ArchiveContext{};
  g_status = kOk;
}

ArchiveContext ReleaseArchive() {
  ArchiveContext ctx = std::move(g_context);
  ResetArchiveUnit();
  return ctx;
}

void AdoptArchive(ArchiveContext ctx) {
  g_context.file.Close();
  g_context = std::move(ctx);
  g_status = kOk;
}

bool ArchiveIsOpen() {
  return g_context.file.IsOpen();
}

void OpenArchive(const PathText& name, dos::OpenMode mode) {
  ArchiveContext& ctx = g_context;
  ctx.file.Close();
  ctx.archive_name = name;
  ctx.just_created = false;
  ctx.unmade = false;
  ctx.first_entry_offset = 0;
  ctx.read_position = 0;
  ctx.lead_size = 0;
  g_status = ctx.file.Open(name, mode);
  if (g_status != kOk) return;
  // Only ordinary files are archives: a FIFO or a device would block or never end.
  dos::FileFacts facts;
  g_status = dos::FactsOf(ctx.file, &facts);
  if (g_status == kOk && !facts.regular) g_status = kAccessDenied;
  if (g_status != kOk) {
    ctx.file.Close();
    return;
  }
  g_status = LocateFirstEntry();
}

StatusCode LocateFirstEntry() {
  ArchiveContext& ctx = g_context;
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
  ArchiveContext& ctx = g_context;
  const PathText full = CreatedArchiveName(name);
  {
    dos::File probe;
    if (probe.Open(full, dos::OpenMode::kRead) == kOk) {
      g_status = kArchiveExists;
      return;
    }
  }
  ctx.file.Close();
  ctx.archive_name = full;
  g_status = ctx.file.CreateNew(full);
  if (g_status == kFileExists) g_status = kArchiveExists;
  ctx.just_created = true;
  ctx.unmade = false;
  ctx.first_entry_offset = 0;
  ctx.read_position = 0;
}

void CreateArchiveOnCommit(const PathText& name) {
  ArchiveContext& ctx = g_context;
  const PathText full = CreatedArchiveName(name);
  ctx.file.Close();
  dos::FileFacts facts;
  g_status = dos::FactsOfName(full, &facts) == kOk ? kArchiveExists : kOk;
  ctx.archive_name = full;
  ctx.just_created = true;
  ctx.unmade = g_status == kOk;
  ctx.first_entry_offset = 0;
  ctx.read_position = 0;
}

void CloseArchive() {
  if (g_context.file.IsOpen()) g_context.file.Close();
}

namespace {

// Decodes the entry header at ReadPosition from the bytes read there (got of
// them, fewer than a whole record only where the file ends), with the outcome
// of ReadEntryHeader: header, data position, ReadPosition and status.
bool DecodeEntryHeader(const std::uint8_t* bytes, std::uint32_t got, EntryHeader& header,
                       std::uint32_t& data_position) {
  ArchiveContext& ctx = g_context;
  g_status = kOk;
  header.bytes.fill(0);
  const std::uint32_t fixed = kEntryHeaderFixedSize;
  std::memcpy(header.bytes.data(), bytes, std::min(got, fixed));
  // A chain that runs into the end of the file is cut short, not complete.
  if (got == 0) {
    g_status = kReadBeyondEnd;
    return false;
  }
  if (header.HeaderSize() == 0) return false;
  if (got < fixed) {
    g_status = kReadBeyondEnd;
    return false;
  }
  if (header.bytes[2] != '-' || header.bytes[6] != '-' ||
      header.NameLength() > kEntryNameCapacity) {
    g_status = kBadArchiveHeader;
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
    g_status = kReadBeyondEnd;
    return false;
  }
  std::uint64_t data = std::uint64_t{ctx.read_position} + fixed + name_length + 2;
  std::uint64_t next = data + header.PackedSize();
  if (next > 0xFFFFFFFFu) {
    // Sizes that point beyond any DOS file: the header cannot be right.
    g_status = kBadArchiveHeader;
    return false;
  }
  data_position = static_cast<std::uint32_t>(data);
  ctx.read_position = static_cast<std::uint32_t>(next);
  if (HeaderChecksum(header) != header.Checksum()) {
    g_status = kBadArchiveHeader;
    return false;
  }
  return true;
}

}  // namespace

bool ReadEntryHeader(EntryHeader& header, std::uint32_t& data_position) {
  ArchiveContext& ctx = g_context;
  if (!ctx.file.IsOpen()) {
    g_status = kFileNotOpen;
    return false;
  }
  g_status = ctx.file.Seek(ctx.read_position, dos::SeekOrigin::kStart);
  if (g_status != kOk) return false;
  std::uint8_t bytes[kEntryHeaderRecordSize];
  std::uint32_t got = 0;
  g_status = ctx.file.Read(bytes, kEntryHeaderRecordSize, &got);
  if (g_status != kOk) return false;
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
  ArchiveContext& ctx = g_context;
  if (!ctx.file.IsOpen()) {
    g_status = kFileNotOpen;
    return false;
  }
  const std::uint32_t at = ctx.read_position;
  bool inside = at >= start_ && at - start_ <= filled_;
  std::uint32_t available = inside ? filled_ - (at - start_) : 0;
  if (!inside || (available < kEntryHeaderRecordSize && !ends_file_)) {
    g_status = ctx.file.Seek(at, dos::SeekOrigin::kStart);
    if (g_status != kOk) return false;
    std::uint32_t got = 0;
    g_status = ctx.file.Read(buffer_, capacity_, &got);
    if (g_status != kOk) {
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
  g_status = kOk;
  g_context.read_position = g_context.first_entry_offset;
  std::uint32_t entries = 0;
  EntryHeader header;
  std::uint32_t data_position = 0;
  ChainReader chain;
  while (g_status == kOk && chain.Next(header, data_position)) ++entries;
  if (count != nullptr) *count = entries;
  return g_context.read_position + 1;
}

void ReadArchiveHeader(ArchiveHeader& header) {
  ArchiveHeader defaults;
  defaults.SetBanner(kArchiveBanner);
  defaults.SetTitle("UNTITLED");
  defaults.SetEntryCount(0);
  header = defaults;
  dos::File& file = g_context.file;
  if (!file.IsOpen()) return;
  std::uint32_t size = FileSize(file);
  if (size == 0) return;
  ArchiveHeader read;
  if (size < static_cast<std::uint32_t>(kArchiveHeaderSize)) {
    if (g_status == kOk) g_status = kReadBeyondEnd;
    return;
  }
  StatusCode rc = file.Seek(size - kArchiveHeaderSize, dos::SeekOrigin::kStart);
  if (rc == kOk) rc = file.ReadExact(read.bytes.data(), kArchiveHeaderSize);
  if (g_status == kOk) g_status = rc;
  if (g_status == kOk && !read.Banner().contains("TORVEL")) g_status = kNotAnArchive;
  if (g_status == kOk) header = read;
}

void WriteArchiveHeader(ArchiveHeader& header, std::uint32_t count) {
  dos::File& file = g_context.file;
  if (!file.IsOpen() || FileSize(file) == 0) return;
  header.SetBanner(kArchiveBanner);
  header.SetEntryCount(static_cast<std::uint16_t>(count));
  std::uint32_t walked = 0;
  std::uint32_t end = FindArchiveEnd(&walked);
  // A walk stopped by a damaged header or a read failure: writing here would cut entries off.
  if (g_status != kOk) return;
  if (count == 0) header.SetEntryCount(static_cast<std::uint16_t>(walked));
  StatusCode rc = file.Seek(end, dos::SeekOrigin::kStart);
  if (rc == kOk) rc = file.WriteExact(header.bytes.data(), kArchiveHeaderSize);
  if (rc == kOk) rc = file.Truncate();
  if (g_status == kOk) g_status = rc;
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
