// Access to the one open snippet archive: open, create, close, the walk of
// the entry chain, and the archive header at the end of the file.
//
// Each thread has an archive unit of its own (archive_unit.h): one open
// archive, its ArchiveContext, and the ArchiveStatus word, where every
// operation leaves 0 on success and a status code on failure (CloseArchive
// leaves it alone). An open archive is handed from one thread's unit to
// another's as an ArchiveHandle (ReleaseArchive, AdoptArchive).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/archive_format.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_files.h"

namespace kelp {

struct ArchiveContext {
  dos::File file;         // the open archive; open exactly while the archive is
  PathText archive_name;  // name given to the last OpenArchive or CreateArchive
  std::uint32_t first_entry_offset = 0;
  std::uint32_t read_position = 0;
  bool just_created = false;
  // A new archive that no file stands for yet: the next rewrite writes it
  // whole and gives it its name in one step (CreateArchiveOnCommit).
  bool unmade = false;
  // The file's first bytes as the open read them (lead_size of them), which
  // tell a collection archive from a foreign file without another read.
  std::array<std::uint8_t, 5> lead{};
  std::uint32_t lead_size = 0;
};

// An archive taken out of one thread's unit to be adopted by another's: the
// open file and where its walk stands. It moves and is never copied, so one
// archive is open in one unit at a time.
class ArchiveHandle {
 public:
  ArchiveHandle() = default;
  ArchiveHandle(ArchiveHandle&&) noexcept = default;
  ArchiveHandle& operator=(ArchiveHandle&&) noexcept = default;
  ArchiveHandle(const ArchiveHandle&) = delete;
  ArchiveHandle& operator=(const ArchiveHandle&) = delete;
  bool IsOpen() const { return context_.file.IsOpen(); }

 private:
  friend ArchiveHandle ReleaseArchive();
  friend void AdoptArchive(ArchiveHandle handle);
  ArchiveContext context_;
};

// The open archive of this thread's unit.
ArchiveContext& Archive();
// Status of the last archive operation on this thread.
StatusCode& ArchiveStatus();
// Resets this thread's whole unit: closes its archive (giving up a rewrite
// under way), and clears its status, extraction sink, header filler, add
// options, packing jobs and entry record.
void ResetArchiveUnit();
// Takes the open archive out of this thread's unit, whose archive and status
// are left reset (its options, filler and sink stay).
ArchiveHandle ReleaseArchive();
// Makes the archive of handle, as ReleaseArchive gave it, the open archive of
// this thread's unit (closing any it had), with status 0.
void AdoptArchive(ArchiveHandle handle);

// Opens an existing archive, for reading and writing unless mode says
// otherwise (2 when it does not exist, 5 when it is no ordinary file, 9965
// when no method ID lies in its first 2048 bytes; the file then stays open).
void OpenArchive(const PathText& name, dos::OpenMode mode = dos::OpenMode::kReadWrite);
// Opens an existing file whose entries begin at start (a payload behind a
// program, say), for reading unless mode says otherwise: the status of the
// open (2, or 5 for no ordinary file), else that of StartArchiveAt. Its first
// bytes are not read (the lead stays empty).
void OpenArchiveAt(const PathText& name, std::uint32_t start,
                   dos::OpenMode mode = dos::OpenMode::kRead);
// Takes the entries of the open archive to begin at start: the walk starts
// there, and the status is what CheckChainStart finds there.
void StartArchiveAt(std::uint32_t start);
// Starts the walk of the open archive again at its first entry.
void RewindArchive();
// After OpenArchive reported 9965: true, with the status cleared and the
// chain starting at offset 0, when the file is an archive without entries
// (the terminator alone, or with its archive header).
bool OpenedEmptyArchive();
// Finds the first entry of the open archive again, as OpenArchive does:
// 0 with FirstEntryOffset and ReadPosition set, 9965 when no method ID lies
// in the first 2048 bytes, or the I/O code.
StatusCode LocateFirstEntry();
// Creates a new, empty archive (9963 when the file exists; ".LZH" is appended
// to a name without extension).
void CreateArchive(const PathText& name);
// Names a new archive that the next add writes whole beside its name and
// then puts in place in one step, so that no empty file ever stands under
// the name: nothing is made now (9963 when a file stands there; ".LZH" is
// appended to a name without extension).
void CreateArchiveOnCommit(const PathText& name);
// The name CreateArchive gives the archive it is asked to create as name.
PathText CreatedArchiveName(const PathText& name);
// Closes the archive if it is open; ArchiveStatus is unchanged.
void CloseArchive();
bool ArchiveIsOpen();
// Reads the entry at ReadPosition and advances it; false at the terminator
// (status 0) or on failure (status 9964 for a damaged header, 100 when the
// chain runs into the end of the file, or an I/O code).
bool ReadEntryHeader(EntryHeader& header, std::uint32_t& data_position);
// Walks the chain of the open archive from ReadPosition through a read-ahead
// buffer of its own: each Next has the outcome of ReadEntryHeader at the same
// place (header, data position, ReadPosition, status) at the cost of one read
// per buffer instead of one per header. The file must not change while a
// reader walks it. Without memory for the buffer it reads header by header.
class ChainReader {
 public:
  static constexpr std::uint32_t kDefaultBufferSize = 256 * 1024;
  explicit ChainReader(std::uint32_t buffer_size = kDefaultBufferSize);
  // Reads through the caller's buffer, which outlives the reader (a buffer
  // no larger than a header record reads header by header).
  explicit ChainReader(std::span<std::uint8_t> buffer);
  ~ChainReader();
  ChainReader(const ChainReader&) = delete;
  ChainReader& operator=(const ChainReader&) = delete;
  // As ReadEntryHeader: the entry at ReadPosition, which moves on.
  bool Next(EntryHeader& header, std::uint32_t& data_position);

 private:
  std::array<std::uint8_t, kEntryHeaderRecordSize> fallback_{};
  std::uint8_t* buffer_ = fallback_.data();
  std::uint32_t capacity_ = kEntryHeaderRecordSize;
  bool owned_ = false;        // buffer_ came from AllocBlock
  std::uint32_t start_ = 0;   // file offset of buffer_[0]
  std::uint32_t filled_ = 0;  // bytes held
  bool ends_file_ = false;    // the file ended within them
};
// Walks the whole chain; returns the offset behind the terminator and the
// number of entries walked in *count.
std::uint32_t FindArchiveEnd(std::uint32_t* count = nullptr);
// Fills header from the end of the open archive, or with the defaults.
void ReadArchiveHeader(ArchiveHeader& header);
// Writes header behind the terminator with EntryCount from count (0 rebuilds
// the count), cutting the file there. Writes nothing, keeping the walk's
// status, when the chain cannot be walked to its terminator.
void WriteArchiveHeader(ArchiveHeader& header, std::uint32_t count);
// Checks what begins at offset of the open file: 0 for an entry header
// (*empty false) or for an archive without entries, the terminator alone or
// with a valid archive header behind it (*empty true); 9965 for anything
// else that begins with a zero byte, or the I/O code of a failed read.
StatusCode CheckChainStart(std::uint32_t offset, bool* empty);
// Moves the file position by distance from the current one; 0 or the DOS error.
StatusCode SeekRelative(dos::File& file, std::int32_t distance);

}  // namespace kelp
