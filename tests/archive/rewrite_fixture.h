// Fixtures for the archive rewrite tests: archives written byte by byte with
// stored entries, so that the readers and the rewrite are checked against
// bytes that do not come from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_format.h"
#include "archive/crc16.h"
#include "archive/extraction.h"
#include "support/archive_bytes.h"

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
  return EntryHeaderFor(
      {e.name, "CRC.KLP", e.subject, e.author, "", 0x512C, e.file_date, e.key}, '0',
      e.data.size(), e.data.size(),
      Crc16Update(0, reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size()));
}

// The disk bytes of one entry: header, name, DataCrc, data.
inline std::string EntryBytes(const FixtureEntry& e) {
  std::string out;
  const EntryHeader h = StoredHeader(e);
  AppendEntryBytes(out, h, h.HeaderSize(), e.data);
  return out;
}

// The bytes of an archive ArchiveHeader with title and count.
inline std::string ArchiveHeaderBytes(const std::string& title, std::uint16_t count) {
  const ArchiveHeader a = ArchiveHeaderFor(title, count);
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

// A titled archive whose rewrite takes a while: 16 stored entries of 1 MB of
// random bytes from seed, keyed key_base + 1 to key_base + 16.
inline std::string LargeStoredArchive(unsigned seed, std::uint32_t key_base,
                                      const std::string& title) {
  std::mt19937 random(seed);
  std::vector<FixtureEntry> entries;
  for (int i = 1; i <= 16; ++i) {
    std::string data(1 << 20, '\0');
    for (char& c : data) c = static_cast<char>(random());
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    entries.push_back({name, data, "Large", "Someone", 0x231E, key_base + i});
  }
  return ArchiveBytes(entries, &title);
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

// One entry as read back: its header and its extracted bytes.
struct ReadEntry {
  EntryHeader header;
  std::string data;
  StatusCode extract_status = kOk;
};

// What an archive holds: its entries, the status of the walk (0 when it
// reached the terminator) and the offset of the terminator.
struct ArchiveContents {
  StatusCode open_status = kOk;
  StatusCode walk_status = kOk;
  std::uint32_t terminator = 0;
  std::vector<ReadEntry> entries;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ReadEntry& e : entries) names.push_back(e.header.Name().str());
    return names;
  }
  // True when the walk reached the terminator and every entry extracted with its CRC.
  bool Sound() const {
    if (open_status != kOk || walk_status != kOk) return false;
    for (const ReadEntry& e : entries)
      if (e.extract_status != kOk) return false;
    return true;
  }
};

// Opens the archive, walks it and extracts every entry; closes it again.
inline ArchiveContents ReadArchive(const PathText& name) {
  ArchiveContents c;
  OpenArchive(name, dos::OpenMode::kRead);
  c.open_status = ArchiveStatus();
  if (c.open_status != kOk) {
    CloseArchive();
    return c;
  }
  std::vector<std::pair<EntryHeader, std::uint32_t>> found;
  Archive().read_position = Archive().first_entry_offset;
  EntryHeader h;
  std::uint32_t pos = 0;
  while (ArchiveStatus() == kOk && ReadEntryHeader(h, pos)) found.emplace_back(h, pos);
  c.walk_status = ArchiveStatus();
  c.terminator = Archive().read_position;
  for (auto& [header, data_position] : found) {
    ReadEntry e;
    e.header = header;
    std::string* out = &e.data;
    SetExtractSink([out](const std::uint8_t* block, std::uint16_t count) {
      out->append(reinterpret_cast<const char*>(block), count);
    });
    ArchiveStatus() = kOk;
    ExtractEntry(header, data_position);
    e.extract_status = ArchiveStatus();
    c.entries.push_back(std::move(e));
  }
  CloseArchive();
  ArchiveStatus() = kOk;
  return c;
}

// Pascal-like text of the given size, the same for the same seed.
inline std::string PascalSource(int seed, std::size_t size) {
  std::mt19937 rng(seed);
  const char* words[] = {"begin ", "end;\r\n", "writeln(x);\r\n", "procedure P; "};
  std::string s;
  while (s.size() < size) s += words[rng() % 4];
  s.resize(size);
  return s;
}

// True when a rewrite's temporary file (".)1(" or ".)2(") is left in dir.
inline bool HasTemporaryFiles(const std::filesystem::path& dir) {
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.find(".)1(") != std::string::npos || n.find(".)2(") != std::string::npos) return true;
  }
  return false;
}

// A test of the rewrite: the archive unit, its options and its filler start
// and end clean.
class RewriteUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetArchiveUnit();
    ClearArchiveOptions();
    ClearHeaderFiller();
  }
  void TearDown() override {
    ResetArchiveUnit();
    ClearArchiveOptions();
  }
};

}  // namespace kelp::testing
