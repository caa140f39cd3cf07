/*
 * Works out where a program's own image ends in its file from the MZ or ELF header, and finds a
 * DOS path that leads to the running program. ImageSize picks the format from the first bytes and
 * hands ELF files to ElfImageEnd, which takes the farthest end among the parts the headers name.
 * Offsets stay in 64 bits until ImageSize caps them, as header fields may hold values far beyond
 * the file. ProgramFile accepts a DOS path only once it turns back into the same host path.
 */
#include "driver/program_image.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/own_program.h"

namespace kelp {

namespace {

constexpr std::uint64_t kNoBits = 8;  // section type of .bss-like sections
constexpr std::uint64_t kNull = 0;    // section type of the unused section 0

// Little- or big-endian field reads from a byte buffer.
struct FieldReader {
  const std::uint8_t* bytes;
  bool big_endian;
  // Takes the most significant byte first in either order: the little-endian bytes 34 12 are read
  // as 12, then 34, giving 0x1234. There is no bounds check, so the caller must know that offset +
  // width lies within the buffer.
  std::uint64_t Get(std::size_t offset, std::size_t width) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      std::size_t at = big_endian ? offset + i : offset + width - 1 - i;
      v = (v << 8) | bytes[at];
    }
    return v;
  }
};

// Stops at UINT64_MAX where the sum would wrap; a wrapped sum would be small and lose to the other
// ends in std::max.
std::uint64_t EndOf(std::uint64_t offset, std::uint64_t size) {
  return offset > UINT64_MAX - size ? UINT64_MAX : offset + size;
}

// Field offsets and widths of one ELF class.
struct ElfLayout {
  std::size_t header_size;
  std::size_t word;  // width of offsets and sizes
  std::size_t phoff, shoff, phentsize, phnum, shentsize, shnum;
  // p_min and sh_min are the smallest entry sizes accepted, which keeps each field read inside its
  // entry.
  std::size_t p_offset, p_filesz, p_min;
  std::size_t sh_type, sh_offset, sh_size, sh_info, sh_min;
};
constexpr ElfLayout kElf32{52, 4, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30,
                           4, 16, 32, 4, 16, 20, 28, 40};
constexpr ElfLayout kElf64{64, 8, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C,
                           8, 32, 56, 4, 24, 32, 44, 64};

// Reads count entries of size entsize at offset, as far as the file holds them.
std::vector<std::uint8_t> ReadTable(dos::File& file, std::uint32_t file_size, std::uint64_t offset,
                                    std::uint64_t count, std::uint64_t entsize) {
  if (offset >= file_size || entsize == 0) return {};
  // Cuts the count to the whole entries left in the file: with 100 bytes left and entries of 40, a
  // count of 5000 becomes 2. This also bounds the allocation by the file size.
  count = std::min<std::uint64_t>(count, (file_size - offset) / entsize);
  std::vector<std::uint8_t> table(static_cast<std::size_t>(count * entsize));
  if (table.empty() || file.Seek(static_cast<std::int64_t>(offset), dos::SeekOrigin::kStart) != kOk ||
      file.ReadExact(table.data(), static_cast<std::uint32_t>(table.size())) != kOk) {
    return {};
  }
  return table;
}

