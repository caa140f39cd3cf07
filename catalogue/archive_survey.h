// What the headers of the open archive say: the walk of its entry chain, its
// archive header, and the damage the walk can see without decoding a byte
// (bytes before the first entry, a walk that stops short, bytes behind the
// terminator that are no archive header, headers of an impossible shape).
//
// The survey reads the file only; it reports through its fields, never
// through a message, and leaves ArchiveStatus as its walk ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "catalogue/entry_decoding.h"
#include "common/status.h"

namespace kelp {

struct ArchiveSurvey {
  ArchiveHeader header;                   // as read from the end of the file, or the defaults
  bool has_header = false;                // a sound archive header ends the file
  std::vector<ArchiveEntry> entries;      // every entry the walk accepted, in order
  std::size_t entries_walked = 0;         // how many the walk accepted
  StatusCode walk_status = kOk;           // 0: the walk reached the terminator
  EntryHeader stopped_at;                 // the header the walk stopped at, as far as it was read
  std::uint32_t leading_bytes = 0;        // between the archive's start and its first entry
  std::string trailer_fault;              // damage behind the terminator; empty when there is none
  bool header_behind_terminator = false;  // the archive header follows the terminator directly
  std::uint64_t packed_bytes = 0;         // data bytes of the entries, as stored
  std::uint64_t unpacked_bytes = 0;       // and as they unpack
  std::size_t misshapen_entries = 0;      // headers of an impossible shape (HeaderShapeFault)
  std::string first_misshapen;            // "entry N (NAME): fault" of the first of them

  bool complete() const { return walk_status == kOk; }
  // True when the headers show no damage (the data are not looked at).
  bool sound() const {
    return complete() && leading_bytes == 0 && trailer_fault.empty() && misshapen_entries == 0;
  }
};

// Surveys the open archive, which begins at archive_start in its file (0, or
// the end of a program's image for the payload behind it). The walk reads
// through walk_buffer when one is given (a worker's own), else through a
// buffer of the heap's.
ArchiveSurvey SurveyOpenArchive(std::uint32_t archive_start,
                                std::span<std::uint8_t> walk_buffer = {});
// As SurveyOpenArchive, but each entry the walk accepts goes to visit, in
// order, instead of being kept: entries stays empty.
ArchiveSurvey SurveyOpenArchive(std::uint32_t archive_start, std::span<std::uint8_t> walk_buffer,
                                const std::function<void(const ArchiveEntry&)>& visit);

// What is wrong with a header the walk accepted: a HeaderSize other than
// 187 + the name length, or stored data whose two sizes differ; empty when sound.
std::string HeaderShapeFault(const EntryHeader& header);

// What the survey found wrong, in a few words (code page 437); empty when sound.
std::string SurveyFault(const ArchiveSurvey& survey);

// "N bytes", "1 byte".
std::string BytesText(std::uint64_t count);

}  // namespace kelp
