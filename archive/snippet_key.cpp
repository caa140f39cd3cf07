/*
 * Computes the key one byte at a time through a table built at compile time; SnippetKey is a
 * single SnippetKeyUpdate from the start value.
 */
#include "archive/snippet_key.h"

#include <array>

namespace kelp {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // 0u - (c & 1u) is all ones for an odd c and zero otherwise, so the polynomial applies without
    // a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t SnippetKey(std::string_view bytes) {
  return SnippetKeyUpdate(kSnippetKeyStart, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size());
}

std::uint32_t SnippetKeyUpdate(std::uint32_t key, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) key = (key >> 8) ^ kTable[(key ^ bytes[i]) & 0xFF];
  return key;
}

}  // namespace kelp
