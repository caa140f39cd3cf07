// PC attribute bytes in terminal colours: the BIOS palette in ANSI order,
// bright colours, blink, and the colour pair a cell needs.
#pragma once

#include <cstdint>

namespace kelp {

// The ANSI colour number (0-15) of a BIOS colour (0-15): 1<->4, 3<->6, 9<->12, 11<->14.
int AnsiColour(int bios);

// How one attribute byte looks on a terminal with the given number of colours.
struct TerminalLook {
  int fore = 7;          // ANSI foreground, 0-15 (0-7 on 8-colour terminals)
  int back = 0;          // ANSI background, 0-15 (0-7 on 8-colour terminals)
  bool bold = false;     // bright foreground on an 8-colour terminal
  bool blink = false;    // bit 7 while blink mode is on
  bool reverse = false;  // light background on a terminal without colours
  bool underline = false;
};

// The look of attr with colours colours (0, 8, or 16 and more) and blink mode.
TerminalLook LookOf(std::uint8_t attr, int colours, bool blink_mode);
// The colour pair number of a look: 1 + fore * 16 + back with 16 colours
// and more; on 8 colours fore * 8 + back with white on black as pair 0.
int ColourPairOf(const TerminalLook& look, int colours);

}  // namespace kelp
