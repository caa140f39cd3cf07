// Test support for the archive core: archives built in memory with the
// codec, entry by entry, and the snippet-sized corpus made from the Free
// Pascal sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/crc16.h"
#include "archive/encoder.h"
#include "support/archive_bytes.h"

namespace kelp::codec_testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
inline std::string ToString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// A text of about size bytes that packs well, from words drawn by a fixed
// generator, with CRLF line ends and a final 0x1A; the same for the same seed.
inline Bytes PackableText(unsigned seed, std::size_t size) {
  static const char* const kWords[] = {"begin", "end;", "writeln(", "i := i + 1;", "procedure",
                                       "var", "integer", "{ comment }", "if", "then", "else"};
  Bytes text;
  std::uint32_t x = seed * 2654435761u + 1;
  while (text.size() < size) {
    x = x * 1664525u + 1013904223u;
    const std::string w = kWords[(x >> 16) % 11];
    text.insert(text.end(), w.begin(), w.end());
    text.push_back((x >> 8) % 7 == 0 ? '\r' : ' ');
    if (text.back() == '\r') text.push_back('\n');
  }
  text.push_back(0x1A);
  return text;
}

// n bytes of a linear congruential sequence: data without repetitions worth a match.
inline Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& c : b) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<std::uint8_t>(seed >> 24);
  }
  return b;
}

// One entry to put into a built archive.
struct EntrySpec {
  std::string name = "0001.PAS";
  Bytes data;
  char method = 'a';  // 'a': "-kp1-" unless packing does not pay, then "-kp0-"; else forced
  std::uint32_t entry_key = 0;
  std::string topic = "CRC.KLP";
  std::string subject = "A subject";
  std::uint16_t file_time = 0x512C;  // 10:09:24
  std::uint16_t file_date = 0x231E;  // 1997-08-30
};

// Where a built entry landed in the archive bytes.
struct BuiltEntry {
  std::uint32_t header_offset = 0;
  std::uint32_t data_offset = 0;
  EntryHeader header;
  Bytes packed;
};

// Builds the bytes of an archive: optional leading bytes, the entries, the
// terminator and (unless told not to) the archive header.
class ArchiveBuilder {
 public:
  ArchiveBuilder& Leading(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ArchiveBuilder& Add(const EntrySpec& spec) {
    BuiltEntry e;
    e.header_offset = static_cast<std::uint32_t>(bytes_.size());
    Bytes packed;
    EncodeResult r = EncodeBuffer(spec.data, &packed);
    char method = spec.method;
    if (method == 'a') method = (spec.data.empty() || packed.size() > spec.data.size()) ? '0' : '1';
    e.packed = method == '1' ? packed : spec.data;
    e.header = kelp::testing::EntryHeaderFor(
        {spec.name, spec.topic, spec.subject, "Some Author", "CRC,CHECK", spec.file_time,
         spec.file_date, spec.entry_key},
        method, e.packed.size(), spec.data.size(), spec.data.empty() ? 0 : r.crc);
    kelp::testing::AppendEntryBytes(bytes_, e.header, kEntryHeaderFixedSize + spec.name.size(),
                                    Bytes());
    e.data_offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), e.packed.begin(), e.packed.end());
    entries_.push_back(std::move(e));
    return *this;
  }
  // The archive bytes: entries, terminator and, with_header, the archive header.
  Bytes Finish(const std::string& title = "A TITLE", bool with_header = true) {
    Bytes out = bytes_;
    terminator_offset_ = static_cast<std::uint32_t>(out.size());
    out.push_back(0);
    if (with_header) {
      const ArchiveHeader a =
          kelp::testing::ArchiveHeaderFor(title, static_cast<std::uint16_t>(entries_.size()));
      out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    }
    return out;
  }
  const std::vector<BuiltEntry>& entries() const { return entries_; }
  std::uint32_t terminator_offset() const { return terminator_offset_; }

 private:
  Bytes bytes_;
  std::vector<BuiltEntry> entries_;
  std::uint32_t terminator_offset_ = 0;
};

// Sixty entries of 1 to 9 KB, more than one read of a threaded reader holds;
// entry 17 stored, the others packed.
inline ArchiveBuilder ManyEntries() {
  ArchiveBuilder b;
  for (unsigned i = 0; i < 60; ++i) {
    EntrySpec e;
    e.name = std::to_string(1000 + i) + ".PAS";
    e.subject = "Snippet " + std::to_string(i);
    e.data = PackableText(i, 1000 + (i * 977) % 8000);
    if (i == 17) e.method = '0';
    b.Add(e);
  }
  return b;
}

// Changes an entry's header in the archive bytes, with a checksum the walk accepts.
inline void RewriteHeader(Bytes& bytes, const BuiltEntry& e, void (*change)(EntryHeader&)) {
  EntryHeader h = e.header;
  change(h);
  h.SetChecksum(HeaderChecksum(h));
  const std::size_t fixed = kEntryHeaderFixedSize + h.NameLength();
  std::copy(h.bytes.begin(), h.bytes.begin() + fixed, bytes.begin() + e.header_offset);
  bytes[e.header_offset + fixed] = h.bytes[entry_field::kDataCrc];
  bytes[e.header_offset + fixed + 1] = h.bytes[entry_field::kDataCrc + 1];
}

// A snippet-sized corpus from the Free Pascal sources: files in path order,
// LF line ends turned into CRLF, cut to at most 63999 bytes, each ending in
// 0x1A. Empty when the sources are not installed.
inline std::vector<Bytes> SnippetCorpus(std::size_t max_files) {
  std::vector<std::filesystem::path> paths;
  const std::filesystem::path root = "/usr/share/fpcsrc";
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return {};
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    auto ext = it->path().extension().string();
    if (ext == ".pas" || ext == ".pp" || ext == ".inc") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Bytes> corpus;
  for (const auto& p : paths) {
    if (corpus.size() >= max_files) break;
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty()) continue;
    Bytes snippet;
    snippet.reserve(std::min<std::size_t>(64000, text.size() + text.size() / 16 + 1));
    for (char c : text) {
      if (snippet.size() >= 63998) break;
      if (c == '\n' && (snippet.empty() || snippet.back() != '\r')) snippet.push_back('\r');
      snippet.push_back(static_cast<std::uint8_t>(c));
    }
    if (snippet.size() > 63999) snippet.resize(63999);
    snippet.push_back(0x1A);
    corpus.push_back(std::move(snippet));
  }
  return corpus;
}

}  // namespace kelp::codec_testing
