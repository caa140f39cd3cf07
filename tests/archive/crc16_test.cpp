/*
 * Checks the CRC-16 table and the running update against fixed values, a split input and a
 * bit-by-bit calculation; the update takes the CRC so far and returns the new one, so calls can be
 * chained.
 */
#include "archive/crc16.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

const std::uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

TEST(Crc16, TableBeginsWithTheReflectedPolynomialValues) {
  EXPECT_EQ(kCrc16Table[0], 0x0000);
  EXPECT_EQ(kCrc16Table[1], 0xC0C1);
  EXPECT_EQ(kCrc16Table[2], 0xC181);
  EXPECT_EQ(kCrc16Table[3], 0x0140);
  // Index 128 is 0x80: seven shifts bring its only set bit down to bit 0, and the eighth shifts it
  // out and leaves the polynomial 0xA001 itself.
  EXPECT_EQ(kCrc16Table[128], 0xA001);
}

TEST(Crc16, MatchesTheArcCheckValues) {
  struct Case {
    std::string data;
    std::uint16_t crc;
  };
  const Case cases[] = {{"", 0x0000}, {"123456789", 0xBB3D}, {"A", 0x30C0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Crc16Update(0, Data(c.data), c.data.size()), c.crc) << c.data;
  }
}

TEST(Crc16, BlockwiseUpdatesEqualOneUpdateOverTheWhole) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7 + i / 13);
  std::uint16_t whole = Crc16Update(0, Data(data), data.size());
  std::uint16_t parts = 0;
  for (std::size_t pos = 0; pos < data.size(); pos += 4096) {
    // The 10000 bytes split into 4096, 4096 and 1808; std::min keeps the last piece inside the
    // data.
    parts = Crc16Update(parts, Data(data) + pos, std::min<std::size_t>(4096, data.size() - pos));
  }
  EXPECT_EQ(parts, whole);
  EXPECT_EQ(Crc16Update(0x1234, Data(data), 0), 0x1234);
}

TEST(Crc16, EqualsTheBitwiseDefinitionForEveryLengthAndStart) {
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>(i * 151 + 7);
  for (std::size_t length = 0; length <= data.size(); ++length) {
    for (std::uint16_t start : {0x0000, 0xFFFF, 0x1D0F}) {
      unsigned expected = start;
      for (std::size_t i = 0; i < length; ++i) {
        expected ^= static_cast<std::uint8_t>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
          expected = (expected & 1) ? (expected >> 1) ^ 0xA001 : expected >> 1;
      }
      // Length 0 has to return the start value unchanged.
      ASSERT_EQ(Crc16Update(start, Data(data), length), expected) << length;
    }
  }
}

}  // namespace
}  // namespace kelp
