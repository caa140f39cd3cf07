// The EntryKey the collection gives a snippet: the CRC-32 of its text, the
// final 0x1A included (reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, no final inversion), so equal texts have equal keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelp {

std::uint32_t SnippetKey(std::string_view bytes);

}  // namespace kelp
