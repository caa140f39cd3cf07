// The LZHUF decoder: turns the packed data of a "-kp1-" entry back into its
// bytes through a 4096-byte ring, delivering them in blocks of 4096 to 4155
// bytes (the last one shorter) counted in the CRC-16.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "archive/byte_stream.h"
#include "common/status.h"

namespace kelp {

inline constexpr std::uint32_t kInputBufferSize = 4096;
inline constexpr std::uint32_t kOutputBufferSize = 4156;  // 4096 + the longest match
inline constexpr std::uint32_t kOutputBlockSize = 4096;   // a block is flushed at this fill

// Receives one output block; it must copy the bytes before it returns.
using BlockSink = std::function<void(const std::uint8_t* block, std::uint16_t count)>;

// The output side shared by the decoder and the stored copy: the output
// buffer, the CRC register over everything delivered, and the sink.
struct OutputChannel {
  std::uint8_t* buffer = nullptr;  // kOutputBufferSize bytes
  std::uint16_t crc = 0;
  const BlockSink* sink = nullptr;  // none: blocks are counted and dropped

  // Counts the first count bytes of the buffer in the CRC and hands them to the sink.
  void FlushOutput(std::uint16_t count);
};

// Decodes packed bytes read from input (through input_buffer, kInputBufferSize
// bytes) until size bytes have been delivered to output; output.crc starts at 0.
// Never delivers more than size bytes. Returns 0, the reader's error, or 100
// when the packed data run far past the end of the input. Bytes are read
// ahead; a failed read or the end of the input stops decoding (after the
// symbol in progress, without a flush) only once a symbol uses bits of a byte
// the read should have given, or of the 65th byte past the end.
StatusCode DecodeData(std::uint32_t size, ByteReader& input, std::uint8_t* input_buffer,
                      OutputChannel& output);

// Decodes a packed block held in memory into *out; *crc (optional) receives
// the CRC-16 of the result, *overran (optional) whether the decoder asked for
// bytes beyond the block. Returns as DecodeData.
StatusCode DecodeBuffer(std::span<const std::uint8_t> packed, std::uint32_t size,
                        std::vector<std::uint8_t>* out, std::uint16_t* crc = nullptr,
                        bool* overran = nullptr);

// Decodes an entry's data held in memory by its method ('0' stored, '1'
// packed) into *out, size bytes, and checks them against crc. Returns kOk,
// kBadDataCrc, the decoder's status, kReadBeyondEnd for stored data shorter
// than size, or kUnknownMethod; *overran (optional) as DecodeBuffer.
StatusCode DecodeCheckedData(char method, std::span<const std::uint8_t> data, std::uint32_t size,
                             std::uint16_t crc, std::vector<std::uint8_t>* out,
                             bool* overran = nullptr);

}  // namespace kelp
