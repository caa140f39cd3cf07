/*
 * Checks the adaptive code tree of symbols and the fixed code of match positions. A model is
 * started once and then updated symbol by symbol; TreeFault walks it and reports the first broken
 * order, link or sum. The position tests compare the encoder tables with known values and the
 * decoder tables with the encoder tables.
 */
#include "archive/huffman_model.h"

#include <gtest/gtest.h>

#include <map>

namespace kelp {
namespace {

using namespace lzhuf;

// Checks the ordering and the links of the tree; returns an empty string when sound.
std::string TreeFault(const HuffmanModel& m) {
  for (int k = 0; k < kRoot; ++k) {
    if (m.freq[k] > m.freq[k + 1]) return "order broken at " + std::to_string(k);
  }
  if (m.freq[kNodes] != 0xFFFF) return "sentinel lost";
  for (int k = 0; k < kNodes; ++k) {
    int child = m.son[k];
    // A value from kNodes up marks a leaf for symbol child - kNodes; below that it is the first of
    // two neighbouring children.
    if (child >= kNodes) {
      if (m.prnt[child] != k) return "leaf link broken at " + std::to_string(k);
    } else {
      if (m.prnt[child] != k || m.prnt[child + 1] != k)
        return "parent broken at " + std::to_string(k);
      if (m.freq[k] != m.freq[child] + m.freq[child + 1])
        return "sum broken at " + std::to_string(k);
    }
  }
  return "";
}

TEST(HuffmanModel, InitialCodesAreNineBitsBelow116AndEightAbove) {
  HuffmanModel m;
  StartModel(m);
  EXPECT_EQ(m.freq[kRoot], kSymbols);
  for (int s = 0; s < kSymbols; ++s) {
    // 116 codes of 9 bits and 198 of 8 bits fill the code space exactly: 116 + 2 * 198 = 512.
    EXPECT_EQ(SymbolCodeLength(m, s), s < 116 ? 9 : 8) << "symbol " << s;
  }
  EXPECT_EQ(TreeFault(m), "");
}

TEST(HuffmanModel, ARepeatedSymbolMovesTowardsTheRoot) {
  struct Case {
    int updates;
    int length;
  };
  for (Case c : {Case{100, 2}, Case{200, 1}}) {
    for (int s : {0, 65, 313}) {
      HuffmanModel m;
      StartModel(m);
      for (int i = 0; i < c.updates; ++i) UpdateModel(m, s);
      EXPECT_EQ(SymbolCodeLength(m, s), c.length) << c.updates << " updates of " << s;
      EXPECT_EQ(TreeFault(m), "");
    }
  }
}

TEST(HuffmanModel, RootFrequencyGrowsByOneUntilTheFirstReconstruction) {
  HuffmanModel m;
  StartModel(m);
  // The root starts at 314 and gains one per update: 314 + 32454 = 32768, which is 0x8000.
  for (int i = 0; i < 32454; ++i) UpdateModel(m, (i * 37) % kSymbols);
  EXPECT_EQ(m.freq[kRoot], 0x8000);
  UpdateModel(m, 7);  // the 32,455th symbol rebuilds the tree first
  EXPECT_LT(m.freq[kRoot], 0x8000);
  EXPECT_GT(m.freq[kRoot], 0x4000);
  EXPECT_EQ(TreeFault(m), "");
}

TEST(HuffmanModel, StaysOrderedAndLinkedAcrossReconstructions) {
  HuffmanModel m;
  StartModel(m);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // A skewed mix: a few symbols very often, the rest rarely.
    int s = (seed >> 16) % 4 == 0 ? (seed >> 8) % kSymbols : (seed >> 20) % 5;
    UpdateModel(m, s);
    if (i % 9973 == 0) {
      ASSERT_EQ(TreeFault(m), "") << "after " << i;
    }
  }
  EXPECT_EQ(TreeFault(m), "");
}

TEST(HuffmanModel, ReconstructionHalvesLeavesRoundingUp) {
  HuffmanModel m;
  StartModel(m);
  for (int i = 0; i < 9; ++i) UpdateModel(m, 200);
  ReconstructModel(m);
  EXPECT_EQ(TreeFault(m), "");
  EXPECT_EQ(m.freq[m.prnt[kNodes + 200]], 5);  // (10 + 1) / 2
  EXPECT_EQ(m.freq[m.prnt[kNodes + 3]], 1);    // (1 + 1) / 2
  EXPECT_EQ(m.freq[kRoot], 313 + 5);
}

TEST(PositionCode, EncoderTablesFollowTheCanonicalCode) {
  EXPECT_EQ(kPositionCode[0], 0x00);
  EXPECT_EQ(kPositionCode[1], 0x20);
  EXPECT_EQ(kPositionCode[2], 0x30);
  EXPECT_EQ(kPositionCode[3], 0x40);
  EXPECT_EQ(kPositionCode[4], 0x50);
  EXPECT_EQ(kPositionCode[5], 0x58);
  EXPECT_EQ(kPositionCode[62], 0xFE);
  EXPECT_EQ(kPositionCode[63], 0xFF);
  // Last index and length of each group; u runs on from one group to the next, so 4 to 11 have 5
  // bits.
  const std::pair<int, int> groups[] = {{0, 3}, {3, 4}, {11, 5}, {23, 6}, {47, 7}, {63, 8}};
  int u = 0;
  for (auto [last, length] : groups) {
    for (; u <= last; ++u) EXPECT_EQ(kPositionCodeLength[u], length) << "u " << u;
  }
}

TEST(PositionCode, DecoderTablesInvertTheEncoderTables) {
  std::map<int, int> code_count;
  std::map<int, int> extra_count;
  for (int i = 0; i < 256; ++i) {
    ++code_count[kPositionDecode[i]];
    ++extra_count[kPositionExtraBits[i]];
    int u = kPositionDecode[i];
    int length = kPositionCodeLength[u];
    // The first length bits of the byte are the code; the other 8 - length already belong to the
    // low six bits of the position, so length - 2 are still to be read. Byte 0x25 starts with
    // 0010, so u is 1, the length is 4 and 2 bits remain.
    EXPECT_EQ(i >> (8 - length), kPositionCode[u] >> (8 - length)) << "byte " << i;
    EXPECT_EQ(kPositionExtraBits[i], length - 2);
  }
  // A code of n bits begins 2^(8 - n) different bytes: 3 bits give 32.
  EXPECT_EQ(code_count[0], 32);
  EXPECT_EQ(code_count[3], 16);
  EXPECT_EQ(code_count[11], 8);
  EXPECT_EQ(code_count[12], 4);
  EXPECT_EQ(code_count[47], 2);
  EXPECT_EQ(code_count[63], 1);
  EXPECT_EQ(extra_count,
            (std::map<int, int>{{1, 32}, {2, 48}, {3, 64}, {4, 48}, {5, 48}, {6, 16}}));
}

}  // namespace
}  // namespace kelp
