// The merge of one payload entry into its topic archive: the duplicate
// check by EntryKey, the title of a topic archive, and the add that numbers
// the new entry and copies the payload entry's catalogue fields into it.
//
// Works on the run's state (current payload entry, target list, shared
// archive header); every archive failure ends the run through the fatal stop.
#pragma once

#include <string_view>

#include "archive/archive_format.h"
#include "common/text.h"
#include "driver/known_directories.h"
#include "driver/text_buffer.h"
#include "driver/topic_name.h"
#include "platform/dos_writer_lock.h"

namespace kelp {

// True when the file's bytes 2, 3 and 4 are "-kp"; false when it cannot be
// read or is shorter than 5 bytes.
bool IsCollectionArchive(const PathText& path);
// Opens the archive at path for reading and writing and loads its directory
// into list, leaving it open, when it is a collection archive (as
// IsCollectionArchive tells); false, with nothing open, for a foreign file.
// A failure to open or read a collection archive stops the run.
bool LoadCollectionArchive(const PathText& path, EntryList& list);
// Whether the archive at path holds key, read now without the writers' lock
// and without stopping the run: kNotHeld also when no file has the name,
// kUnknown when it cannot be read whole as a collection archive (the check
// under the lock then tells what it is). The reading is kept in the run's
// known directories.
KnownDirectories::Answer PeekTopicArchive(const PathText& path, std::uint32_t key);
// True when the current payload entry must not be installed into target: a
// foreign file holds the name (*foreign then true), or an entry with the
// same EntryKey is there. An empty file counts as no archive.
bool IsDuplicate(const PathText& target, bool* foreign = nullptr);
// The title of the topic table's row naming path's file, or "UNKNOWN TITLE".
Text TopicTitle(const PathText& path);
// Adds the text of buffer to the topic archive at target as a new numbered
// entry with the current payload entry's catalogue fields; creates and
// titles the archive when it does not exist. The entry takes the first
// number from the archive's count + 1 that names no entry; the header's
// count becomes its count + 1. A failed save or add ends the run, the
// archive as it was.
void AddSnippet(const PathText& target, TextBuffer& buffer);
// Takes the writers' lock of the directory of path (the one every rewrite
// takes) for one whole read-and-change of a topic archive, so that no other
// writer changes the archive between the look at its entries and the
// rewrite; a run without a terminal says so when it must wait. A directory
// that cannot be locked ends the run through the fatal stop.
void LockTopicDirectory(const PathText& path, dos::WriterLock& lock);
// The header filler of the add: copies the catalogue fields, time stamp,
// attribute and key of the pending payload header into header.
void FillHeaderFromPayload(EntryHeader& header);
// The temporary file name of entry number n: at least 4 digits, ".PAS".
PathText SnippetFileName(std::uint32_t n);

}  // namespace kelp
