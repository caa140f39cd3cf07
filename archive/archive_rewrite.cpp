#include "archive/archive_rewrite.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_unit.h"
#include "archive/file_masks.h"
#include "common/strings.h"
#include "common/work_meter.h"
#include "platform/dos_writer_lock.h"
#include "services/memory.h"

namespace kelp {
namespace {

// Copied entries are gathered into writes of this size: a rewrite is bound by
// the number of calls it makes more than by the bytes it moves.
constexpr std::uint32_t kPendingCapacity = 65536;

RewriteState& State() {
  return Unit().rewrite;
}

std::function<void()>& WaitNotice() {
  return Unit().rewrite.wait_notice;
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
// rewrite (an old copy that is the archive under a second name, or a copy
// with the rewrite's mark where links are refused; a new archive with the
// mark), or a file of the user's, which stays even when it holds the
// archive's very bytes.
enum class Leftover { kNone, kOurs, kForeign };

Leftover OldCopyLeftover(const PathText& archive, const PathText& old_copy) {
  dos::FileFacts copy, original;
  if (dos::FactsOfName(old_copy, &copy) != kOk) return Leftover::kNone;
  if (!copy.regular) return Leftover::kForeign;
  if (dos::FactsOfName(archive, &original) == kOk && copy.SameFile(original))
    return Leftover::kOurs;
  return copy.rewrite_mark ? Leftover::kOurs : Leftover::kForeign;
}

Leftover RewriteFileLeftover(const PathText& rewrite_name) {
  dos::FileFacts facts;
  if (dos::FactsOfName(rewrite_name, &facts) != kOk) return Leftover::kNone;
  return facts.rewrite_mark ? Leftover::kOurs : Leftover::kForeign;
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

}  // namespace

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

namespace {

// What stands under the archive's two temporary names.
struct Leftovers {
  Leftover old_copy = Leftover::kNone;
  Leftover rewrite_file = Leftover::kNone;
};

// CheckTemporaryNames, telling also what it found under the names.
StatusCode CheckLeftovers(const PathText& archive_name, PathText* foreign, Leftovers* found) {
  *foreign = PathText();
  *found = Leftovers{};
  if (IsTemporaryName(archive_name)) {
    *foreign = archive_name;
    return kAccessDenied;
  }
  const PathText old_copy = OldCopyName(archive_name);
  found->old_copy = OldCopyLeftover(archive_name, old_copy);
  if (found->old_copy == Leftover::kForeign) {
    *foreign = old_copy;
    return kAccessDenied;
  }
  const PathText rewrite_name = RewriteFileName(archive_name);
  found->rewrite_file = RewriteFileLeftover(rewrite_name);
  if (found->rewrite_file == Leftover::kForeign) {
    *foreign = rewrite_name;
    return kAccessDenied;
  }
  return kOk;
}

}  // namespace

StatusCode CheckTemporaryNames(const PathText& archive_name, PathText* foreign) {
  Leftovers found;
  return CheckLeftovers(archive_name, foreign, &found);
}

namespace {

// The last step of BeginRewrite: the new archive, with the rewrite's mark,
// and the work buffers.
bool CreateRewriteOutput() {
  RewriteState& s = State();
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

}  // namespace

bool BeginRewrite() {
  RewriteState& s = State();
  CloseArchive();
  s.entries_written = 0;
  s.linked = false;
  s.made_output = false;
  s.active = true;
  s.placing_new = Archive().unmade;
  // An archive reached through a symbolic link is rewritten where the link
  // points; the link stays.
  if (s.placing_new) {
    s.archive_name = Archive().archive_name;
    ArchiveStatus() = kOk;
  } else {
    ArchiveStatus() = dos::FinalPath(Archive().archive_name, &s.archive_name);
  }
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
  Leftovers found;
  ArchiveStatus() = CheckLeftovers(s.archive_name, &foreign, &found);
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  if (found.old_copy == Leftover::kOurs) dos::DeleteFile(s.old_copy);
  if (found.rewrite_file == Leftover::kOurs) dos::DeleteFile(s.rewrite_name);

  if (s.placing_new) {
    // Under the lock the name must still be free; nothing else is read.
    dos::FileFacts facts;
    if (dos::FactsOfName(s.archive_name, &facts) == kOk) {
      ArchiveStatus() = kArchiveExists;
      AbortRewrite();
      return false;
    }
    return CreateRewriteOutput();
  }

  // A read-only archive may not be replaced (and its second name could not be erased).
  std::uint8_t attr = 0;
  ArchiveStatus() = dos::GetAttributes(s.archive_name, &attr);
  if (ArchiveStatus() == kOk && (attr & dos::kAttrReadOnly) != 0) ArchiveStatus() = kAccessDenied;
  if (ArchiveStatus() != kOk) {
    AbortRewrite();
    return false;
  }
  ArchiveStatus() = dos::LinkOrMarkedCopy(s.archive_name, s.old_copy);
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
  return CreateRewriteOutput();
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
  e = s.placing_new ? kOk : dos::DeleteFile(s.old_copy);
  if (e != kOk) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }
  s.linked = false;
  // A new archive takes a name that must still be free.
  e = s.placing_new ? dos::PlaceRewriteFile(s.rewrite_name, s.archive_name)
                    : dos::ReplaceWithRewriteFile(s.rewrite_name, s.archive_name);
  if (e == kFileExists) e = kArchiveExists;
  if (e != kOk) {
    ArchiveStatus() = e;
    AbortRewrite();
    return;
  }
  s.made_output = false;
  Archive().unmade = false;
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

StatusCode WriteRewriteOutput(const void* buffer, std::uint32_t count) {
  return WriteOutput(buffer, count);
}

StatusCode SeekRewriteOutput(std::int32_t distance) {
  return SeekOutput(distance);
}

dos::File& RewriteOutput() {
  return State().output;
}

EncoderBuffers& RewriteBuffers() {
  return State().buffers;
}

void CountRewriteEntry() {
  ++State().entries_written;
}

std::vector<dos::FileFacts> RewriteOwnFiles() {
  RewriteState& s = State();
  std::vector<dos::FileFacts> own(3);
  dos::FactsOf(Archive().file, &own[0]);
  dos::FactsOf(s.output, &own[1]);
  dos::FactsOfName(s.archive_name, &own[2], true);
  return own;
}

bool IsRewriteOwnFile(const PathText& name, const std::vector<dos::FileFacts>& own) {
  dos::FileFacts facts;
  if (dos::FactsOfName(name, &facts, true) != kOk) return false;
  for (const dos::FileFacts& f : own)
    if (facts.SameFile(f)) return true;
  return false;
}

}  // namespace kelp
