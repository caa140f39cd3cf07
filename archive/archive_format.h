// The records of a snippet archive: the entry header and the archive header,
// kept as the bytes that are stored, with typed accessors over them.
//
// Every byte is kept as read, the bytes behind a string's text included,
// because the header checksum covers them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace kelp {

// Offsets of the fields of an entry header (on disk and in memory, up to the name).
namespace entry_field {
inline constexpr int kHeaderSize = 0;
inline constexpr int kChecksum = 1;
inline constexpr int kMethodId = 2;  // 5 bytes, "-kp1-" or "-kp0-"
inline constexpr int kMethodChar = 5;
inline constexpr int kPackedSize = 7;
inline constexpr int kUnpackedSize = 11;
inline constexpr int kFileTime = 15;
inline constexpr int kFileDate = 17;
inline constexpr int kAttribute = 19;
inline constexpr int kEntryKey = 21;
inline constexpr int kTopicFile = 25;  // capacity 12
inline constexpr int kSubject = 38;    // capacity 40
inline constexpr int kAuthor = 79;     // capacity 35
inline constexpr int kKeywords = 115;  // capacity 70
inline constexpr int kNameLength = 186;
inline constexpr int kName = 187;     // capacity 79 in memory
inline constexpr int kDataCrc = 266;  // in memory; on disk right behind the name
}  // namespace entry_field

inline constexpr int kEntryHeaderRecordSize = 268;
inline constexpr int kEntryHeaderFixedSize = 187;  // bytes before the name
inline constexpr int kMaxEntryNameLength = 68;     // HeaderSize is one byte: 187 + 68 = 255
inline constexpr int kArchiveHeaderSize = 129;
// The most entries the archive header's 16-bit EntryCount counts.
inline constexpr std::size_t kMaxArchiveEntries = 0xFFFF;

inline constexpr int kTopicFileCapacity = 12;
inline constexpr int kSubjectCapacity = 40;
inline constexpr int kAuthorCapacity = 35;
inline constexpr int kKeywordsCapacity = 70;
inline constexpr int kEntryNameCapacity = 79;
inline constexpr int kBannerCapacity = 60;
inline constexpr int kTitleCapacity = 65;

inline constexpr std::string_view kArchiveBanner =
    "KELP ARCHIVE FORMAT  TORVEL  COLLECTION ARCHIVE HEADER";

// The 268-byte in-memory entry header: disk bytes 0..186, the name in a field
// of capacity 79, and DataCrc at offset 266.
struct EntryHeader {
  std::array<std::uint8_t, kEntryHeaderRecordSize> bytes{};

  std::uint8_t HeaderSize() const { return bytes[entry_field::kHeaderSize]; }
  void SetHeaderSize(std::uint8_t v) { bytes[entry_field::kHeaderSize] = v; }
  std::uint8_t Checksum() const { return bytes[entry_field::kChecksum]; }
  void SetChecksum(std::uint8_t v) { bytes[entry_field::kChecksum] = v; }
  std::string_view MethodId() const;
  void SetMethodId(std::string_view id);  // 5 characters
  char MethodChar() const { return static_cast<char>(bytes[entry_field::kMethodChar]); }
  std::uint32_t PackedSize() const { return Get32(entry_field::kPackedSize); }
  void SetPackedSize(std::uint32_t v) { Set32(entry_field::kPackedSize, v); }
  std::uint32_t UnpackedSize() const { return Get32(entry_field::kUnpackedSize); }
  void SetUnpackedSize(std::uint32_t v) { Set32(entry_field::kUnpackedSize, v); }
  std::uint16_t FileTime() const { return Get16(entry_field::kFileTime); }
  void SetFileTime(std::uint16_t v) { Set16(entry_field::kFileTime, v); }
  std::uint16_t FileDate() const { return Get16(entry_field::kFileDate); }
  void SetFileDate(std::uint16_t v) { Set16(entry_field::kFileDate, v); }
  // FileDate in the high word, FileTime in the low word.
  std::uint32_t TimeStamp() const { return (std::uint32_t{FileDate()} << 16) | FileTime(); }
  std::uint16_t Attribute() const { return Get16(entry_field::kAttribute); }
  void SetAttribute(std::uint16_t v) { Set16(entry_field::kAttribute, v); }
  std::uint32_t EntryKey() const { return Get32(entry_field::kEntryKey); }
  void SetEntryKey(std::uint32_t v) { Set32(entry_field::kEntryKey, v); }
  Text TopicFile() const { return GetString(entry_field::kTopicFile, kTopicFileCapacity); }
  void SetTopicFile(std::string_view s) {
    SetString(entry_field::kTopicFile, kTopicFileCapacity, s);
  }
  Text Subject() const { return GetString(entry_field::kSubject, kSubjectCapacity); }
  void SetSubject(std::string_view s) { SetString(entry_field::kSubject, kSubjectCapacity, s); }
  Text Author() const { return GetString(entry_field::kAuthor, kAuthorCapacity); }
  void SetAuthor(std::string_view s) { SetString(entry_field::kAuthor, kAuthorCapacity, s); }
  Text Keywords() const { return GetString(entry_field::kKeywords, kKeywordsCapacity); }
  void SetKeywords(std::string_view s) { SetString(entry_field::kKeywords, kKeywordsCapacity, s); }
  std::uint8_t NameLength() const { return bytes[entry_field::kNameLength]; }
  PathText Name() const { return GetString(entry_field::kNameLength, kEntryNameCapacity); }
  void SetName(std::string_view s) { SetString(entry_field::kNameLength, kEntryNameCapacity, s); }
  std::uint16_t DataCrc() const { return Get16(entry_field::kDataCrc); }
  void SetDataCrc(std::uint16_t v) { Set16(entry_field::kDataCrc, v); }

  std::uint16_t Get16(int offset) const;
  void Set16(int offset, std::uint16_t v);
  std::uint32_t Get32(int offset) const;
  void Set32(int offset, std::uint32_t v);
  // A length-prefixed string at offset (its length byte) of the given capacity;
  // a stored length above the capacity reads as the capacity.
  Text GetString(int offset, int capacity) const;
  // The same string as a view of the record's bytes, valid while the header is.
  std::string_view StringView(int offset, int capacity) const;
  // Stores a string cut to the capacity; the bytes behind the text stay as they were.
  void SetString(int offset, int capacity, std::string_view s);
};

// The sum, modulo 256, of record bytes 2 .. HeaderSize - 1 and the two DataCrc bytes.
std::uint8_t HeaderChecksum(const EntryHeader& header);

// The 129-byte archive header at the end of an archive.
struct ArchiveHeader {
  std::array<std::uint8_t, kArchiveHeaderSize> bytes{};

  Text Banner() const;
  void SetBanner(std::string_view s);
  Text Title() const;
  void SetTitle(std::string_view s);
  std::uint16_t EntryCount() const;
  void SetEntryCount(std::uint16_t v);
};

// True when a file's first size bytes begin as a collection archive does:
// the method ID of its first entry ("-kp") two bytes into the file.
bool HasCollectionMark(const std::uint8_t* bytes, std::uint32_t size);

}  // namespace kelp
