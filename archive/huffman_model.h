// The adaptive Huffman model of the LZHUF codec, shared by encoder and
// decoder: constants, symbol alphabet, the frequency-ordered tree with its
// update and reconstruction, and the fixed prefix code of match positions.
#pragma once

#include <array>
#include <cstdint>

namespace kelp {

namespace lzhuf {
inline constexpr int kRingSize = 4096;                    // N: ring size; positions are 12-bit
inline constexpr int kMaxMatch = 60;                      // F: longest match
inline constexpr int kThreshold = 2;                      // matches this short go out as literals
inline constexpr int kSymbols = 314;                      // N_CHAR: 256 literals + 58 match lengths
inline constexpr int kNodes = 627;                        // T: 2 * kSymbols - 1
inline constexpr int kRoot = 626;                         // R: kNodes - 1
inline constexpr int kMaxFreq = 0x8000;                   // root frequency that triggers a rebuild
inline constexpr int kRingStart = kRingSize - kMaxMatch;  // 4036, first coded position
}  // namespace lzhuf

// freq is ordered ascending over the nodes, freq[T] is a 0xFFFF sentinel;
// son[k] is the first child of an internal node or T + symbol for a leaf;
// prnt[k] is the parent of node k, prnt[T + s] the leaf of symbol s.
// prnt ends in a spare slot that takes writes meant for nothing.
// last[f mod kLastSlots] is a guess at the highest node of frequency f, which
// spares the update most of its searches; a wrong guess is caught.
struct HuffmanModel {
  static constexpr int kSpareParent = lzhuf::kNodes + lzhuf::kSymbols;
  static constexpr unsigned kLastSlots = 1024;
  std::array<std::uint16_t, lzhuf::kNodes + 1> freq;
  std::array<std::uint16_t, lzhuf::kNodes> son;
  std::array<std::uint16_t, lzhuf::kNodes + lzhuf::kSymbols + 1> prnt;
  std::array<std::uint16_t, kLastSlots> last;
};

// Puts the model into its initial state (every symbol counted once).
void StartModel(HuffmanModel& model);
// Halves every leaf frequency and rebuilds the tree from the leaves.
void ReconstructModel(HuffmanModel& model);
// Counts one occurrence of symbol s, rebuilding the tree first when the root
// is full. on_swap(c, l) is told of every exchange of the subtrees at nodes c
// and l, so that a caller can keep tables derived from the tree up to date.
template <class SwapHook>
inline void UpdateModel(HuffmanModel& model, int s, SwapHook&& on_swap);
inline void UpdateModel(HuffmanModel& model, int s) {
  UpdateModel(model, s, [](unsigned, unsigned) {});
}
// Length in bits of the current code of symbol s.
int SymbolCodeLength(const HuffmanModel& model, int s);

// Position code: the upper six bits u of a match position by a canonical
// prefix code. Encoder side: length and code (left-aligned in 8 bits) of u.
extern const std::array<std::uint8_t, 64> kPositionCodeLength;
extern const std::array<std::uint8_t, 64> kPositionCode;
// Decoder side, indexed by the next 8 bits: the u whose code prefixes them,
// and the number of bits still to read to complete the lower six bits.
extern const std::array<std::uint8_t, 256> kPositionDecode;
extern const std::array<std::uint8_t, 256> kPositionExtraBits;

// a when pick holds, else b, without a branch (the test is a coin toss, and
// compilers tend to turn the plain conditional into a jump).
inline unsigned Choose(bool pick, unsigned a, unsigned b) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("test %[pick], %[pick]\n\tcmovnz %[a], %[b]" : [b] "+r"(b) : [a] "r"(a), [pick] "r"(pick) : "cc");
  return b;
#else
  const unsigned mask = 0u - static_cast<unsigned>(pick);
  return (a & mask) | (b & ~mask);
#endif
}
// Where the parent of the second child of node content k goes: k + 1 for an
// internal node, the spare slot for a leaf (which has no second child).
inline unsigned SecondChildOrSpare(unsigned k) {
  return Choose(k < static_cast<unsigned>(lzhuf::kNodes), k + 1, HuffmanModel::kSpareParent);
}

// The highest node of frequency k at or above node c, whose frequency is k:
// freq is sorted, so it is found by galloping up and halving back (freq[T] =
// 0xFFFF ends the climb).
unsigned FindLastOfFrequency(const HuffmanModel& model, unsigned c, unsigned k);

template <class SwapHook>
inline void UpdateModel(HuffmanModel& model, int s, SwapHook&& on_swap) {
  using namespace lzhuf;
  if (model.freq[kRoot] == kMaxFreq) [[unlikely]] ReconstructModel(model);
  // Through the arrays themselves, not pointers: the compiler then knows
  // that a store to one table leaves the others as they were.
  auto& freq = model.freq;
  auto& son = model.son;
  auto& prnt = model.prnt;
  auto& last = model.last;
  unsigned c = prnt[kNodes + s];
  constexpr unsigned kSlotMask = HuffmanModel::kLastSlots - 1;
  do {
    const unsigned k = freq[c];
    if (freq[c + 1] == k) {
      // Incrementing c would break the order: exchange its subtree with that
      // of the highest node of equal frequency first.
      unsigned l = last[k & kSlotMask];
      if (l >= static_cast<unsigned>(kNodes) || freq[l] != k || freq[l + 1] == k) [[unlikely]] {
        l = FindLastOfFrequency(model, c + 1, k);
      }
      on_swap(c, l);
      const unsigned i = son[c];
      const unsigned j = son[l];
      prnt[i] = static_cast<std::uint16_t>(l);
      prnt[SecondChildOrSpare(i)] = static_cast<std::uint16_t>(l);
      prnt[j] = static_cast<std::uint16_t>(c);
      prnt[SecondChildOrSpare(j)] = static_cast<std::uint16_t>(c);
      son[l] = static_cast<std::uint16_t>(i);
      son[c] = static_cast<std::uint16_t>(j);
      c = l;
    }
    // c is the highest node of frequency k and moves up to k + 1: the one
    // below it is the highest of k if any node keeps k.
    last[k & kSlotMask] = static_cast<std::uint16_t>(c - 1);
    freq[c] = static_cast<std::uint16_t>(k + 1);
    c = prnt[c];
  } while (c != 0);
}

}  // namespace kelp
