/*
 * Works out text-mode attribute bytes by arithmetic on the two colour nibbles, and reads the
 * attribute of a cell back through the kit.
 */
#include "ui/attributes.h"

#include "platform/screen_kit.h"

namespace kelp {

std::uint8_t MakeAttr(int fore, int back) {
  return static_cast<std::uint8_t>((fore + 16 * back) & 0x7F);
}

std::uint8_t SetAttrColour(int colour, std::uint8_t attr, int which) {
  int result = attr;
  if (which == 0) {
    result = ((colour + (attr & 0xF0)) | (attr & 0x80)) & 0xFF;
  } else if (which == 1) {
    // Colour 4 on 0x9C gives 0x4C, then 0xCC with bit 7 put back.
    result = ((16 * colour + (attr & 0x0F)) | (attr & 0x80)) & 0xFF;
  }
  return static_cast<std::uint8_t>(result == 0 ? 7 : result);
}

std::uint8_t AttrAt(int row, int col) {
  return Kit().CellAt(row, col).attr;
}

}  // namespace kelp
