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
struct HuffmanModel {
  std::array<std::uint16_t, lzhuf::kNodes + 1> freq;
  std::array<std::uint16_t, lzhuf::kNodes> son;
  std::array<std::uint16_t, lzhuf::kNodes + lzhuf::kSymbols> prnt;
};

// Puts the model into its initial state (every symbol counted once).
void StartModel(HuffmanModel& model);
// Counts one occurrence of symbol s, rebuilding the tree first when the root is full.
void UpdateModel(HuffmanModel& model, int s);
// Halves every leaf frequency and rebuilds the tree from the leaves.
void ReconstructModel(HuffmanModel& model);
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

}  // namespace kelp
