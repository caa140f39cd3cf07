#include "archive/encoder.h"

#include <cstring>

#include "archive/crc16.h"
#include "archive/huffman_model.h"
#include "services/memory.h"

namespace kelp {

using namespace lzhuf;

bool EncoderBuffers::Allocate() {
  Release();
  void* blocks[4] = {};
  const std::size_t sizes[4] = {kEncoderOutputSize, kEncoderTextSize, sizeof(MatchTree),
                                kEncoderInputSize};
  for (int i = 0; i < 4; ++i) {
    if (!AllocBlock(&blocks[i], sizes[i])) {
      for (int j = 0; j < i; ++j) FreeBlock(&blocks[j], sizes[j]);
      return false;
    }
  }
  output = static_cast<std::uint8_t*>(blocks[0]);
  text = static_cast<std::uint8_t*>(blocks[1]);
  tree = static_cast<MatchTree*>(blocks[2]);
  input = static_cast<std::uint8_t*>(blocks[3]);
  return true;
}

void EncoderBuffers::Release() {
  void* block = output;
  FreeBlock(&block, kEncoderOutputSize);
  block = text;
  FreeBlock(&block, kEncoderTextSize);
  block = tree;
  FreeBlock(&block, sizeof(MatchTree));
  block = input;
  FreeBlock(&block, kEncoderInputSize);
  output = text = input = nullptr;
  tree = nullptr;
}

namespace {

constexpr unsigned kNil = kRingSize;

class Encoder {
 public:
  Encoder(ByteReader& source, ByteWriter& output, EncoderBuffers& b)
      : source_(source),
        output_(output),
        text_(b.text),
        in_(b.input),
        out_(b.output),
        lson_(b.tree->lson),
        dad_(b.tree->dad),
        rson_(b.tree->rson) {}

  EncodeResult Run();

 private:
  void InitTree();
  void InsertNode(unsigned r);
  void DeleteNode(unsigned p);
  void EncodeChar(unsigned c);
  void EncodePosition(unsigned p);
  void PutBits(int length, std::uint32_t value);  // value right-aligned, length <= 32
  void PutByte(std::uint8_t b) {
    out_[out_fill_++] = b;
    ++codesize_;
    if (out_fill_ == kEncoderOutputBlock) WriteOutput();
  }
  void WriteOutput();
  void EncodeEnd();
  bool ReadSourceByte(std::uint8_t* c) {
    if (in_index_ == in_count_ && !LoadSource()) return false;
    *c = in_[in_index_++];
    return true;
  }
  bool LoadSource();

