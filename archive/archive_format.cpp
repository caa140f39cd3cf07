/*
 * Reads and writes the entry and archive records in place, as little-endian numbers and
 * length-prefixed strings inside fixed byte arrays. The accessors of both records share one pair
 * of string helpers, which keep a field from running into its neighbour. The checksum sums the raw
 * bytes, so it has to be computed after the last field is set.
 */
#include "archive/archive_format.h"

#include <algorithm>

namespace kelp {

// The size test comes first because bytes[4] is the last byte read; a shorter file gives false
// without being touched.
bool HasCollectionMark(const std::uint8_t* bytes, std::uint32_t size) {
  return size >= 5 && bytes[2] == '-' && bytes[3] == 'k' && bytes[4] == 'p';
}

std::string_view EntryHeader::MethodId() const {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + entry_field::kMethodId, 5);
}

// A shorter id is padded with spaces and a longer one is cut, so all 5 bytes are always
// overwritten.
void EntryHeader::SetMethodId(std::string_view id) {
  for (int i = 0; i < 5; ++i) {
    bytes[entry_field::kMethodId + i] =
        i < static_cast<int>(id.size()) ? static_cast<std::uint8_t>(id[i]) : ' ';
  }
}

std::uint16_t EntryHeader::Get16(int offset) const {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void EntryHeader::Set16(int offset, std::uint16_t v) {
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t EntryHeader::Get32(int offset) const {
  // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would be shifted
  // into the sign bit.
  return std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
         (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
}

void EntryHeader::Set32(int offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace {

template <std::size_t Size>
std::string_view ViewString(const std::array<std::uint8_t, Size>& bytes, int offset,
                            int capacity) {
  // A damaged length byte must not reach the next field: 200 stored in a field of capacity 40
  // reads as 40.
  int length = std::min<int>(bytes[offset], capacity);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset + 1, length);
}

template <std::size_t Size>
Text ReadString(const std::array<std::uint8_t, Size>& bytes, int offset, int capacity) {
  return Text(ViewString(bytes, offset, capacity));
}

template <std::size_t Size>
void WriteString(std::array<std::uint8_t, Size>& bytes, int offset, int capacity,
                 std::string_view s) {
  int length = std::min<int>(static_cast<int>(s.size()), capacity);
  bytes[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(s.data(), length, bytes.begin() + offset + 1);
}

constexpr int kBannerOffset = 0;
// Each string takes a length byte and its capacity: 0 + 1 + 60 = 61, then 61 + 1 + 65 = 127, and
// the 2-byte count ends the record at 129.
constexpr int kTitleOffset = 61;
constexpr int kEntryCountOffset = 127;

}  // namespace

Text EntryHeader::GetString(int offset, int capacity) const {
  return ReadString(bytes, offset, capacity);
}

std::string_view EntryHeader::StringView(int offset, int capacity) const {
  return ViewString(bytes, offset, capacity);
}

void EntryHeader::SetString(int offset, int capacity, std::string_view s) {
  WriteString(bytes, offset, capacity, s);
}

std::uint8_t HeaderChecksum(const EntryHeader& header) {
  // Summed in bytes, which wrap as the sum does, so that the loop runs many bytes at a time.
  std::uint8_t sum = 0;
  const int size = header.HeaderSize();
  // Starts behind the size and checksum bytes, since the sum cannot cover itself. A 10-character
  // name gives size 197, so bytes 2 to 196 are summed; DataCrc lies apart at 266 and is added
  // below.
  for (int i = 2; i < size; ++i) sum += header.bytes[i];
  sum += header.bytes[entry_field::kDataCrc] + header.bytes[entry_field::kDataCrc + 1];
  return sum;
}

Text ArchiveHeader::Banner() const {
  return ReadString(bytes, kBannerOffset, kBannerCapacity);
}
void ArchiveHeader::SetBanner(std::string_view s) {
  WriteString(bytes, kBannerOffset, kBannerCapacity, s);
}
Text ArchiveHeader::Title() const {
  return ReadString(bytes, kTitleOffset, kTitleCapacity);
}
void ArchiveHeader::SetTitle(std::string_view s) {
  WriteString(bytes, kTitleOffset, kTitleCapacity, s);
}
std::uint16_t ArchiveHeader::EntryCount() const {
  return static_cast<std::uint16_t>(bytes[kEntryCountOffset] | (bytes[kEntryCountOffset + 1] << 8));
}
void ArchiveHeader::SetEntryCount(std::uint16_t v) {
  bytes[kEntryCountOffset] = static_cast<std::uint8_t>(v);
  bytes[kEntryCountOffset + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace kelp
