// The rewrite that adding and deleting share: the archive is never changed
// in place; a complete new archive is written beside it and then takes its
// name. This file owns the temporary names and their leftovers, the writers'
// lock of the archive's directory, the new archive's output (gathered writes
// and runs of old entries copied as bytes), the commit and the abort.
//
// Crash safety. At every instant the archive's name holds the complete old or
// the complete new archive: the old copy (".)1(") is a second name of the
// archive (a hard link, or a marked copy where links are refused), the new archive
// (".)2(") is flushed to disk and renamed over the archive in one step, and
// the directory is flushed after. A failed or interrupted rewrite leaves the
// archive byte for byte as it was; the next rewrite clears the leftovers.
//
// Failures are reported in ArchiveStatus (or as the StatusCode returned):
// 5 for a temporary name the rewrite may not use, 8 for work buffers refused,
// 9964 for an entry that cannot be copied as it stands, 101 or an I/O code
// for a write; the caller then abandons the rewrite with AbortRewrite.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/archive_format.h"
#include "archive/encoder.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"

namespace kelp {

// Sets what a rewrite calls, once, when it must wait for another writer of
// the archive's directory to finish (an empty one: it waits silently).
void SetWriterWaitNotice(std::function<void()> notice);

// Has the next rewrite end the new archive with this ArchiveHeader (banner
// set, EntryCount the number of entries written) behind the terminator, so
// that the header is replaced in the same step as the entries. Used once.
void SetRewriteTrailer(const ArchiveHeader& header);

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
// that is the archive under a second name or a copy with the rewrite's mark,
// a new archive with the mark); a user's file, a copy of the archive too,
// stays and is named. 5, with *foreign naming the file, when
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

// For a writer of new entries during a rewrite.
//
// Writes count bytes to the new archive, gathered with the writes before;
// 0 or the failure.
StatusCode WriteRewriteOutput(const void* buffer, std::uint32_t count);
// Moves the new archive's position after writing what is gathered; 0 or the
// failure. The new archive may then be written directly (RewriteOutput).
StatusCode SeekRewriteOutput(std::int32_t distance);
// The new archive.
dos::File& RewriteOutput();
// The encoder's work buffers, obtained by BeginRewrite.
EncoderBuffers& RewriteBuffers();
// Counts an entry written to the new archive by its writer (the trailer's EntryCount).
void CountRewriteEntry();
// The archive and the rewrite's own files, known by identity: a mask can
// reach them under any spelling, or under a second name.
std::vector<dos::FileFacts> RewriteOwnFiles();
// True when the file a name leads to is one of own: the same device and
// inode, whatever the name says.
bool IsRewriteOwnFile(const PathText& name, const std::vector<dos::FileFacts>& own);

}  // namespace kelp