std::uint64_t ElfImageEnd(dos::File& file, std::uint32_t file_size, const std::uint8_t* header) {
  const ElfLayout& l = header[4] == 2 ? kElf64 : kElf32;
  FieldReader h{header, header[5] == 2};
  std::uint64_t phoff = h.Get(l.phoff, l.word), shoff = h.Get(l.shoff, l.word);
  std::uint64_t phentsize = h.Get(l.phentsize, 2), phnum = h.Get(l.phnum, 2);
  std::uint64_t shentsize = h.Get(l.shentsize, 2), shnum = h.Get(l.shnum, 2);

  std::vector<std::uint8_t> sections;
  if (shoff != 0 && shentsize >= l.sh_min) {
    // With extended numbering section 0 holds the real counts.
    if (shnum == 0 || phnum == 0xFFFF) {
      auto first = ReadTable(file, file_size, shoff, 1, shentsize);
      if (!first.empty()) {
        FieldReader s{first.data(), h.big_endian};
        // With shnum capped at 32 bits and shentsize at most 16, their product cannot overflow.
        if (shnum == 0) shnum = std::min<std::uint64_t>(s.Get(l.sh_size, l.word), UINT32_MAX);
        if (phnum == 0xFFFF) phnum = s.Get(l.sh_info, 4);
      }
    }
    sections = ReadTable(file, file_size, shoff, shnum, shentsize);
  }

  std::uint64_t end = l.header_size;
  // Table ends use the declared counts, not what ReadTable could load, so the result may lie past
  // the end of a truncated file.
  if (phoff != 0) end = std::max(end, EndOf(phoff, phnum * phentsize));
  if (shoff != 0) end = std::max(end, EndOf(shoff, shnum * shentsize));
  if (phoff != 0 && phentsize >= l.p_min) {
    auto segments = ReadTable(file, file_size, phoff, phnum, phentsize);
    for (std::size_t at = 0; at < segments.size(); at += phentsize) {
      FieldReader p{segments.data() + at, h.big_endian};
      end = std::max(end, EndOf(p.Get(l.p_offset, l.word), p.Get(l.p_filesz, l.word)));
    }
  }
  for (std::size_t at = 0; at < sections.size(); at += shentsize) {
    FieldReader s{sections.data() + at, h.big_endian};
    std::uint64_t type = s.Get(l.sh_type, 4);
    // A section without file bytes still states a size, and section 0 may hold the section count
    // there; either could push the end too far.
    if (type == kNoBits || type == kNull) continue;
    end = std::max(end, EndOf(s.Get(l.sh_offset, l.word), s.Get(l.sh_size, l.word)));
  }
  return end;
}

}  // namespace

std::uint32_t ImageSize(const PathText& program_file) {
  dos::File file;
  if (file.Open(program_file, dos::OpenMode::kRead) != kOk) return 0;
  std::uint32_t file_size = 0;
  if (file.Size(&file_size) != kOk) return 0;
  std::array<std::uint8_t, 64> header{};
  std::uint32_t got = 0;
  if (file.Read(header.data(), header.size(), &got) != kOk) return 0;

  if (got >= 6 && header[0] == 'M' && header[1] == 'Z') {
    std::int64_t last = header[2] | (header[3] << 8);
    std::int64_t pages = header[4] | (header[5] << 8);
    // With 3 pages, a last count of 80 gives 2 * 512 + 80 = 1104 and a last count of 0 gives 1536;
    // 0 pages with 80 gives -432, hence the signed type.
    std::int64_t size = last == 0 ? pages * 512 : (pages - 1) * 512 + last;
    return size < 0 ? 0 : static_cast<std::uint32_t>(size);
  }
  bool elf = header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' &&
             (header[4] == 1 || header[4] == 2) && (header[5] == 1 || header[5] == 2);
  std::size_t header_size = header[4] == 2 ? kElf64.header_size : kElf32.header_size;
  if (!elf || got < header_size) return 0;
  std::uint64_t end = ElfImageEnd(file, file_size, header.data());
  return end > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(end);
}

PathText ProgramFile() {
  std::string host = dos::ProgramHostPath();
  if (host.empty()) return PathText();
  // The plain DOS form, when it is whole and names this very file.
  auto reaches = [&host](const std::optional<PathText>& dos_path) {
    if (!dos_path) return false;
    auto back = dos::HostPath(*dos_path);
    return back && *back == host;
  };
  auto plain = dos::DosPathOf(host);
  if (reaches(plain)) return *plain;

  std::size_t slash = host.rfind('/');
  // A program directly under the root has its slash at 0, where the substring would be empty.
  char letter = dos::MapSpareDrive(slash == 0 ? std::string("/") : host.substr(0, slash));
  if (letter == 0) return PathText();
  auto mapped = dos::DosPathOf(host);
  if (reaches(mapped)) return *mapped;
  dos::MapDrive(letter, std::string());  // the name itself cannot be a DOS path
  return PathText();
}

}  // namespace kelp
