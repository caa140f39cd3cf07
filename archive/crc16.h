// CRC-16/ARC of entry data (reflected polynomial 0xA001, start 0, no final
// inversion), computed over whole blocks with a 256-entry table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelp {

// The table: entry i is the register after shifting byte i through it eight times.
extern const std::array<std::uint16_t, 256> kCrc16Table;

// The register after running it over length bytes of block; length 0 leaves it unchanged.
std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* block, std::size_t length);

}  // namespace kelp