  ByteReader& source_;
  ByteWriter& output_;
  std::uint8_t* text_;
  std::uint8_t* in_;
  std::uint8_t* out_;
  std::uint16_t* lson_;
  std::uint16_t* dad_;
  std::uint16_t* rson_;
  unsigned match_length_ = 0;
  unsigned match_position_ = 0;
  std::uint32_t in_index_ = 0;
  std::uint32_t in_count_ = 0;
  bool source_ended_ = false;
  std::uint32_t out_fill_ = 0;
  std::uint64_t acc_ = 0;  // pending bits, right-aligned
  int acc_bits_ = 0;
  std::uint32_t codesize_ = 0;
  std::uint16_t crc_ = 0;
  StatusCode status_ = kOk;
  HuffmanModel model_;
};

void Encoder::InitTree() {
  for (unsigned i = kRingSize + 1; i <= kRingSize + 256; ++i) rson_[i] = kNil;
  for (unsigned i = 0; i <= kRingSize; ++i) dad_[i] = kNil;
}

// Number of equal leading bytes of a and b, at most kMaxMatch.
inline unsigned CommonPrefix(const std::uint8_t* a, const std::uint8_t* b) {
  unsigned i = 0;
  for (; i + 8 <= static_cast<unsigned>(kMaxMatch); i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<unsigned>(__builtin_ctzll(x ^ y) >> 3);
  }
  while (i < static_cast<unsigned>(kMaxMatch) && a[i] == b[i]) ++i;
  return i;
}

void Encoder::InsertNode(unsigned r) {
  lson_[r] = rson_[r] = kNil;
  match_length_ = 0;
  const std::uint8_t* key = text_ + r;
  unsigned p = kRingSize + 1 + key[0];
  if (rson_[p] == kNil) {
    rson_[p] = static_cast<std::uint16_t>(r);
    dad_[r] = static_cast<std::uint16_t>(p);
    return;
  }
  p = rson_[p];
  for (;;) {
    unsigned i = CommonPrefix(key, text_ + p);
    unsigned position = ((r - p) & (kRingSize - 1)) - 1;
    if (i == static_cast<unsigned>(kMaxMatch)) {
      // An exact match: the newer position takes the older one's place.
      match_position_ = position;
      match_length_ = kMaxMatch;
      dad_[r] = dad_[p];
      lson_[r] = lson_[p];
      rson_[r] = rson_[p];
      dad_[lson_[p]] = static_cast<std::uint16_t>(r);
      dad_[rson_[p]] = static_cast<std::uint16_t>(r);
      if (rson_[dad_[p]] == p) {
        rson_[dad_[p]] = static_cast<std::uint16_t>(r);
      } else {
        lson_[dad_[p]] = static_cast<std::uint16_t>(r);
      }
      dad_[p] = kNil;
      return;
    }
    if (i > match_length_) {
      match_length_ = i;
      match_position_ = position;
    } else if (i == match_length_ && position < match_position_) {
      match_position_ = position;
    }
    std::uint16_t* link = text_[p + i] > key[i] ? &lson_[p] : &rson_[p];
    if (*link == kNil) {
      *link = static_cast<std::uint16_t>(r);
      dad_[r] = static_cast<std::uint16_t>(p);
      return;
    }
    p = *link;
  }
}

void Encoder::DeleteNode(unsigned p) {
  if (dad_[p] == kNil) return;
  unsigned q;
  if (rson_[p] == kNil) {
    q = lson_[p];
  } else if (lson_[p] == kNil) {
    q = rson_[p];
  } else {
    q = lson_[p];
    if (rson_[q] != kNil) {
      do q = rson_[q];
      while (rson_[q] != kNil);
      rson_[dad_[q]] = lson_[q];
      dad_[lson_[q]] = dad_[q];
      lson_[q] = lson_[p];
      dad_[lson_[p]] = static_cast<std::uint16_t>(q);
    }
    rson_[q] = rson_[p];
    dad_[rson_[p]] = static_cast<std::uint16_t>(q);
  }
  dad_[q] = dad_[p];
  if (rson_[dad_[p]] == p) {
    rson_[dad_[p]] = static_cast<std::uint16_t>(q);
  } else {
    lson_[dad_[p]] = static_cast<std::uint16_t>(q);
  }
  dad_[p] = kNil;
}

void Encoder::PutBits(int length, std::uint32_t value) {
  acc_ = (acc_ << length) | value;
  acc_bits_ += length;
  while (acc_bits_ >= 8) {
    acc_bits_ -= 8;
    PutByte(static_cast<std::uint8_t>(acc_ >> acc_bits_));
  }
}

void Encoder::EncodeChar(unsigned c) {
  // Collect the path from the leaf up; the bit next to the root goes out first.
  const std::uint16_t* prnt = model_.prnt.data();
  unsigned k = prnt[kNodes + c];
  std::uint32_t code = 0;
  int length = 0;
  do {
    code |= (k & 1u) << length;
    ++length;
    k = prnt[k];
  } while (k != kRoot && length < 32);
  if (k != kRoot) {
    // A code deeper than 32 bits: send the part nearer the root first, every bit of it.
    std::uint8_t upper[kNodes];
    int n = 0;
    for (; k != kRoot; k = prnt[k]) upper[n++] = static_cast<std::uint8_t>(k & 1u);
    while (n > 0) PutBits(1, upper[--n]);
  }
  PutBits(length, code);
  UpdateModel(model_, static_cast<int>(c));
}

void Encoder::EncodePosition(unsigned p) {
  unsigned u = p >> 6;
  int length = kPositionCodeLength[u];
  PutBits(length + 6,
          ((static_cast<std::uint32_t>(kPositionCode[u]) >> (8 - length)) << 6) | (p & 63));
}

void Encoder::WriteOutput() {
  if (out_fill_ > 0 && status_ == kOk) {
    StatusCode rc = output_.Write(out_, out_fill_);
    if (rc != kOk) status_ = rc;
  }
  out_fill_ = 0;
}

void Encoder::EncodeEnd() {
  if (acc_bits_ > 0) PutByte(static_cast<std::uint8_t>(acc_ << (8 - acc_bits_)));
  acc_bits_ = 0;
  WriteOutput();
}

bool Encoder::LoadSource() {
  if (source_ended_ || status_ != kOk) return false;
  std::uint32_t got = 0;
  StatusCode rc = source_.Read(in_, kEncoderInputSize, &got);
  in_index_ = 0;
  in_count_ = got;
  if (rc != kOk) {
    status_ = rc;
    source_ended_ = true;
    in_count_ = 0;
    return false;
  }
  if (got < kEncoderInputSize || source_.AtEnd()) source_ended_ = true;
  crc_ = Crc16Update(crc_, in_, got);
  return got > 0;
}

EncodeResult Encoder::Run() {
  StartModel(model_);
  InitTree();
  unsigned s = 0;
  unsigned r = kRingStart;
  // The whole ring, mirror included, starts as spaces so that equal files give equal bytes.
  std::memset(text_, ' ', kEncoderTextSize);
  int len = 0;
  std::uint8_t c;
  while (len < kMaxMatch && ReadSourceByte(&c)) text_[r + len++] = c;
  if (len > 0) {
    for (int i = 1; i <= kMaxMatch; ++i) InsertNode(r - i);
    InsertNode(r);
    do {
      if (match_length_ > static_cast<unsigned>(len)) match_length_ = len;
      if (match_length_ > static_cast<unsigned>(kThreshold)) {
        EncodeChar(match_length_ + 253);
        EncodePosition(match_position_);
      } else {
        match_length_ = 1;
        EncodeChar(text_[r]);
      }
      unsigned last = match_length_;
      unsigned i = 0;
      while (i < last && ReadSourceByte(&c)) {
        DeleteNode(s);
        text_[s] = c;
        if (s < static_cast<unsigned>(kMaxMatch - 1)) text_[s + kRingSize] = c;
        s = (s + 1) & (kRingSize - 1);
        r = (r + 1) & (kRingSize - 1);
        InsertNode(r);
        ++i;
      }
      while (i < last) {
        DeleteNode(s);
        s = (s + 1) & (kRingSize - 1);
        r = (r + 1) & (kRingSize - 1);
        if (--len > 0) InsertNode(r);
        ++i;
      }
    } while (len > 0 && status_ == kOk);
    if (status_ == kOk) EncodeEnd();
  }
  return EncodeResult{status_, codesize_, crc_};
}

}  // namespace

EncodeResult EncodeData(ByteReader& source, ByteWriter& output, EncoderBuffers& buffers) {
  if (!buffers.Allocated()) return EncodeResult{kNotEnoughMemory, 0, 0};
  Encoder encoder(source, output, buffers);
  return encoder.Run();
}

EncodeResult EncodeData(dos::File& source, dos::File& output, EncoderBuffers& buffers) {
  FileByteReader reader(source);
  FileByteWriter writer(output);
  return EncodeData(reader, writer, buffers);
}

EncodeResult EncodeBuffer(std::span<const std::uint8_t> data, std::vector<std::uint8_t>* packed) {
  packed->clear();
  EncoderBuffers buffers;
  if (!buffers.Allocate()) return EncodeResult{kNotEnoughMemory, 0, 0};
  MemoryByteReader reader(data);
  VectorByteWriter writer(*packed);
  return EncodeData(reader, writer, buffers);
}

}  // namespace kelp
