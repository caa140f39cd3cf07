// Topic archives built in memory entry by entry, every catalogue field
// chosen: for the reader's tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/encoder.h"
#include "support/archive_bytes.h"

namespace kelp::testing {

// A DOS packed date.
constexpr std::uint16_t DosDate(int y, int m, int d) {
  return static_cast<std::uint16_t>((y - 1980) * 512 + m * 32 + d);
}

struct Snip {
  std::string name = "0001.PAS";
  std::string subject = "A subject";
  std::string author = "An Author";
  std::string keywords = "KEY";
  std::string topic = "TOPIC.KLP";
  std::uint16_t date = DosDate(1997, 8, 30);
  std::string text = "program P;\r\nbegin\r\nend.\r\n\x1a";
  std::uint32_t key = 0;
  bool stored = false;  // "-kp0-" instead of packed
};

// The bytes of an archive holding the snips, in order, with its title.
inline std::string ArchiveBytes(const std::vector<Snip>& snips, const std::string& title) {
  std::string out;
  for (const Snip& s : snips) {
    const std::vector<std::uint8_t> data(s.text.begin(), s.text.end());
    std::vector<std::uint8_t> packed;
    const EncodeResult r = EncodeBuffer(data, &packed);
    const bool stored = s.stored || data.empty() || packed.size() >= data.size();
    if (stored) packed = data;
    const EntryHeader h = EntryHeaderFor(
        {s.name, s.topic, s.subject, s.author, s.keywords, 0x512C, s.date, s.key},
        stored ? '0' : '1', packed.size(), data.size(), data.empty() ? 0 : r.crc);
    AppendEntryBytes(out, h, kEntryHeaderFixedSize + s.name.size(), packed);
  }
  out.push_back('\0');
  const ArchiveHeader a = ArchiveHeaderFor(title, static_cast<std::uint16_t>(snips.size()));
  out.append(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
  return out;
}

// Where entry i's packed data begin in ArchiveBytes(snips, ...).
inline std::size_t DataOffset(const std::vector<Snip>& snips, std::size_t i) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < i; ++k) {
    const std::string t = ArchiveBytes({snips[k]}, "");
    at += t.size() - 1 - kArchiveHeaderSize;
  }
  return at + 187 + snips[i].name.size() + 2;
}

}  // namespace kelp::testing
