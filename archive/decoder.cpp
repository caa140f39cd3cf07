#include "archive/decoder.h"

#include <cstring>

#include "archive/crc16.h"
#include "archive/huffman_model.h"
#include "common/work_meter.h"

namespace kelp {

using namespace lzhuf;

namespace {

// Bytes of zeros the decoder may use past the end of the input before the
// packed data count as running out (a sound stream needs at most two).
constexpr std::uint32_t kEndSlack = 64;

// Bits of a symbol's code that one look-up in the top table decodes.
constexpr int kTopBits = 4;
constexpr unsigned kTopSize = 1u << kTopBits;

// The decoded text lives in one window: kRingSize bytes of history (spaces
// at the start) followed by the block being filled, so that a match copies
// from a plain earlier address. A match copy may write up to 7 bytes past its
// end, hence the slack.
constexpr std::uint32_t kWindowHistory = kRingSize;
constexpr std::uint32_t kWindowSize = kWindowHistory + kOutputBufferSize + 16;

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

class Decoder {
 public:
  Decoder(ByteReader& input, std::uint8_t* input_buffer, OutputChannel& output)
      : input_(input), in_(input_buffer), output_(output) {}

  StatusCode Run(std::uint32_t size);

 private:
  // The bit buffer: unread bits with the next one in the top position.
  struct Bits {
    std::uint64_t bits = 0;
    int count = 0;
  };

  // Tops the bit buffer up to at least 57 bits: eight bytes at once while the
  // input buffer holds them, else byte by byte through the next block.
  // (The buffer goes in and out by value so that it can stay in registers.)
  Bits Refill(Bits b) {
    if (in_count_ - in_index_ >= 8) {
      b.bits |= LoadBigEndian64(in_ + in_index_) >> b.count;
      in_index_ += static_cast<unsigned>(63 - b.count) >> 3;
      b.count |= 56;
      return b;
    }
    return RefillSlowly(b);
  }
  Bits RefillSlowly(Bits b);
  bool LoadBlock();
  // True when the bits used so far reach into bytes that failed or lie too
  // far past the end of the input.
  bool UsedBadBits(const Bits& b) const {
    std::uint64_t pulled = std::uint64_t{base_} + in_index_ + zeros_;
    return pulled * 8 - static_cast<unsigned>(b.count) > bad_bit_;
  }
  void BuildTopTable();
  void Flush(std::uint32_t fill, std::uint8_t* block);

  ByteReader& input_;
  std::uint8_t* in_;
  OutputChannel& output_;
  std::uint32_t in_index_ = 0;
  std::uint32_t in_count_ = 0;
  std::uint32_t base_ = 0;                     // stream offset of in_[0]
  std::uint32_t zeros_ = 0;                    // zero bytes taken after the input ended or failed
  bool ended_ = false;                         // no more bytes will be read
  std::uint64_t bad_bit_ = ~std::uint64_t{0};  // first bit whose use stops decoding
  StatusCode status_ = kOk;
  std::uint64_t allowed_ = 0;  // bytes that may still be delivered
  HuffmanModel model_;

  // The top of the tree as a table: for the next kTopBits bits, the node
  // reached from the root (a leaf met earlier ends the walk there) and the
  // bits taken. It holds while no exchange touches a node it walked through
  // (marked in on_top_); one that does marks it stale.
  std::uint32_t top_[kTopSize];
  std::uint8_t on_top_[kNodes] = {};
  std::uint16_t top_nodes_[kTopSize];
  unsigned top_node_count_ = 0;
  bool top_valid_ = false;

