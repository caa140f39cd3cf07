// Terminal keys as PC key words (character low byte, scan code high byte).
#pragma once

#include <cstdint>
#include <optional>

namespace kelp {

// The key word of an ncurses function-key code (KEY_DOWN, KEY_F(1), ...); empty when
// the key has no PC counterpart.
std::optional<std::uint16_t> KeyWordOfCursesKey(int key);
// The key word of a typed character: controls, Enter, Backspace (^H and ^?),
// Escape, and Unicode characters that code page 437 has; empty otherwise.
std::optional<std::uint16_t> KeyWordOfChar(char32_t c);
// The key word of Alt with a character (ESC followed by it): letters and
// digits give character 0 and their scan code; empty for other characters.
std::optional<std::uint16_t> AltKeyWord(char32_t c);
// The scan code of a letter key (either case); 0 for anything else.
std::uint8_t LetterScanCode(char32_t c);

}  // namespace kelp
