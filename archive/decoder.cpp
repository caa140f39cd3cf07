#include "archive/decoder.h"

#include <cstring>

#include "archive/crc16.h"
#include "common/work_meter.h"
#include "archive/huffman_model.h"

namespace kelp {

using namespace lzhuf;

namespace {

// Bytes of zeros the bit reader may take past the end of the input before
// the packed data count as running out (read-ahead needs at most ten).
constexpr std::uint32_t kEndSlack = 64;

class Decoder {
 public:
  Decoder(ByteReader& input, std::uint8_t* input_buffer, OutputChannel& output)
      : input_(input), in_(input_buffer), output_(output) {}

  StatusCode Run(std::uint32_t size);

 private:
  // Tops the bit buffer up to at least 57 bits.
  void Refill() {
    while (count_ <= 56) {
      bits_ |= std::uint64_t{NextByte()} << (56 - count_);
      count_ += 8;
    }
  }
  std::uint8_t NextByte() {
    if (in_index_ == in_count_) {
      if (!LoadBlock()) return 0;
    }
    return in_[in_index_++];
  }
  bool LoadBlock();
  int DecodeChar();
  int DecodePosition();
  void Flush();

  ByteReader& input_;
  std::uint8_t* in_;
  OutputChannel& output_;
  std::uint32_t in_index_ = 0;
  std::uint32_t in_count_ = 0;
  std::uint32_t past_end_ = 0;
  bool failed_ = false;
  StatusCode status_ = kOk;
  std::uint64_t bits_ = 0;  // unread bits, the next one in the top position
  int count_ = 0;
  std::uint32_t fill_ = 0;
  std::uint64_t allowed_ = 0;  // bytes that may still be delivered
  HuffmanModel model_;
  std::uint8_t ring_[kRingSize];
};

bool Decoder::LoadBlock() {
  in_index_ = in_count_ = 0;
  if (!failed_) {
    std::uint32_t got = 0;
    StatusCode rc = input_.Read(in_, kInputBufferSize, &got);
    if (rc != kOk) {
      status_ = rc;
      failed_ = true;
      return false;
    }
    in_count_ = got;
    if (got > 0) return true;
  }
  if (++past_end_ > kEndSlack && !failed_) {
    status_ = kReadBeyondEnd;
    failed_ = true;
  }
  return false;
}

int Decoder::DecodeChar() {
  if (count_ < 32) Refill();
  const std::uint16_t* son = model_.son.data();
  unsigned k = son[kRoot];
  std::uint64_t bits = bits_;
  int count = count_;
  while (k < kNodes) {
    if (count == 0) {
      bits_ = bits;
      count_ = 0;
      Refill();
      bits = bits_;
      count = count_;
    }
    k = son[k + static_cast<unsigned>(bits >> 63)];
    bits <<= 1;
    --count;
  }
  bits_ = bits;
  count_ = count;
  int s = static_cast<int>(k) - kNodes;
  UpdateModel(model_, s);
  return s;
}

int Decoder::DecodePosition() {
  if (count_ < 14) Refill();
  unsigned i = static_cast<unsigned>(bits_ >> 56);
  int extra = kPositionExtraBits[i];
  unsigned low = static_cast<unsigned>(bits_ >> (64 - 8 - extra)) & 63;
  bits_ <<= 8 + extra;
  count_ -= 8 + extra;
  return kPositionDecode[i] * 64 + static_cast<int>(low);
}

void Decoder::Flush() {
  std::uint32_t count = fill_;
  if (count > allowed_) count = static_cast<std::uint32_t>(allowed_);
  allowed_ -= count;
  output_.FlushOutput(static_cast<std::uint16_t>(count));
  fill_ = 0;
}

StatusCode Decoder::Run(std::uint32_t size) {
  StartModel(model_);
  std::memset(ring_, ' ', sizeof ring_);
  output_.crc = 0;
  allowed_ = size;
  std::uint8_t* out = output_.buffer;
  unsigned r = kRingStart;
  std::int64_t remaining = size;
  while (remaining > 0) {
    int s = DecodeChar();
    if (s < 256) {
      out[fill_++] = static_cast<std::uint8_t>(s);
      ring_[r] = static_cast<std::uint8_t>(s);
      r = (r + 1) & (kRingSize - 1);
      --remaining;
    } else {
      unsigned i = (r - static_cast<unsigned>(DecodePosition()) - 1) & (kRingSize - 1);
      int length = s - 253;
      for (int k = 0; k < length; ++k) {
        std::uint8_t b = ring_[(i + k) & (kRingSize - 1)];
        out[fill_++] = b;
        ring_[r] = b;
        r = (r + 1) & (kRingSize - 1);
      }
      remaining -= length;
    }
    if (failed_) return status_;
    if (fill_ >= kOutputBlockSize) Flush();
  }
  Flush();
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
                        std::vector<std::uint8_t>* out, std::uint16_t* crc) {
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
  return rc;
}

}  // namespace kelp