  std::uint8_t window_[kWindowSize];
};

bool Decoder::LoadBlock() {
  base_ += in_count_;
  in_index_ = in_count_ = 0;
  std::uint32_t got = 0;
  StatusCode rc = input_.Read(in_, kInputBufferSize, &got);
  if (rc != kOk) {
    status_ = rc;
    bad_bit_ = std::uint64_t{base_} * 8;
    ended_ = true;
    return false;
  }
  if (got == 0) {
    status_ = kReadBeyondEnd;
    bad_bit_ = (std::uint64_t{base_} + kEndSlack) * 8;
    ended_ = true;
    return false;
  }
  in_count_ = got;
  return true;
}

Decoder::Bits Decoder::RefillSlowly(Bits b) {
  while (b.count <= 56) {
    std::uint8_t byte = 0;
    if (in_index_ < in_count_ || (!ended_ && LoadBlock())) {
      byte = in_[in_index_++];
    } else {
      ++zeros_;
    }
    b.bits |= std::uint64_t{byte} << (56 - b.count);
    b.count += 8;
  }
  return b;
}

void Decoder::BuildTopTable() {
  for (unsigned i = 0; i < top_node_count_; ++i) on_top_[top_nodes_[i]] = 0;
  top_node_count_ = 0;
  const std::uint16_t* son = model_.son.data();
  // Depth-first through the top levels; each entry of a subtree covers the
  // table indices that share its prefix.
  struct Step {
    unsigned node, depth, prefix;
  };
  Step stack[kTopBits + 1];
  int sp = 0;
  stack[sp++] = {kRoot, 0, 0};
  while (sp > 0) {
    Step st = stack[--sp];
    if (st.depth == kTopBits) {
      top_[st.prefix] = st.node | (kTopBits << 16);
      continue;
    }
    on_top_[st.node] = 1;
    top_nodes_[top_node_count_++] = static_cast<std::uint16_t>(st.node);
    unsigned k = son[st.node];
    if (k >= kNodes) {
      unsigned span = 1u << (kTopBits - st.depth);
      std::uint32_t entry = st.node | (st.depth << 16);
      for (unsigned i = 0; i < span; ++i) top_[st.prefix * span + i] = entry;
      continue;
    }
    stack[sp++] = {k + 1, st.depth + 1, st.prefix * 2 + 1};
    stack[sp++] = {k, st.depth + 1, st.prefix * 2};
  }
  top_valid_ = true;
}

void Decoder::Flush(std::uint32_t fill, std::uint8_t* block) {
  std::uint32_t count = fill;
  if (count > allowed_) count = static_cast<std::uint32_t>(allowed_);
  allowed_ -= count;
  std::memcpy(output_.buffer, block, count);
  output_.FlushOutput(static_cast<std::uint16_t>(count));
}

StatusCode Decoder::Run(std::uint32_t size) {
  StartModel(model_);
  std::memset(window_, ' ', kWindowHistory);
  output_.crc = 0;
  allowed_ = size;
  std::uint8_t* const block = window_ + kWindowHistory;
  std::uint8_t* out = block;  // next place to write
  const auto& son = model_.son;
  Bits b;
  auto on_swap = [this](unsigned c, unsigned l) {
    if (on_top_[c] | on_top_[l]) top_valid_ = false;
  };
  std::int64_t remaining = size;
  while (remaining > 0) {
    b = Refill(b);
    if (!top_valid_) BuildTopTable();
    std::uint32_t entry = top_[b.bits >> (64 - kTopBits)];
    unsigned taken = entry >> 16;
    b.bits <<= taken;
    b.count -= static_cast<int>(taken);
    unsigned k = son[entry & 0xFFFF];
    while (k < kNodes) {
      if (b.count == 0) b = Refill(b);
      k = son[k + static_cast<unsigned>(b.bits >> 63)];
      b.bits <<= 1;
      --b.count;
    }
    const int s = static_cast<int>(k) - kNodes;
    if (model_.freq[kRoot] == kMaxFreq) top_valid_ = false;
    UpdateModel(model_, s, on_swap);
    if (s < 256) {
      *out++ = static_cast<std::uint8_t>(s);
      --remaining;
    } else {
      if (b.count < 14) b = Refill(b);
      const unsigned i = static_cast<unsigned>(b.bits >> 56);
      const int extra = kPositionExtraBits[i];
      const unsigned low = static_cast<unsigned>(b.bits >> (64 - 8 - extra)) & 63;
      b.bits <<= 8 + extra;
      b.count -= 8 + extra;
      const std::size_t distance = kPositionDecode[i] * 64u + low + 1;
      const int length = s - 253;
      const std::uint8_t* from = out - distance;
      if (distance >= 8) {
        for (int n = 0; n < length; n += 8) std::memcpy(out + n, from + n, 8);
      } else if (distance == 1) {
        std::memset(out, *from, static_cast<std::size_t>(length));
      } else {
        for (int n = 0; n < length; ++n) out[n] = from[n];
      }
      out += length;
      remaining -= length;
    }
    if (ended_ && UsedBadBits(b)) return status_;
    const std::uint32_t fill = static_cast<std::uint32_t>(out - block);
    if (fill >= kOutputBlockSize) {
      Flush(fill, block);
      // Keep the last kRingSize bytes as the history of the next block.
      std::memmove(window_, out - kWindowHistory, kWindowHistory);
      out = block;
    }
  }
  Flush(static_cast<std::uint32_t>(out - block), block);
  return kOk;
}

}  // namespace

void OutputChannel::FlushOutput(std::uint16_t count) {
  if (count == 0) return;
  crc = Crc16Update(crc, buffer, count);
  if (sink != nullptr && *sink) (*sink)(buffer, count);
}

StatusCode DecodeData(std::uint32_t size, ByteReader& input, std::uint8_t* input_buffer,
                      OutputChannel& output) {
  MeterScope meter(Meter().decode_ns);
  Decoder decoder(input, input_buffer, output);
  return decoder.Run(size);
}

StatusCode DecodeBuffer(std::span<const std::uint8_t> packed, std::uint32_t size,
                        std::vector<std::uint8_t>* out, std::uint16_t* crc, bool* overran) {
  std::vector<std::uint8_t> input_buffer(kInputBufferSize);
  std::vector<std::uint8_t> output_buffer(kOutputBufferSize);
  out->clear();
  BlockSink sink = [out](const std::uint8_t* block, std::uint16_t count) {
    out->insert(out->end(), block, block + count);
  };
  OutputChannel channel{output_buffer.data(), 0, &sink};
  MemoryByteReader reader(packed);
  StatusCode rc = DecodeData(size, reader, input_buffer.data(), channel);
  if (crc != nullptr) *crc = channel.crc;
  if (overran != nullptr) *overran = reader.overran();
  return rc;
}

StatusCode DecodeCheckedData(char method, std::span<const std::uint8_t> data, std::uint32_t size,
                             std::uint16_t crc, std::vector<std::uint8_t>* out, bool* overran) {
  if (overran != nullptr) *overran = false;
  std::uint16_t got = 0;
  switch (method) {
    case '0':
      if (data.size() < size) {
        out->clear();
        if (overran != nullptr) *overran = true;
        return kReadBeyondEnd;
      }
      out->assign(data.begin(), data.begin() + size);
      got = Crc16Update(0, out->data(), out->size());
      break;
    case '1':
      if (StatusCode rc = DecodeBuffer(data, size, out, &got, overran); rc != kOk) return rc;
      break;
    default:
      out->clear();
      return kUnknownMethod;
  }
  return got == crc ? kOk : kBadDataCrc;
}

}  // namespace kelp
