#include "archive/crc16.h"

namespace kelp {

namespace {

using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

// tables[0] is the CRC table; tables[k][i] is the register after byte i and
// then k zero bytes, so that eight bytes are taken in one step.
constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    t[0][i] = static_cast<std::uint16_t>(r);
  }
  for (int k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

const std::array<std::uint16_t, 256> kCrc16Table = kTables[0];

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* block, std::size_t length) {
  unsigned r = crc;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const std::uint8_t* b = block + i;
    unsigned x = r ^ (b[0] | (b[1] << 8));
    r = kTables[7][x & 0xFF] ^ kTables[6][x >> 8] ^ kTables[5][b[2]] ^ kTables[4][b[3]] ^
        kTables[3][b[4]] ^ kTables[2][b[5]] ^ kTables[1][b[6]] ^ kTables[0][b[7]];
  }
  for (; i < length; ++i) r = (r >> 8) ^ kTables[0][(r ^ block[i]) & 0xFF];
  return static_cast<std::uint16_t>(r);
}

}  // namespace kelp
