/*
 * Rewrites a snippet archive held in memory as an LHA archive without unpacking anything.
 * ConvertToLha finds the first entry by its method ID, then follows the chain from header to
 * header, checking a header and the extent of its packed data before PutLhaHeader and the data
 * copy append to the output. A zero size byte ends the walk well; damage stops it with a reason,
 * and the output then still holds the entries converted so far.
 */
#include "lha_convert.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_format.h"

namespace kelp::lha_peer {

namespace {

// The offset of the first entry: the first place with the method ID's shape.
std::size_t FirstEntry(std::span<const std::uint8_t> a) {
  const std::size_t limit = std::min<std::size_t>(a.size(), 2048);
  for (std::size_t i = 2; i + 5 <= limit; ++i) {
    // The ID stands behind the size and checksum bytes, so an ID at offset 2 means an entry at 0.
    if (a[i] == '-' && a[i + 1] == 'k' && a[i + 4] == '-') return i - 2;
  }
  return a.size();
}

void Put16(std::vector<std::uint8_t>* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Appends an LHA level-0 header: size, checksum, method, packed and original
// size, DOS time stamp, attribute, level 0, name, CRC-16.
void PutLhaHeader(const EntryHeader& h, const char* method, std::vector<std::uint8_t>* out) {
  const std::string name(h.Name().view());
  const std::size_t start = out->size();
  // The size byte counts neither itself nor the checksum byte: a name of 8 characters gives 30 for
  // a header of 32 bytes.
  out->push_back(static_cast<std::uint8_t>(22 + name.size()));
  out->push_back(0);  // checksum, below
  out->insert(out->end(), method, method + 5);
  Put32(out, h.PackedSize());
  Put32(out, h.UnpackedSize());
  Put16(out, h.FileTime());
  Put16(out, h.FileDate());
  out->push_back(static_cast<std::uint8_t>(h.Attribute()));
  out->push_back(0);  // header level
  out->push_back(static_cast<std::uint8_t>(name.size()));
  out->insert(out->end(), name.begin(), name.end());
  Put16(out, h.DataCrc());
  std::uint8_t sum = 0;
  // Sums modulo 256 from the method ID through the CRC, so it has to run after the last field is
  // appended.
  for (std::size_t i = start + 2; i < out->size(); ++i)
    sum = static_cast<std::uint8_t>(sum + (*out)[i]);
  (*out)[start + 1] = sum;
}

}  // namespace

bool ConvertToLha(std::span<const std::uint8_t> a, std::vector<std::uint8_t>* lha,
                  std::string* error) {
  lha->clear();
  std::size_t at = FirstEntry(a);
  if (at >= a.size()) {
    *error = "no entry in the first 2048 bytes";
    return false;
  }
  for (int index = 1;; ++index) {
    const std::string where = "entry " + std::to_string(index) + ": ";
    if (at >= a.size()) {
      *error = where + "the chain runs into the end of the file";
      return false;
    }
    const std::size_t size = a[at];
    if (size == 0) break;
    const std::size_t whole = size + 2;
    if (size < kEntryHeaderFixedSize || at + whole > a.size()) {
      *error = where + "damaged header";
      return false;
    }
    EntryHeader h;
    const std::size_t name_end = whole - 2;  // on disk the CRC follows the name
    std::memcpy(h.bytes.data(), &a[at], name_end);
    h.bytes[entry_field::kDataCrc] = a[at + name_end];
    h.bytes[entry_field::kDataCrc + 1] = a[at + name_end + 1];
    if (h.NameLength() != name_end - entry_field::kName || HeaderChecksum(h) != h.Checksum() ||
        a[at + 2] != '-' || a[at + 6] != '-') {
      *error = where + "damaged header";
      return false;
    }
    const char* method = h.MethodChar() == '1'   ? "-lh1-"
                         : h.MethodChar() == '0' ? "-lh0-"
                                                 : nullptr;
    if (method == nullptr) {
      *error = where + "unknown method";
      return false;
    }
    const std::size_t data = at + whole;
    // The header check above keeps data within a.size(), so the subtraction cannot wrap.
    if (h.PackedSize() > a.size() - data) {
      *error = where + "packed data cut short";
      return false;
    }
    PutLhaHeader(h, method, lha);
    lha->insert(lha->end(), a.begin() + data, a.begin() + data + h.PackedSize());
    // This may land exactly on a.size() when no terminator follows; the test at the top of the
    // loop reports that.
    at = data + h.PackedSize();
  }
  lha->push_back(0);  // end of the LHA archive
  return true;
}

}  // namespace kelp::lha_peer
