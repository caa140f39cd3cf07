// Adding files to the open archive: each file is compressed into a new entry
// (stored when packing would grow it), merged in name order with the old
// entries (a file replaces the entry of its name), on a rewrite of the
// archive (archive_rewrite.h) that commits only when every file went in.
// Files may be packed ahead of the merge on worker threads, with the same
// archive bytes as when each is packed in turn.
//
// Failures are reported in ArchiveStatus: the first file that fails stops
// the add, the rewrite is abandoned and the archive stays as it was;
// AddedFileName names the file it stopped at.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/archive_format.h"
#include "archive/file_masks.h"
#include "archive/pack_ahead.h"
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

// Packs the files of each add on up to jobs threads ahead of the merge (1,
// the default: each file packed in turn by the merge itself). The archive's
// bytes are the same either way.
void SetPackingJobs(unsigned jobs);

// Offers bytes packed before to the next add (AddFiles, AddFileList or
// AddNamedFiles), which drops the offer when it ends: a file it adds that
// holds exactly the bytes packed (their number, key and CRC-16) gets these
// packed bytes, which are those packing it would give; any other file is
// packed as ever.
void OfferPackedBytes(PackedBytes bytes);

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
