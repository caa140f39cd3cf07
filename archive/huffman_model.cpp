/*
 * Supplies the tables and the slower tree operations behind UpdateModel. The position tables are
 * computed at compile time from the code lengths alone. StartModel copies a prepared tree;
 * ReconstructModel halves the counts and rebuilds the tree, and FindLastOfFrequency steps in when
 * a guess in last is wrong. Nodes must stay sorted by frequency throughout.
 */
#include "archive/huffman_model.h"

#include <algorithm>
#include <cstring>

namespace kelp {

using namespace lzhuf;

namespace {

struct PositionTables {
  std::array<std::uint8_t, 64> length{};
  std::array<std::uint8_t, 64> code{};
  std::array<std::uint8_t, 256> decode{};
  std::array<std::uint8_t, 256> extra{};
};

// Canonical code: each code is the previous one plus 1, shifted left when the length grows.
constexpr PositionTables MakePositionTables() {
  PositionTables t;
  constexpr int kLast[] = {0, 3, 11, 23, 47, 63};  // last u of code lengths 3 .. 8
  int u = 0;
  unsigned code = 0;
  for (int len = 3, group = 0; len <= 8; ++len, ++group) {
    for (; u <= kLast[group]; ++u) {
      t.length[u] = static_cast<std::uint8_t>(len);
      // For u = 1 the length is 4 and the code 2, stored as 0x20; its span of 16 fills decode
      // entries 0x20 to 0x2F.
      t.code[u] = static_cast<std::uint8_t>(code << (8 - len));
      unsigned span = 1u << (8 - len);
      for (unsigned i = 0; i < span; ++i) {
        t.decode[t.code[u] + i] = static_cast<std::uint8_t>(u);
        // An 8-bit lookup already holds 8 - len of the lower six bits, which leaves len - 2 to
        // read.
        t.extra[t.code[u] + i] = static_cast<std::uint8_t>(len - 2);
      }
      ++code;
    }
    code <<= 1;
  }
  return t;
}

constexpr PositionTables kTables = MakePositionTables();

// Guesses the highest node of each frequency from the tree: the highest node wins.
void IndexFrequencies(HuffmanModel& model) {
  model.last.fill(0);
  for (int i = 0; i < kNodes; ++i) {
    model.last[model.freq[i] % HuffmanModel::kLastSlots] = static_cast<std::uint16_t>(i);
  }
}

// The initial state, made once: every start of a model copies it.
HuffmanModel MakeInitialModel() {
  HuffmanModel m{};
  for (int s = 0; s < kSymbols; ++s) {
    m.freq[s] = 1;
    m.son[s] = static_cast<std::uint16_t>(s + kNodes);
    m.prnt[s + kNodes] = static_cast<std::uint16_t>(s);
  }
  for (int i = 0, j = kSymbols; j <= kRoot; ++j, i += 2) {
    m.freq[j] = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
    m.son[j] = static_cast<std::uint16_t>(i);
    m.prnt[i] = m.prnt[i + 1] = static_cast<std::uint16_t>(j);
  }
  // No count exceeds kMaxFreq, so the sentinel never equals a real frequency and stops searches
  // above the root.
  m.freq[kNodes] = 0xFFFF;
  // Parent 0 ends the climb in UpdateModel.
  m.prnt[kRoot] = 0;
  IndexFrequencies(m);
  return m;
}

const HuffmanModel kInitialModel = MakeInitialModel();

}  // namespace

const std::array<std::uint8_t, 64> kPositionCodeLength = kTables.length;
const std::array<std::uint8_t, 64> kPositionCode = kTables.code;
const std::array<std::uint8_t, 256> kPositionDecode = kTables.decode;
const std::array<std::uint8_t, 256> kPositionExtraBits = kTables.extra;

void StartModel(HuffmanModel& model) {
  model = kInitialModel;
}

void ReconstructModel(HuffmanModel& model) {
  auto& freq = model.freq;
  auto& son = model.son;
  auto& prnt = model.prnt;
  int j = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (son[i] >= kNodes) {
      // Rounding up keeps a count of 1 from becoming 0, and the leaves stay in ascending order.
      freq[j] = static_cast<std::uint16_t>((freq[i] + 1u) / 2);
      son[j] = son[i];
      ++j;
    }
  }
  for (int i = 0, n = kSymbols; n < kNodes; ++n, i += 2) {
    unsigned f = freq[i] + freq[i + 1];
    // The new node goes above all nodes of equal or lower frequency. Its sum exceeds either
    // child's count, so the search stops above both children.
    int k = n - 1;
    while (f < freq[k]) --k;
    ++k;
    std::memmove(&freq[k + 1], &freq[k], (n - k) * sizeof(freq[0]));
    std::memmove(&son[k + 1], &son[k], (n - k) * sizeof(son[0]));
    freq[k] = static_cast<std::uint16_t>(f);
    son[k] = static_cast<std::uint16_t>(i);
  }
  for (int i = 0; i < kNodes; ++i) {
    int k = son[i];
    prnt[k] = static_cast<std::uint16_t>(i);
    // An internal node's content names the first of two adjacent children; a leaf has just the one
    // entry.
    if (k < kNodes) prnt[k + 1] = static_cast<std::uint16_t>(i);
  }
  IndexFrequencies(model);
}

unsigned FindLastOfFrequency(const HuffmanModel& model, unsigned c, unsigned k) {
  const std::uint16_t* freq = model.freq.data();
  unsigned low = c;
  unsigned high = c;
  for (unsigned step = 1;; step <<= 1) {
    // With nodes 10 to 15 equal and c = 10, the probes 11, 13 and 17 leave low = 13 and high = 17;
    // halving then returns 15.
    high = low + step < kNodes ? low + step : kNodes;
    if (freq[high] != k) break;
    low = high;
  }
  while (high - low > 1) {
    unsigned mid = (low + high) / 2;
    if (freq[mid] == k) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

int SymbolCodeLength(const HuffmanModel& model, int s) {
  int length = 0;
  // Each step from the leaf towards the root is one bit of the code.
  for (unsigned k = model.prnt[kNodes + s]; k != kRoot; k = model.prnt[k]) ++length;
  return length;
}

}  // namespace kelp
