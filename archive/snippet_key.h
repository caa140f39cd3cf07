// The EntryKey the collection gives a snippet: the CRC-32 of its text, the
// final 0x1A included (reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, no final inversion), so equal texts have equal keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelp {

inline constexpr std::uint32_t kSnippetKeyStart = 0xFFFFFFFF;

std::uint32_t SnippetKey(std::string_view bytes);
// The key after count more bytes, from key (kSnippetKeyStart for none yet):
// the key of a text read in pieces.
std::uint32_t SnippetKeyUpdate(std::uint32_t key, const std::uint8_t* bytes, std::size_t count);

}  // namespace kelp
