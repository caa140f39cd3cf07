// A plain, unoptimised LZHUF model and decoder written step by step as the
// format prescribes: the tree update with a linear search for the node to
// exchange, a bit-at-a-time tree walk, one byte read whenever a bit is
// needed, and the 4096-byte ring. The production model and decoder are tuned
// for speed; their tree, blocks and status must equal these.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/decoder.h"
#include "archive/huffman_model.h"
#include "common/status.h"

namespace kelp::codec_testing {

class ReferenceModel {
 public:
  static constexpr int T = lzhuf::kNodes;
  static constexpr int R = lzhuf::kRoot;
  static constexpr int N_CHAR = lzhuf::kSymbols;

  ReferenceModel() {
    for (int i = 0; i < N_CHAR; ++i) {
      freq[i] = 1;
      son[i] = i + T;
      prnt[i + T] = i;
    }
    for (int i = 0, j = N_CHAR; j <= R; ++j, i += 2) {
      freq[j] = freq[i] + freq[i + 1];
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    freq[T] = 0xFFFF;
    prnt[R] = 0;
  }

  void Update(int s) {
    if (freq[R] == lzhuf::kMaxFreq) Reconstruct();
    int c = prnt[s + T];
    do {
      int k = ++freq[c];
      if (k > freq[c + 1]) {
        int l = c + 1;
        while (k > freq[++l]) {
        }
        --l;
        freq[c] = freq[l];
        freq[l] = k;
        int i = son[c];
        prnt[i] = l;
        if (i < T) prnt[i + 1] = l;
        int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < T) prnt[j + 1] = c;
        son[c] = j;
        c = l;
      }
      c = prnt[c];
    } while (c != 0);
  }

  void Reconstruct() {
    int j = 0;
    for (int i = 0; i < T; ++i) {
      if (son[i] >= T) {
        freq[j] = (freq[i] + 1) / 2;
        son[j] = son[i];
        ++j;
      }
    }
    for (int i = 0, n = N_CHAR; n < T; i += 2, ++n) {
      int f = freq[i] + freq[i + 1];
      int k = n - 1;
      while (f < freq[k]) --k;
      ++k;
      for (int m = n; m > k; --m) {
        freq[m] = freq[m - 1];
        son[m] = son[m - 1];
      }
      freq[k] = f;
      son[k] = i;
    }
    for (int i = 0; i < T; ++i) {
      int k = son[i];
      prnt[k] = i;
      if (k < T) prnt[k + 1] = i;
    }
  }

  // True when the production model holds exactly this tree.
  bool SameAs(const HuffmanModel& m) const {
    for (int i = 0; i <= T; ++i) {
      if (m.freq[i] != freq[i]) return false;
    }
    for (int i = 0; i < T; ++i) {
      if (m.son[i] != son[i]) return false;
    }
    for (int i = 0; i < T + N_CHAR; ++i) {
      if (m.prnt[i] != prnt[i]) return false;
    }
    return true;
  }

  std::array<int, T + 1> freq{};
  std::array<int, T> son{};
  std::array<int, T + N_CHAR> prnt{};
};

// What a decoding delivered: each block's bytes, the CRC register and the status.
struct DecodeOutcome {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::uint16_t crc = 0;
  StatusCode status = kOk;
  bool operator==(const DecodeOutcome&) const = default;
};

// The decoder of the format, one bit at a time. Packed bytes come from the
// reader in blocks of kInputBufferSize; after the input ends it supplies
// zero bytes. Decoding stops, after the symbol in progress and without a
// flush, once a symbol has used a bit of a byte that a failed read should
// have supplied (the read's status) or of the 65th zero byte past the end
// (status 100).
class ReferenceDecoder {
 public:
  DecodeOutcome Decode(std::uint32_t size, ByteReader& reader) {
    DecodeOutcome result;
    reader_ = &reader;
    std::memset(ring_, ' ', sizeof ring_);
    unsigned r = lzhuf::kRingStart;
    std::int64_t remaining = size;
    std::uint64_t allowed = size;
    std::vector<std::uint8_t> block;
    auto flush = [&] {
      std::size_t n = block.size() < allowed ? block.size() : static_cast<std::size_t>(allowed);
      allowed -= n;
      if (n > 0) {
        result.crc = Crc(result.crc, block.data(), n);
        result.blocks.emplace_back(block.begin(), block.begin() + n);
      }
      block.clear();
    };
    while (remaining > 0) {
      int k = model_.son[lzhuf::kRoot];
      while (k < lzhuf::kNodes) k = model_.son[k + Bit()];
      int s = k - lzhuf::kNodes;
      model_.Update(s);
      if (s < 256) {
        block.push_back(static_cast<std::uint8_t>(s));
        ring_[r] = static_cast<std::uint8_t>(s);
        r = (r + 1) % 4096;
        --remaining;
      } else {
        unsigned i = 0;
        for (int n = 0; n < 8; ++n) i = i * 2 + Bit();
        unsigned u = kPositionDecode[i];
        int extra = kPositionExtraBits[i];
        for (int n = 0; n < extra; ++n) i = i * 2 + Bit();
        unsigned p = u * 64 + (i % 64);
        unsigned from = (r - p - 1) % 4096;
        int length = s - 253;
        for (int n = 0; n < length; ++n) {
          std::uint8_t b = ring_[(from + n) % 4096];
          block.push_back(b);
          ring_[r] = b;
          r = (r + 1) % 4096;
        }
        remaining -= length;
      }
      if (stop_ != kOk) {
        result.status = stop_;
        return result;
      }
      if (block.size() >= kOutputBlockSize) flush();
    }
    flush();
    return result;
  }

  ReferenceModel model_;

 private:
  static std::uint16_t Crc(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
  }

  int Bit() {
    if (bits_left_ == 0) {
      current_ = NextByte();
      bits_left_ = 8;
    }
    --bits_left_;
    return (current_ >> bits_left_) & 1;
  }

  std::uint8_t NextByte() {
    if (failed_) {
      if (++zeros_ > 64 && stop_ == kOk) stop_ = status_;
      return 0;
    }
    if (index_ == count_) {
      std::uint32_t got = 0;
      StatusCode rc = reader_->Read(buffer_, kInputBufferSize, &got);
      index_ = 0;
      count_ = got;
      if (rc != kOk) {
        failed_ = true;
        status_ = stop_ = rc;
        return 0;
      }
      if (got == 0) {
        failed_ = true;
        status_ = kReadBeyondEnd;
        zeros_ = 1;
        return 0;
      }
    }
    return buffer_[index_++];
  }

  ByteReader* reader_ = nullptr;
  std::uint8_t buffer_[kInputBufferSize];
  std::uint32_t index_ = 0;
  std::uint32_t count_ = 0;
  bool failed_ = false;
  StatusCode status_ = kOk;
  StatusCode stop_ = kOk;
  std::uint32_t zeros_ = 0;
  int current_ = 0;
  int bits_left_ = 0;
  std::uint8_t ring_[4096];
};

}  // namespace kelp::codec_testing
