// Fixtures for the archive rewrite tests: archives written byte by byte with
// stored entries, so that the readers and the rewrite are checked against
// bytes that do not come from the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/crc16.h"

namespace kelp::testing {

struct FixtureEntry {
  std::string name;
  std::string data;
  std::string subject = "";
  std::string author = "";
  std::uint16_t file_date = 0x231E;
  std::uint32_t key = 0;
};

// The header of a stored ("-kp0-") entry for data, checksum included.
inline EntryHeader StoredHeader(const FixtureEntry& e) {
  EntryHeader h;
  h.SetHeaderSize(static_cast<std::uint8_t>(kEntryHeaderFixedSize + e.name.size()));
  h.SetMethodId("-kp0-");
  h.SetPackedSize(static_cast<std::uint32_t>(e.data.size()));
  h.SetUnpackedSize(static_cast<std::uint32_t>(e.data.size()));
  h.SetFileTime(0x512C);
  h.SetFileDate(e.file_date);
  h.SetEntryKey(e.key);
  h.SetTopicFile("CRC.KLP");
  h.SetSubject(e.subject);
  h.SetAuthor(e.author);
  h.SetName(e.name);
  h.SetDataCrc(Crc16Update(0, reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size()));
  h.SetChecksum(HeaderChecksum(h));
  return h;
}

// The disk bytes of one entry: header, name, DataCrc, data.
inline std::string EntryBytes(const FixtureEntry& e) {
  EntryHeader h = StoredHeader(e);
  std::string out(reinterpret_cast<const char*>(h.bytes.data()), h.HeaderSize());
  out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc]));
  out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc + 1]));
  return out + e.data;
}

// The bytes of an archive ArchiveHeader with title and count.
inline std::string ArchiveHeaderBytes(const std::string& title, std::uint16_t count) {
  ArchiveHeader a;
  a.SetBanner(kArchiveBanner);
  a.SetTitle(title);
  a.SetEntryCount(count);
  return std::string(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
}

// A whole archive: the entries, the terminator and (when title is given) the header.
inline std::string ArchiveBytes(const std::vector<FixtureEntry>& entries,
                                const std::string* title = nullptr) {
  std::string out;
  for (const FixtureEntry& e : entries) out += EntryBytes(e);
  out.push_back('\0');
  if (title != nullptr) out += ArchiveHeaderBytes(*title, entries.size());
  return out;
}

// Entries named 0001.PAS, 0002.PAS, ... with distinct contents.
inline std::vector<FixtureEntry> NumberedEntries(int count, int first = 1) {
  std::vector<FixtureEntry> entries;
  for (int i = first; i < first + count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    entries.push_back({name, "program P" + std::to_string(i) + "; begin end.\r\n"});
  }
  return entries;
}

}  // namespace kelp::testing
