/*
 * Maps terminal input to 16-bit PC key words. Function-key codes, typed characters and Alt
 * combinations each have their own mapping, and the last two share one table of letter scan codes.
 * The functions keep no state, and an empty result means that the input has no key word and can be
 * dropped.
 */
#include "platform/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"

namespace kelp {
namespace {

constexpr std::uint16_t Word(int scan, int ch) {
  return static_cast<std::uint16_t>(scan << 8 | ch);
}

// Scan codes of the letter keys A..Z.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

// No entry of kLetterScan is 0, so 0 can stand for "not a letter"; AltKeyWord relies on that to go
// on to the digits.
std::uint8_t LetterScanCode(char32_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  return 0;
}

std::optional<std::uint16_t> KeyWordOfCursesKey(int key) {
  // The scan code is the distance from F1 added to 0x3B, so F3 gives 0x3D00. F11 and F12 lie
  // outside this run and are handled singly.
  if (key >= KEY_F(1) && key <= KEY_F(10)) return Word(0x3B + (key - KEY_F(1)), 0);
  if (key == KEY_F(11)) return Word(0x85, 0);
  if (key == KEY_F(12)) return Word(0x86, 0);
  // Shift-F1..F10 as terminals report them (F13..F22).
  if (key >= KEY_F(13) && key <= KEY_F(22)) return Word(0x54 + (key - KEY_F(13)), 0);
  switch (key) {
    case KEY_UP:
      return Word(0x48, 0);
    case KEY_DOWN:
      return Word(0x50, 0);
    case KEY_LEFT:
      return Word(0x4B, 0);
    case KEY_RIGHT:
      return Word(0x4D, 0);
    case KEY_HOME:
    case KEY_FIND:  // ESC [ 1 ~ on terminals that call it Find
    case KEY_A1:
      return Word(0x47, 0);
    case KEY_END:
    case KEY_SELECT:  // ESC [ 4 ~
    case KEY_C1:
      return Word(0x4F, 0);
    case KEY_PPAGE:
    case KEY_A3:
      return Word(0x49, 0);
    case KEY_NPAGE:
    case KEY_C3:
      return Word(0x51, 0);
    case KEY_IC:
      return Word(0x52, 0);
    case KEY_DC:
      return Word(0x53, 0);
    case KEY_B2:
      return Word(0x4C, 0);
    case KEY_BACKSPACE:
      return Word(0x0E, 8);
    case KEY_ENTER:
      return Word(0x1C, 13);
    case KEY_BTAB:
      return Word(0x0F, 0);
    default:
      return std::nullopt;
  }
}

std::optional<std::uint16_t> KeyWordOfChar(char32_t c) {
  switch (c) {
    case 8:
    case 127:
      return Word(0x0E, 8);
    case 9:
      return Word(0x0F, 9);
    case 10:
    case 13:
      return Word(0x1C, 13);
    case 27:
      return Word(0x01, 27);
    // Zero has to leave here, because the Ctrl branch below indexes the table with c - 1.
    case 0:
      return std::nullopt;
    default:
      break;
  }
  // The switch has already taken 8, 9, 10 and 13, so Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M count as
  // Backspace, Tab and Enter. Ctrl-A gives 0x1E01.
  if (c <= 26) return Word(kLetterScan[c - 1], static_cast<int>(c));  // Ctrl-A .. Ctrl-Z
  if (c < 32) return Word(0, static_cast<int>(c));
  if (c < 127) return Word(LetterScanCode(c), static_cast<int>(c));
  const int code = Cp437FromUnicode(c);
  if (code < 128) return std::nullopt;  // no code page 437 character (or only a control glyph)
  return Word(0, code);
}

std::optional<std::uint16_t> AltKeyWord(char32_t c) {
  if (const std::uint8_t scan = LetterScanCode(c); scan != 0) return Word(scan, 0);
  // The digits run from 0x78 for 1 to 0x80 for 9, and 0 follows as 0x81.
  if (c >= '1' && c <= '9') return Word(0x78 + static_cast<int>(c - '1'), 0);
  if (c == '0') return Word(0x81, 0);
  return std::nullopt;
}

}  // namespace kelp
