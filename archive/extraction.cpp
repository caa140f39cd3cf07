/*
 * Unpacks one entry of the open archive by seeking to its data, then copying or decoding it block
 * by block into the sink stored in the unit. SetExtractSink must come before each ExtractEntry,
 * because the extraction takes the sink away. The result is left in ArchiveStatus.
 */
#include "archive/extraction.h"

#include <algorithm>
#include <utility>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_unit.h"
#include "services/memory.h"

namespace kelp {

namespace {

// A block obtained with AllocBlock for the length of one extraction.
class WorkBlock {
 public:
  // The allocation result is not kept; ExtractEntry tests get() for null instead.
  explicit WorkBlock(std::size_t size) : size_(size) { AllocBlock(&block_, size_); }
  ~WorkBlock() { FreeBlock(&block_, size_); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  std::uint8_t* get() const { return static_cast<std::uint8_t*>(block_); }

 private:
  void* block_ = nullptr;
  std::size_t size_;
};

}  // namespace

void SetExtractSink(ExtractSink sink) {
  Unit().sink = std::move(sink);
}
bool ExtractSinkSet() {
  return static_cast<bool>(Unit().sink);
}
void ClearArchiveHooks() {
  Unit().sink = nullptr;
  ClearHeaderFiller();
}

StatusCode CopyStoredData(std::uint32_t size, OutputChannel& output) {
  dos::File& file = Archive().file;
  output.crc = 0;
  // A size of 10000 goes out as 4096, 4096 and 1808 bytes; size 0 delivers nothing and leaves the
  // CRC at 0. On a read error, earlier blocks have already been delivered.
  while (size > 0) {
    std::uint32_t n = std::min<std::uint32_t>(size, kOutputBlockSize);
    StatusCode rc = file.ReadExact(output.buffer, n);
    if (rc != kOk) return rc;
    output.FlushOutput(static_cast<std::uint16_t>(n));
    size -= n;
  }
  return kOk;
}

void ExtractEntry(const EntryHeader& header, std::uint32_t data_position,
                  const PathText& output_name) {
  (void)output_name;
  WorkBlock output_buffer(kOutputBufferSize);
  WorkBlock input_buffer(kInputBufferSize);
  if (output_buffer.get() == nullptr || input_buffer.get() == nullptr) {
    ArchiveStatus() = kNotEnoughMemory;
    return;
  }
  dos::File& file = Archive().file;
  if (!file.IsOpen()) {
    ArchiveStatus() = kFileNotOpen;
    return;
  }
  StatusCode rc = file.Seek(data_position, dos::SeekOrigin::kStart);
  if (rc != kOk) {
    ArchiveStatus() = rc;
    return;
  }
  // The sink serves this one extraction: take it out of the unit now.
  ExtractSink sink = std::move(Unit().sink);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly for
  // ExtractSinkSet to report false.
  Unit().sink = nullptr;
  // The channel points at the local sink, which must outlive it.
  OutputChannel channel{output_buffer.get(), 0, &sink};
  switch (header.MethodChar()) {
    case '0':
      rc = CopyStoredData(header.UnpackedSize(), channel);
      break;
    case '1': {
      FileByteReader reader(file);
      rc = DecodeData(header.UnpackedSize(), reader, input_buffer.get(), channel);
      break;
    }
    default:
      rc = kUnknownMethod;
      break;
  }
  // The CRC is compared only after success, so a read or method error is not replaced by
  // kBadDataCrc.
  if (rc == kOk && channel.crc != header.DataCrc()) rc = kBadDataCrc;
  ArchiveStatus() = rc;
}

void ExtractEntry(const EntryNode& node, const PathText& output_name) {
  // The cast restores the unsigned offset that the scan stored as signed, so offsets from
  // 0x80000000 up survive the round trip.
  ExtractEntry(node.header, static_cast<std::uint32_t>(node.data_position), output_name);
}

}  // namespace kelp
