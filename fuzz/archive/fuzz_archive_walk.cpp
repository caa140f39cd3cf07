// Arbitrary bytes as an archive file: open, walk every header (also through
// the buffered reader, which must step alike), read and rewrite the archive
// header, and extract every entry the walk reaches.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "platform/dos_files.h"

namespace {

// A scratch directory mapped as drive C: for the whole run, removed at its end.
char g_scratch[] = "/tmp/kelp-fuzz-walk-XXXXXX";

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string d = mkdtemp(g_scratch);
    kelp::dos::MapDrive('C', d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_scratch, ec);
    });
    return d;
  }();
  return dir;
}

// Makes the headers of a chain starting at offset 0 look right (marks and
// checksums), so that the walk and the decoder get past the first header.
void RepairChain(std::string& bytes) {
  std::size_t pos = 0;
  for (int n = 0; n < 64 && pos + 189 <= bytes.size(); ++n) {
    auto at = [&](std::size_t i) -> std::uint8_t& {
      return reinterpret_cast<std::uint8_t&>(bytes[pos + i]);
    };
    if (at(0) == 0) return;
    at(2) = '-';
    at(3) = 'k';
    at(6) = '-';
    at(186) = static_cast<std::uint8_t>(at(186) % 80);
    const std::size_t name_length = at(186);
    if (pos + 189 + name_length > bytes.size()) return;
    unsigned sum = 0;
    // Record bytes behind the name read as 0, so only the disk bytes up to the name count.
    for (std::size_t i = 2; i < at(0) && i < 187 + name_length; ++i) sum += at(i);
    sum += at(187 + name_length) + at(188 + name_length);
    at(1) = static_cast<std::uint8_t>(sum);
    const std::uint32_t packed =
        at(7) | (at(8) << 8) | (std::uint32_t{at(9)} << 16) | (std::uint32_t{at(10)} << 24);
    pos += 189 + name_length + packed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchDir();
  if (size == 0) return 0;
  // The first byte chooses between the bytes as given and a repaired chain.
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) RepairChain(bytes);
  {
    std::ofstream out(dir + "/FUZZ.KLP", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  kelp::ResetArchiveUnit();
  kelp::OpenArchive("C:\\FUZZ.KLP");
  if (kelp::ArchiveIsOpen()) {
    kelp::ArchiveHeader header;
    kelp::ReadArchiveHeader(header);
    kelp::ArchiveStatus() = kelp::kOk;
    kelp::Archive().read_position = kelp::Archive().first_entry_offset;
    kelp::EntryHeader entry;
    std::uint32_t data_position = 0;
    int entries = 0;
    while (kelp::ReadEntryHeader(entry, data_position) && entries++ < 64) {
      const std::uint32_t next = kelp::Archive().read_position;
      std::uint64_t delivered = 0;
      kelp::SetExtractSink([&](const std::uint8_t*, std::uint16_t n) { delivered += n; });
      // Large claimed sizes end at the end of the file; keep each run short all the same.
      if (entry.UnpackedSize() <= (1u << 22)) kelp::ExtractEntry(entry, data_position);
      if (delivered > entry.UnpackedSize()) std::abort();
      kelp::ArchiveStatus() = kelp::kOk;
      kelp::Archive().read_position = next;
    }
    // The buffered walk (a small buffer, refilled often) must step exactly
    // as the header-by-header one does, failures included.
    {
      struct Step {
        bool result;
        kelp::StatusCode status;
        std::uint32_t data, read;
        kelp::EntryHeader header;
      };
      auto walk = [&](kelp::ChainReader* chain) {
        std::vector<Step> out;
        kelp::ArchiveStatus() = kelp::kOk;
        kelp::Archive().read_position = kelp::Archive().first_entry_offset;
        for (int i = 0; i < 70; ++i) {
          Step s{};
          s.result = chain != nullptr ? chain->Next(s.header, s.data)
                                      : kelp::ReadEntryHeader(s.header, s.data);
          s.status = kelp::ArchiveStatus();
          s.read = kelp::Archive().read_position;
          out.push_back(s);
          if (!s.result && s.status == kelp::kOk) break;
        }
        return out;
      };
      kelp::ChainReader chain(300);
      std::vector<Step> plain = walk(nullptr);
      std::vector<Step> buffered = walk(&chain);
      if (plain.size() != buffered.size()) std::abort();
      for (std::size_t i = 0; i < plain.size(); ++i) {
        const Step& a = plain[i];
        const Step& b = buffered[i];
        if (a.result != b.result || a.status != b.status || a.read != b.read ||
            a.header.bytes != b.header.bytes || (a.result && a.data != b.data))
          std::abort();
      }
    }
    std::uint32_t count = 0;
    kelp::FindArchiveEnd(&count);
    kelp::WriteArchiveHeader(header, 0);
  }
  kelp::ResetArchiveUnit();
  return 0;
}
