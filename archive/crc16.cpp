#include "archive/crc16.h"

namespace kelp {

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    table[i] = static_cast<std::uint16_t>(r);
  }
  return table;
}

}  // namespace

const std::array<std::uint16_t, 256> kCrc16Table = MakeTable();

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* block, std::size_t length) {
  unsigned r = crc;
  for (std::size_t i = 0; i < length; ++i) r = (r >> 8) ^ kCrc16Table[(r ^ block[i]) & 0xFF];
  return static_cast<std::uint16_t>(r);
}

}  // namespace kelp
