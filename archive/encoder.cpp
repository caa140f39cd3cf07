#include "archive/encoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/crc16.h"
#include "common/work_meter.h"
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

using U128 = unsigned __int128;

constexpr unsigned kNil = kRingSize;
constexpr std::uint16_t kNoLink = 0xFFFF;

class Encoder {
 public:
  Encoder(ByteReader& source, ByteWriter& output, EncoderBuffers& b)
      : source_(source),
        output_(output),
        text_(b.text),
        in_(b.input),
        out_(b.output),
        son_(b.tree->son),
        link_(b.tree->link) {}

  EncodeResult Run();

 private:
  void InitTree();
  // The state of one search of the tree for the string at r.
  struct Walk {
    U128 k;  // the first 16 bytes at r, as from Prefix16
    unsigned r;
    unsigned p;      // the node being visited
    unsigned right;  // the direction at p from its first 16 bytes
    unsigned best;   // the best match so far: length * 4096 + ((p - r) mod 4096)
  };
  // Scored: whether the search sets match_length_ and match_position_.
  // StartWalk is false when r went straight in under an empty root; StepWalk
  // visits w.p and is false once r is in the tree.
  bool StartWalk(Walk& w, unsigned r, bool scored);
  bool StepWalk(Walk& w, bool scored);
  void InsertNode(unsigned r);
  void InsertTwo(unsigned a, unsigned b);
  void DeleteNode(unsigned p);
  [[gnu::noinline, gnu::cold]] void ReplaceNode(unsigned p, unsigned r);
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
  std::uint16_t* son_;
  std::uint16_t* link_;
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
  for (unsigned i = 0; i < 2 + 256; ++i) son_[2 * kNil + i] = kNil;
  for (unsigned i = 0; i <= kRingSize; ++i) link_[i] = kNoLink;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Reads the first 16 bytes at t as one big-endian number, so that comparing
// two of them compares the strings.
inline U128 Prefix16(const std::uint8_t* t) {
  return (static_cast<U128>(__builtin_bswap64(Load64(t))) << 64) | __builtin_bswap64(Load64(t + 8));
}

// Bit j of the result is set when byte j of the 16 at a differs from byte j
// of the 16 at b.
#if defined(__SSE2__)
inline unsigned Differences16(const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
}
#else
inline unsigned Differences16(const std::uint8_t* a, const std::uint8_t* b) {
  unsigned bits = 0;
  for (unsigned j = 0; j < 16; ++j) bits |= static_cast<unsigned>(a[j] != b[j]) << j;
  return bits;
}
#endif

// Number of equal leading bytes of a and b, at most kMaxMatch, when their
// first 16 are known to be equal: bytes 16..59 are compared as 16..31,
// 32..47 and 44..59 (the last block overlaps so as not to read past byte
// 59), without a branch. Kept out of line: the search needs it rarely, and
// inlined it would take registers the search loop needs.
static_assert(kMaxMatch == 60);
[[gnu::noinline]] unsigned CommonPrefixPast16(const std::uint8_t* a, const std::uint8_t* b) {
  const std::uint64_t differences =
      Differences16(a + 16, b + 16) |
      (static_cast<std::uint64_t>(Differences16(a + 32, b + 32)) << 16) |
      (static_cast<std::uint64_t>(Differences16(a + 44, b + 44)) << 28);
  if (differences == 0) return kMaxMatch;
  return 16 + static_cast<unsigned>(__builtin_ctzll(differences));
}

// *to_p := when_set and *to_q := q_when_set if flag is not 0, with
// conditional moves: the flag is a search direction, as good as random, so
// a branch on it would mostly be mispredicted.
inline void SelectIf(unsigned flag, unsigned when_set, unsigned q_when_set, unsigned* to_p,
                     unsigned* to_q) {
#if defined(__x86_64__)
  asm("test %[flag], %[flag]\n\tcmovne %[a], %[p]\n\tcmovne %[b], %[q]"
      : [p] "+r"(*to_p), [q] "+r"(*to_q)
      : [flag] "r"(flag), [a] "r"(when_set), [b] "r"(q_when_set)
      : "cc");
#else
  const unsigned mask = 0u - (flag != 0);
  *to_p ^= (*to_p ^ when_set) & mask;
  *to_q ^= (*to_q ^ q_when_set) & mask;
#endif
}

// The search visits nodes from the root of the key's first byte. The first
// 16 bytes of both strings, read as big-endian numbers, give the direction
// at a node with one compare; only when those 16 bytes are all equal are the
// rest compared bytewise. The direction at both children of a node is worked
// out before the direction at the node itself is known, so that each step of
// the walk waits only for the child links and not for string loads. The best
// match so far is kept as one number, length * 4096 + ((p - r) mod 4096),
// whose maximum is the longest match and, of equal lengths, the smallest
// distance.
inline bool Encoder::StartWalk(Walk& w, unsigned r, bool scored) {
  const std::uint8_t* const key = text_ + r;
  son_[2 * r] = son_[2 * r + 1] = kNil;
  const unsigned slot = 2 * (kRingSize + 1) + key[0];
  const unsigned p = son_[slot];
  if (p == kNil) {
    if (scored) match_length_ = 0;
    son_[slot] = static_cast<std::uint16_t>(r);
    link_[r] = static_cast<std::uint16_t>(slot);
    return false;
  }
  w.r = r;
  w.p = p;
  w.k = Prefix16(key);
  w.right = Prefix16(text_ + p) < w.k;
  w.best = 0;
  return true;
}

inline bool Encoder::StepWalk(Walk& w, bool scored) {
  std::uint16_t* const son = son_;
  const std::uint8_t* const text = text_;
  const unsigned p = w.p;
  const unsigned r = w.r;
  const std::uint8_t* const key = text + r;
  std::uint32_t pair;
  std::memcpy(&pair, son + 2 * p, 4);
  const unsigned left_child = pair & 0xFFFF;
  const unsigned right_child = pair >> 16;
  const unsigned left_right = Prefix16(text + left_child) < w.k;
  const unsigned right_right = Prefix16(text + right_child) < w.k;
  const std::uint8_t* t = text + p;
  const unsigned differences = Differences16(t, key);
  unsigned right = w.right;
  unsigned i;
  if (differences != 0) [[likely]] {
    i = static_cast<unsigned>(__builtin_ctz(differences));
  } else {
    i = CommonPrefixPast16(key, t);
    if (i == static_cast<unsigned>(kMaxMatch)) {
      if (scored) {
        match_position_ = ((r - p) & (kRingSize - 1)) - 1;
        match_length_ = kMaxMatch;
      }
      ReplaceNode(p, r);
      return false;
    }
    right = t[i] <= key[i];
  }
  const unsigned score = (i << 12) | ((p - r) & (kRingSize - 1));
  w.best = score > w.best ? score : w.best;
  const unsigned slot = 2 * p + right;
  unsigned next = left_child;
  unsigned next_right = left_right;
  SelectIf(right, right_child, right_right, &next, &next_right);
  w.p = next;
  w.right = next_right;
  if (next == kNil) {
    son[slot] = static_cast<std::uint16_t>(r);
    link_[r] = static_cast<std::uint16_t>(slot);
    if (scored) {
      match_length_ = w.best >> 12;
      match_position_ = (kRingSize - 1) - (w.best & (kRingSize - 1));
    }
    return false;
  }
  return true;
}

void Encoder::InsertNode(unsigned r) {
  Walk w{};
  if (!StartWalk(w, r, true)) return;
  while (StepWalk(w, true)) {
  }
}

// Inserts a and then b, whose trees differ, with the two searches run side
// by side so that the processor overlaps their waits. Only b's match is
// kept: a's would be replaced by b's before anything is coded.
void Encoder::InsertTwo(unsigned a, unsigned b) {
  Walk wa{};
  Walk wb{};
  bool more_a = StartWalk(wa, a, false);
  bool more_b = StartWalk(wb, b, true);
  while (more_a && more_b) {
    more_a = StepWalk(wa, false);
    more_b = StepWalk(wb, true);
  }
  while (more_a) more_a = StepWalk(wa, false);
  while (more_b) more_b = StepWalk(wb, true);
}

// An exact match of r at p: the newer position takes the older one's place.
void Encoder::ReplaceNode(unsigned p, unsigned r) {
  std::uint16_t* const son = son_;
  std::uint16_t* const link = link_;
  const unsigned left_child = son[2 * p];
  const unsigned right_child = son[2 * p + 1];
  son[2 * r] = static_cast<std::uint16_t>(left_child);
  son[2 * r + 1] = static_cast<std::uint16_t>(right_child);
  link[left_child] = static_cast<std::uint16_t>(2 * r);
  link[right_child] = static_cast<std::uint16_t>(2 * r + 1);
  link[r] = link[p];
  son[link[p]] = static_cast<std::uint16_t>(r);
  link[p] = kNoLink;
}

// Takes p out of its tree; a node with two children is replaced by the
// rightmost node of its left subtree.
void Encoder::DeleteNode(unsigned p) {
  std::uint16_t* const son = son_;
  std::uint16_t* const link = link_;
  const unsigned from = link[p];
  if (from == kNoLink) return;
  const unsigned left = son[2 * p];
  const unsigned right = son[2 * p + 1];
  unsigned q;
  if (right == kNil) {
    q = left;
  } else if (left == kNil) {
    q = right;
  } else {
    q = left;
    if (son[2 * q + 1] != kNil) {
      do q = son[2 * q + 1];
      while (son[2 * q + 1] != kNil);
      const unsigned q_left = son[2 * q];
      const unsigned q_from = link[q];
      son[q_from] = static_cast<std::uint16_t>(q_left);
      link[q_left] = static_cast<std::uint16_t>(q_from);
      son[2 * q] = static_cast<std::uint16_t>(left);
      link[left] = static_cast<std::uint16_t>(2 * q);
    }
    son[2 * q + 1] = static_cast<std::uint16_t>(right);
    link[right] = static_cast<std::uint16_t>(2 * q + 1);
  }
  link[q] = static_cast<std::uint16_t>(from);
  son[from] = static_cast<std::uint16_t>(q);
  link[p] = kNoLink;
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
        // The next position can be inserted together with this one when its
        // tree differs from this one's and the node deleted before it is not
        // in this one's tree: then neither insertion, nor that deletion, nor
        // the byte written over the deleted node's first byte changes what
        // the other search sees.
        const unsigned next = (r + 1) & (kRingSize - 1);
        std::uint8_t c2;
        if (i + 1 < last && text_[next] != text_[r] &&
            (link_[s] == kNoLink || text_[s] != text_[r]) && ReadSourceByte(&c2)) {
          DeleteNode(s);
          text_[s] = c2;
          if (s < static_cast<unsigned>(kMaxMatch - 1)) text_[s + kRingSize] = c2;
          s = (s + 1) & (kRingSize - 1);
          InsertTwo(r, next);
          r = next;
          i += 2;
          continue;
        }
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
  MeterScope meter(Meter().encode_ns);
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
