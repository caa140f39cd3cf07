// Memory blocks and heap texts that are refused, not fatal, when memory is short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace kelp {

// Allocates size bytes; false with *block = nullptr when memory is short.
bool AllocBlock(void** block, std::size_t size);
// Releases a block taken with AllocBlock and sets *block to nullptr; a null
// block is left alone.
void FreeBlock(void** block, std::size_t size);
// Bytes that AllocBlock can still hand out (the largest free block).
std::size_t MaxAvail();
// Limits the heap that AllocBlock and the heap texts draw from (0: no limit
// beyond the host's). Used by tests to make memory short.
void SetHeapLimit(std::size_t bytes);
// Bytes currently handed out by AllocBlock and the heap texts.
std::size_t HeapInUse();

// A heap text: a block of exactly length + 1 bytes, the length byte and the characters.
using HeapText = std::uint8_t*;
// Copies s (cut to 255) to the heap; nullptr when the largest free block is too small.
HeapText TextToHeap(std::string_view s);
// The text held by a heap text (empty for nullptr).
Text HeapTextValue(HeapText h);
// Releases a heap text; nullptr is left alone.
void FreeHeapText(HeapText h);

}  // namespace kelp
