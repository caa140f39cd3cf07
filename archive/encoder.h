// The LZHUF encoder: greedy matching over a 4096-byte ring with a
// binary-tree match finder (one tree per first byte), symbols coded by the
// adaptive Huffman model and positions by the fixed position code.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/byte_stream.h"
#include "common/status.h"
#include "platform/dos_files.h"

namespace kelp {

inline constexpr std::uint32_t kEncoderTextSize = 4096 + 59;  // ring plus its mirror
inline constexpr std::uint32_t kEncoderInputSize = 4096;      // source bytes read ahead
inline constexpr std::uint32_t kEncoderOutputSize = 4156;     // 4096 of it used
inline constexpr std::uint32_t kEncoderOutputBlock = 4096;    // written out at this fill

// The match finder's tree. son[2 * n] and son[2 * n + 1] are the left and
// right child of ring position n, side by side so that one load brings both;
// son[2 * 4097 + c] is the root of the tree of strings starting with c. The
// pair of position 4096 (the "no node" value) stays empty so that reading the
// children of a missing node is harmless. link[n] is the index in son of the
// entry that points at n, 0xFFFF when n is in no tree; a node is unlinked or
// replaced through it without asking which child of its parent it is.
struct MatchTree {
  std::uint16_t son[2 * 4097 + 256];
  std::uint16_t link[4097];
};

// The four work buffers of one rewrite, obtained once and used for every
// file compressed in it; released on destruction.
struct EncoderBuffers {
  std::uint8_t* output = nullptr;  // kEncoderOutputSize bytes
  std::uint8_t* text = nullptr;    // kEncoderTextSize bytes
  MatchTree* tree = nullptr;
  std::uint8_t* input = nullptr;  // kEncoderInputSize bytes

  EncoderBuffers() = default;
  ~EncoderBuffers() { Release(); }
  EncoderBuffers(const EncoderBuffers&) = delete;
  EncoderBuffers& operator=(const EncoderBuffers&) = delete;

  // Obtains all four with AllocBlock; false, holding none, when one is refused.
  bool Allocate();
  // Gives back what is held; safe to call again.
  void Release();
  bool Allocated() const { return output && text && tree && input; }
};

// Outcome of one compression: the status (0, the source's read error, or
// 101 for a short write), the packed size and the CRC-16 of the source.
struct EncodeResult {
  StatusCode status = kOk;
  std::uint32_t codesize = 0;
  std::uint16_t crc = 0;
};

// Compresses everything the source gives into output. An empty source gives
// no packed bytes. The buffers must be allocated.
EncodeResult EncodeData(ByteReader& source, ByteWriter& output, EncoderBuffers& buffers);
// Compresses the open source file from its current position to its end into
// the output file at its current position.
EncodeResult EncodeData(dos::File& source, dos::File& output, EncoderBuffers& buffers);

// Compresses a block of memory into *packed (replacing its contents).
EncodeResult EncodeBuffer(std::span<const std::uint8_t> data, std::vector<std::uint8_t>* packed);

}  // namespace kelp
