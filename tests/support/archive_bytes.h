// The bytes of test archives, put together field by field: an entry's header
// with its checksum, the entry as it stands on disk, and the archive header.
// The fixtures decide what each entry holds and how it is packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_format.h"

namespace kelp::testing {

// The catalogue fields and the date stamp of one entry.
struct EntryFields {
  std::string name;
  std::string topic;
  std::string subject;
  std::string author;
  std::string keywords;
  std::uint16_t file_time = 0x512C;  // 10:09:24
  std::uint16_t file_date = 0x231E;  // 1997-08-30
  std::uint32_t key = 0;
};

// The header of an entry whose data stand on disk as packed_size bytes under
// "-kp<method>-", unpacking to unpacked_size bytes with the CRC data_crc.
inline EntryHeader EntryHeaderFor(const EntryFields& f, char method, std::size_t packed_size,
                                  std::size_t unpacked_size, std::uint16_t data_crc) {
  EntryHeader h;
  h.SetHeaderSize(static_cast<std::uint8_t>(kEntryHeaderFixedSize + f.name.size()));
  h.SetMethodId(std::string("-kp") + method + "-");
  h.SetPackedSize(static_cast<std::uint32_t>(packed_size));
  h.SetUnpackedSize(static_cast<std::uint32_t>(unpacked_size));
  h.SetFileTime(f.file_time);
  h.SetFileDate(f.file_date);
  h.SetEntryKey(f.key);
  h.SetTopicFile(f.topic);
  h.SetSubject(f.subject);
  h.SetAuthor(f.author);
  h.SetKeywords(f.keywords);
  h.SetName(f.name);
  h.SetDataCrc(data_crc);
  h.SetChecksum(HeaderChecksum(h));
  return h;
}

// Appends an entry as it stands on disk: the first header_size bytes of the
// header (up to the end of the name), the DataCrc, then the data (bytes or
// chars). The size is the caller's, so that a name too long for the one-byte
// HeaderSize can still be written whole.
template <class Out, class Data>
inline void AppendEntryBytes(Out& out, const EntryHeader& h, std::size_t header_size,
                             const Data& data) {
  out.insert(out.end(), h.bytes.begin(), h.bytes.begin() + header_size);
  out.push_back(static_cast<typename Out::value_type>(h.bytes[entry_field::kDataCrc]));
  out.push_back(static_cast<typename Out::value_type>(h.bytes[entry_field::kDataCrc + 1]));
  out.insert(out.end(), data.begin(), data.end());
}

// The archive header with its banner, title and entry count.
inline ArchiveHeader ArchiveHeaderFor(const std::string& title, std::uint16_t count) {
  ArchiveHeader a;
  a.SetBanner(kArchiveBanner);
  a.SetTitle(title);
  a.SetEntryCount(count);
  return a;
}

}  // namespace kelp::testing
