/*
 * Surveys the open archive in one pass over its headers and words the damage found. The archive
 * header is read first, then the unit is rewound and the entry chain walked, each accepted entry
 * going to a visitor. Only a walk that reaches the terminator goes on to measure the bytes behind
 * it. All of this works through the shared state of Archive() and ArchiveStatus(), so the archive
 * must be open beforehand and its read position is moved.
 */
#include "catalogue/archive_survey.h"

#include "archive/archive_access.h"
#include "collection/status_text.h"
#include "common/strings.h"

namespace kelp {

std::string BytesText(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string HeaderShapeFault(const EntryHeader& h) {
  if (!entry_decoding::ImpossibleShape(h)) return "";
  // The size wraps at 256: with a name of 70 characters, 187 + 70 = 257 is expected as 1.
  const unsigned expected = (kEntryHeaderFixedSize + h.NameLength()) & 0xFF;
  if (h.HeaderSize() != expected) {
    return "header size " + std::to_string(h.HeaderSize()) + " is not 187 + the name length (" +
           std::to_string(expected) + ")";
  }
  if (h.MethodChar() == '0' && h.PackedSize() != h.UnpackedSize()) {
    return "stored entry whose sizes differ (" + std::to_string(h.PackedSize()) + " packed, " +
           std::to_string(h.UnpackedSize()) + " unpacked)";
  }
  return "";
}

std::string SurveyFault(const ArchiveSurvey& s) {
  // The first fault in this order is the only one told, so a stopped walk stays unnamed when
  // leading bytes or a misshapen entry were found too.
  if (s.leading_bytes > 0) return BytesText(s.leading_bytes) + " before the first entry";
  if (s.misshapen_entries > 0) return s.first_misshapen;
  if (!s.complete()) {
    // Counts from 1: after three accepted entries the walk stopped at entry 4.
    std::string where = "entry " + std::to_string(s.entries_walked + 1);
    if (s.walk_status == kBadArchiveHeader) where += " (" + std::string(s.stopped_at.Name()) + ")";
    return where + ": " + std::string(TrimTrailing(StatusText(s.walk_status)));
  }
  return s.trailer_fault;
}

ArchiveSurvey SurveyOpenArchive(std::uint32_t archive_start, std::span<std::uint8_t> walk_buffer) {
  std::vector<ArchiveEntry> entries;
  ArchiveSurvey s = SurveyOpenArchive(archive_start, walk_buffer,
                                      [&entries](const ArchiveEntry& e) { entries.push_back(e); });
  s.entries = std::move(entries);
  return s;
}

ArchiveSurvey SurveyOpenArchive(std::uint32_t archive_start, std::span<std::uint8_t> walk_buffer,
                                const std::function<void(const ArchiveEntry&)>& visit) {
  ArchiveSurvey s;
  ArchiveStatus() = kOk;
  ReadArchiveHeader(s.header);
  s.has_header = ArchiveStatus() == kOk;
  // The search for the first method ID steps over anything, a damaged first
  // header included: bytes before the first entry are damage.
  s.leading_bytes = Archive().first_entry_offset - archive_start;
  // A failed read of the archive header must not pass for the walk's own status below.
  ArchiveStatus() = kOk;
  RewindArchive();
  {
    std::optional<ChainReader> walk;
    if (walk_buffer.empty()) {
      walk.emplace();
    } else {
      walk.emplace(walk_buffer);
    }
    ArchiveEntry e;
    while (walk->Next(e.header, e.data_position)) {
      s.packed_bytes += e.header.PackedSize();
      s.unpacked_bytes += e.header.UnpackedSize();
      ++s.entries_walked;
      if (std::string fault = HeaderShapeFault(e.header); !fault.empty()) {
        if (s.misshapen_entries++ == 0) {
          s.first_misshapen = "entry " + std::to_string(s.entries_walked) + " (" +
                              std::string(e.header.Name()) + "): " + fault;
        }
      }
      visit(e);
    }
    // The reader fills e even when Next fails, so e outlives the loop to keep the header that
    // stopped it.
    s.stopped_at = e.header;
  }
  s.walk_status = ArchiveStatus();
  if (!s.complete()) return s;
  // Behind the terminator: nothing, or exactly an archive header.
  std::uint32_t size = 0;
  // A failed size query takes the walk's place in walk_status, and complete() turns false.
  if (StatusCode e = Archive().file.Size(&size)) {
    s.walk_status = e;
    return s;
  }
  // The 1 is the terminator at the read position: a file of 1000 bytes with it at 870 leaves 129,
  // exactly an archive header.
  const std::uint64_t behind = std::uint64_t{size} - Archive().read_position - 1;
  if (behind == 0) return s;
  if (behind != static_cast<std::uint64_t>(kArchiveHeaderSize)) {
    s.trailer_fault =
        BytesText(behind) + " behind the terminator: " +
        (behind < static_cast<std::uint64_t>(kArchiveHeaderSize) ? "a partial archive header"
                                                                 : "more than an archive header");
  } else if (!s.has_header) {
    s.trailer_fault = "the 129 bytes behind the terminator are no archive header";
  } else {
    s.header_behind_terminator = true;
  }
  return s;
}

}  // namespace kelp
