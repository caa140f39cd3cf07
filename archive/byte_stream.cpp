/*
 * Moves the codec's blocks to and from a DOS file or memory; the file classes hold no position
 * themselves, so each call continues where the file stands.
 */
#include "archive/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace kelp {

StatusCode FileByteReader::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
  return file_.Read(buffer, count, got);
}

bool FileByteReader::AtEnd() {
  std::uint32_t position = 0;
  std::uint32_t size = 0;
  // A failed query counts as not at the end, so the caller still tries a Read.
  if (file_.Position(&position) != kOk || file_.Size(&size) != kOk) return false;
  return position >= size;
}

StatusCode FileByteWriter::Write(const std::uint8_t* buffer, std::uint32_t count) {
  return file_.WriteExact(buffer, count);
}

StatusCode MemoryByteReader::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
  std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  *got = static_cast<std::uint32_t>(n);
  // The read that takes the last bytes leaves this false; one more sets it.
  if (n == 0) overran_ = true;
  return kOk;
}

StatusCode VectorByteWriter::Write(const std::uint8_t* buffer, std::uint32_t count) {
  out_.insert(out_.end(), buffer, buffer + count);
  return kOk;
}

}  // namespace kelp
