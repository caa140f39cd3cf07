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
#include "driver/update_decision.h"
#include "driver/text_buffer.h"
#include "driver/topic_name.h"
#include "platform/dos_writer_lock.h"

namespace kelp {

// True when the file's bytes 2, 3 and 4 are "-kp"; false when it cannot be
// read or is shorter than 5 bytes.
bool IsCollectionArchive(const PathText& path);
// One look at what stands under the topic name path, read now: an archive
// with its entries and header, a foreign file, nothing, or an archive that
// cannot be read or opened for writing (kStop, with the status). Never stops
// the run; nothing is left open.
ArchiveLook ReadTopicArchive(const PathText& path);
// Opens the archive at path for a change (reading and writing), also one of
// the format without entries; returns ArchiveStatus.
StatusCode OpenForChange(const PathText& path);
// The title of the topic table's row naming path's file, or "UNKNOWN TITLE".
Text TopicTitle(const PathText& path);
// Carries out the install decided for the current payload entry: adds the
// text of buffer to the topic archive decision.archive as decision.new_name
// with the payload entry's catalogue fields, creating the archive, filling
// an empty one or extending it (look is what the decision was made on). A
// failed save or add ends the run, the archive as it was.
void AddSnippet(const Decision& decision, const ArchiveLook& look, TextBuffer& buffer);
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
