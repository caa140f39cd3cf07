#include "platform/terminal_colours.h"

namespace kelp {

int AnsiColour(int bios) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[bios & 7] | (bios & 8);
}

TerminalLook LookOf(std::uint8_t attr, int colours, bool blink_mode) {
  TerminalLook look;
  const int fore = attr & 0x0F;
  int back = (attr >> 4) & 0x07;
  if (attr & 0x80) {
    if (blink_mode) {
      look.blink = true;
    } else {
      back |= 8;
    }
  }
  if (colours >= 16) {
    look.fore = AnsiColour(fore);
    look.back = AnsiColour(back);
  } else if (colours >= 8) {
    look.fore = AnsiColour(fore) & 7;
    look.back = AnsiColour(back) & 7;
    look.bold = (fore & 8) != 0;
  } else {
    // No colours: a light background shows reversed, bright as bold, blue as underline.
    look.fore = 7;
    look.back = 0;
    look.reverse = (back & 7) == 7 || ((back & 7) != 0 && (fore & 7) == 0);
    look.bold = (fore & 8) != 0;
    look.underline = !look.reverse && (fore & 7) == 1;
  }
  return look;
}

int ColourPairOf(const TerminalLook& look, int colours) {
  if (colours >= 16) return 1 + look.fore * 16 + look.back;
  if (colours < 8) return 0;
  const int pair = (look.fore & 7) * 8 + (look.back & 7);
  // Pair 0 is fixed as white on black; black on black takes white on black's number.
  if (pair == 7 * 8) return 0;
  if (pair == 0) return 7 * 8;
  return pair;
}

}  // namespace kelp
