// Adding files to the open archive, and the rewrite that adding and deleting
// share: the archive is never changed in place; a complete new archive is
// written beside it and then takes its name.
//
// Crash safety. At every instant the archive's name holds the complete old or
// the complete new archive: the old copy (".)1(") is a second name of the
// archive (a hard link, or a copy where links are refused), the new archive
// (".)2(") is flushed to disk and renamed over the archive in one step, and
// the directory is flushed after. A failed or interrupted rewrite leaves the
// archive byte for byte as it was; the next rewrite clears the leftovers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/archive_format.h"
#include "archive/file_masks.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_files.h"

namespace kelp {

// Option bit: new entries are named by the file name alone.
inline constexpr std::uint16_t kStripDirectories = 8;
// An entry name longer than an entry header can hold (68 characters).
inline constexpr StatusCode kEntryNameTooLong = 19963;
// A source file that changed while it was added: its size or time stamps
// moved, or a second reading gave other bytes (text 9915, a wrong CRC).
inline constexpr StatusCode kSourceChanged = 19915;
// A source file of 4 GiB or more, which an entry's 32-bit sizes cannot hold
// (text 9912, a bad file size).
inline constexpr StatusCode kSourceTooLarge = 19912;

// Fills the catalogue fields of a header being built for an added file; it
// may replace the time stamp and the attribute, never the name or the sizes.
using HeaderFiller = std::function<void(EntryHeader& header)>;

// Sets the filler called once for every file added (an empty one clears it).
void SetHeaderFiller(HeaderFiller filler);
// Removes the filler: added entries get the file's attribute and empty fields.
void ClearHeaderFiller();
// For the filler: the collection's key of the bytes of the file being added,
// as they were packed (CRC-32, reflected 0xEDB88320, start 0xFFFFFFFF, no
// final inversion).
std::uint32_t AddedFileKey();
// The source of the file being added, or of the last one tried (the one a
// failed add stopped at).
const PathText& AddedFileName();
// Sets option bits.
void SetArchiveOption(std::uint16_t bits);
// True when all of the bits are set.
bool ArchiveOptionSet(std::uint16_t bits);
// Clears every option bit (tools and tests start from a known state).
void ClearArchiveOptions();

// Sets what a rewrite calls, once, when it must wait for another writer of
// the archive's directory to finish (an empty one: it waits silently).
void SetWriterWaitNotice(std::function<void()> notice);

// Packs the files of each add on up to jobs threads ahead of the merge (1,
// the default: each file packed in turn by the merge itself). The archive's
// bytes are the same either way.
void SetPackingJobs(unsigned jobs);

// Has the next rewrite end the new archive with this ArchiveHeader (banner
// set, EntryCount the number of entries written) behind the terminator, so
// that the header is replaced in the same step as the entries. Used once.
void SetRewriteTrailer(const ArchiveHeader& header);

// Adds the files that spec (one mask, cut to 79 characters) names; as
// AddFileList, with 8 when the mask cannot be stored.
void AddFiles(const PathText& spec);
// Adds every existing file matching the masks, merged in name order with the
// old entries (a file replaces the entry of its name). Leaves the archive
// closed; ArchiveStatus 0, 9967 (no masks, nothing touched), 2 (no file
// found), 9964 (old entries unreadable), 19963 (name too long), 19912 (a
// file of 4 GiB or more), 19915 (a file changed while it was added), 8,
// 100, 101 or an I/O code, the archive then as it was; 9965 for a file that is no
// archive (nothing touched, still open).
void AddFileList(const FileMaskList& masks);

// One file to add by name: the source (a DOS path, opened as written, so the
// host file of exactly that name is the one read) and the entry name it gets.
struct FileToAdd {
  PathText source;
  PathText entry_name;
};
// Adds exactly these files, no mask expanded, merged in name order with the
// old entries as AddFileList merges them; the same outcomes (9967 for none).
void AddNamedFiles(const std::vector<FileToAdd>& files);

// Checks the open archive before a rewrite: 0 when entries follow its first
// entry offset or when it is an archive without entries (the terminator alone,
// or with its archive header behind it); 9965 for a file that only begins
// with a zero byte, which a rewrite would replace by an empty archive.
StatusCode CheckRewritable();

// The temporary names beside an archive: same directory and name part,
// extension ".)1(" (the old copy) or ".)2(" (the new archive).
PathText OldCopyName(const PathText& archive_name);
PathText RewriteFileName(const PathText& archive_name);

// 0 when a rewrite of the archive may use its temporary names: nothing
// stands under them, or only a leftover of an earlier rewrite (an old copy
// that is the archive under a second name or holds its very bytes, a new
// archive with the rewrite's mark). 5, with *foreign naming the file, when
// the archive's own name is a temporary name or another file stands there.
StatusCode CheckTemporaryNames(const PathText& archive_name, PathText* foreign);

// Starts a rewrite of the open archive: takes the writers' lock of its
// directory (waiting for another writer), clears the rewrite's own
// leftovers, gives the archive its second name and reopens it under it for
// reading, creates the new archive and obtains the work buffers. An archive
// reached through a symbolic link is rewritten where the link points. False
// (ArchiveStatus set, archive as it was, closed, lock given up) on failure:
// 5 also for an archive under a temporary name or a foreign file under one.
bool BeginRewrite();
// Ends the new archive and gives it the archive's name; the archive is
// closed and the lock given up. ArchiveStatus 0 or the failure (the rewrite then abandoned).
void CommitRewrite();
// Abandons the rewrite: the new archive and the second name are erased, the
// archive is closed and as it was; ArchiveStatus keeps its code.
void AbortRewrite();

// Copies the entry just walked (its header, data at data_position) from the
// old copy to the new archive as bytes, never decoded; ReadPosition then
// stands behind it. Entries that follow one another in the old copy are
// copied as one run, file to file, before the next write to the new archive,
// whose status then carries a failure of the copy (100 short read, 101, or an
// I/O code). ArchiveStatus 0, or 9964 for a header whose HeaderSize disagrees
// with its name length.
void CopyEntry(const EntryHeader& header, std::uint32_t data_position);
// The bytes an entry just walked fills in the archive, header to end of
// data; false for a header whose HeaderSize disagrees with its name length.
bool EntrySpan(const EntryHeader& header, std::uint32_t data_position, std::uint32_t* start,
               std::uint32_t* end);
// Copies count whole entries that fill bytes start to end of the old copy, as
// CopyEntry does one.
void CopyEntryRun(std::uint32_t start, std::uint32_t end, std::uint32_t count);
// Compresses the file name into a new entry at the new archive's position,
// the header filled through the filler; ArchiveStatus 0 or the failure.
void CompressFile(const PathText& name, EntryHeader& header);
// Completes the entry whose packed data (codesize bytes) end at the new
// archive's position: fills header, falls back to stored data when packing
// grew the file, writes the header in front of the data.
void WriteEntryHeader(dos::File& source, const PathText& name, EntryHeader& header);
// Copies the source file from its start into the new archive, in blocks of 4096 bytes.
void CopySourceStored(dos::File& source);

// True when the file (by the entry name it gets) goes before entry name e in
// the merge; e empty means no entry is left.
bool FileGoesFirst(std::string_view file_entry_name, const PathText* entry_name);

}  // namespace kelp
