// A plain, unoptimised LZHUF encoder written step by step as the format
// prescribes: greedy matching through one binary tree per first byte, the
// adaptive Huffman code and the position code, bits packed through a 16-bit
// buffer. The production encoder is tuned for speed; its output must equal
// this one's byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/huffman_model.h"

namespace kelp::codec_testing {

// Packs a byte vector by sliding a ring of recent text and lookahead over it, with ring positions
// sorted into search trees. InsertNode adds a position and leaves its best match in match_length_
// and match_position_; Encode then sends that match, or a literal, and slides by the bytes
// covered. A position leaves its tree before its byte is overwritten, since the trees are ordered
// by that text. Encode resets what it depends on, so one object can pack several sources in turn.
class ReferenceEncoder {
 public:
  std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& source) {
    using namespace lzhuf;
    out_.clear();
    putbuf_ = 0;
    putlen_ = 0;
    source_ = &source;
    next_ = 0;
    if (source.empty()) return out_;
    StartModel(model_);
    // Slots N + 1 to N + 256 of rson_ are the tree roots, one per first byte; kNil in dad_ marks a
    // position in no tree.
    for (int i = N + 1; i <= N + 256; ++i) rson_[i] = kNil;
    for (int i = 0; i <= N; ++i) dad_[i] = kNil;
    for (auto& b : text_) b = ' ';  // the whole ring and its mirror
    int s = 0;
    int r = N - F;
    int len = 0;
    int c;
    while (len < F && (c = Next()) >= 0) text_[r + len++] = static_cast<std::uint8_t>(c);
    // The blanks before the text can be matched too; r goes in last because its match must be the
    // one left behind.
    for (int i = 1; i <= F; ++i) InsertNode(r - i);
    InsertNode(r);
    do {
      // Behind the last source byte lies old ring text, so a match may run past the end.
      if (match_length_ > len) match_length_ = len;
      if (match_length_ > kThreshold) {
        // Length 3 becomes symbol 256, the first above the literals.
        EncodeChar(match_length_ + 253);
        EncodePosition(match_position_);
      } else {
        match_length_ = 1;
        EncodeChar(text_[r]);
      }
      // Saved because InsertNode overwrites match_length_ during the slide.
      int last = match_length_;
      int i = 0;
      while (i < last && (c = Next()) >= 0) {
        DeleteNode(s);
        text_[s] = static_cast<std::uint8_t>(c);
        // Repeats the first F - 1 bytes behind the ring, so comparisons need no wrapping.
        if (s < F - 1) text_[s + N] = static_cast<std::uint8_t>(c);
        s = (s + 1) % N;
        r = (r + 1) % N;
        InsertNode(r);
        ++i;
      }
      // Once the source runs out, each step shortens the lookahead instead of refilling it.
      while (i < last) {
        DeleteNode(s);
        s = (s + 1) % N;
        r = (r + 1) % N;
        if (--len > 0) InsertNode(r);
        ++i;
      }
    } while (len > 0);
    if (putlen_ > 0) out_.push_back(static_cast<std::uint8_t>(putbuf_ >> 8));
    return out_;
  }

 private:
  static constexpr int N = lzhuf::kRingSize;
  static constexpr int F = lzhuf::kMaxMatch;
  static constexpr int kNil = N;

  int Next() { return next_ < source_->size() ? (*source_)[next_++] : -1; }

  void InsertNode(int r) {
    lson_[r] = rson_[r] = kNil;
    match_length_ = 0;
    int p = N + 1 + text_[r];
    if (rson_[p] == kNil) {
      rson_[p] = r;
      dad_[r] = p;
      return;
    }
    p = rson_[p];
    for (;;) {
      int i = 0;
      while (i < F && text_[r + i] == text_[p + i]) ++i;
      int position = ((r - p + N) % N) - 1;
      if (i == F) {
        match_position_ = position;
        match_length_ = F;
        // On a full match r takes p's place in the tree, keeping the nearer copy; DeleteNode later
        // skips p.
        dad_[r] = dad_[p];
        lson_[r] = lson_[p];
        rson_[r] = rson_[p];
        dad_[lson_[p]] = r;
        dad_[rson_[p]] = r;
        if (rson_[dad_[p]] == p)
          rson_[dad_[p]] = r;
        else
          lson_[dad_[p]] = r;
        dad_[p] = kNil;
        return;
      }
      if (i > match_length_) {
        match_length_ = i;
        match_position_ = position;
      } else if (i == match_length_ && position < match_position_) {
        match_position_ = position;
      }
      int* link = text_[p + i] > text_[r + i] ? &lson_[p] : &rson_[p];
      if (*link == kNil) {
        *link = r;
        dad_[r] = p;
        return;
      }
      p = *link;
    }
  }

  void DeleteNode(int p) {
    if (dad_[p] == kNil) return;
    int q;
    if (rson_[p] == kNil) {
      q = lson_[p];
    } else if (lson_[p] == kNil) {
      q = rson_[p];
    } else {
      // With two children, the largest node of the left subtree replaces p, which keeps the order.
      q = lson_[p];
      if (rson_[q] != kNil) {
        while (rson_[q] != kNil) q = rson_[q];
        rson_[dad_[q]] = lson_[q];
        dad_[lson_[q]] = dad_[q];
        lson_[q] = lson_[p];
        dad_[lson_[p]] = q;
      }
      rson_[q] = rson_[p];
      dad_[rson_[p]] = q;
    }
    dad_[q] = dad_[p];
    if (rson_[dad_[p]] == p)
      rson_[dad_[p]] = q;
    else
      lson_[dad_[p]] = q;
    dad_[p] = kNil;
  }

  // Sends l bits (at most 16) held left-aligned in c.
  void PutCode(int l, unsigned c) {
    putbuf_ = (putbuf_ | (c >> putlen_)) & 0xFFFF;
    putlen_ += l;
    if (putlen_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(putbuf_ >> 8));
      putlen_ -= 8;
      if (putlen_ >= 8) {
        out_.push_back(static_cast<std::uint8_t>(putbuf_ & 0xFF));
        putlen_ -= 8;
        // With 5 bits waiting and l = 16, two bytes go out and the last 5 bits of c stay,
        // left-aligned.
        putbuf_ = (c << (l - putlen_)) & 0xFFFF;
      } else {
        putbuf_ = (putbuf_ << 8) & 0xFFFF;
      }
    }
  }

  void EncodeChar(int c) {
    using namespace lzhuf;
    // The path from the leaf to the root, sent from the root down, one bit at a time.
    std::vector<int> bits;
    for (int k = model_.prnt[kNodes + c]; k != kRoot; k = model_.prnt[k]) bits.push_back(k & 1);
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) PutCode(1, *it ? 0x8000u : 0u);
    // Updated only after sending, as the decoder can update only once it knows the symbol.
    UpdateModel(model_, c);
  }

  void EncodePosition(int p) {
    int u = p / 64;
    // Position 1000 gives u = 15, sent by table, then 40 as six plain bits.
    PutCode(kPositionCodeLength[u], static_cast<unsigned>(kPositionCode[u]) << 8);
    PutCode(6, ((p % 64) << 10) & 0xFFFF);
  }

  const std::vector<std::uint8_t>* source_ = nullptr;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> out_;
  unsigned putbuf_ = 0;
  int putlen_ = 0;
  int match_length_ = 0;
  int match_position_ = 0;
  std::uint8_t text_[N + F - 1];
  int lson_[N + 1];
  // Slot N absorbs parent writes for absent children.
  int dad_[N + 1];
  int rson_[N + 257];
  HuffmanModel model_;
};

}  // namespace kelp::codec_testing
