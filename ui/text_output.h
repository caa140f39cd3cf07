// Text at absolute screen positions: plain, with '~' highlight markup, in
// three colours, revealed step by step, in message windows and key-waiting boxes.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/keyboard.h"

namespace kelp {

// 0x80 while the kit's blink mode is on, else 0.
std::uint8_t BlinkBit();
// Writes text at (row, col) in attr.
void WriteAt(int row, int col, std::uint8_t attr, std::string_view text);
// Writes text starting in normal; every '~' switches normal <-> highlight and takes no cell.
void WriteMarked(int row, int col, std::uint8_t highlight, std::uint8_t normal,
                 std::string_view text);
// Writes text starting in attr0; code 1 switches to attr1, code 2 to attr2,
// the same code again back; codes take no cell.
void WriteFlex(int row, int col, std::uint8_t attr0, std::uint8_t attr1, std::uint8_t attr2,
               std::string_view text);
// Reveals text from both ends onto the cells a plain write would use, delay_ms per step.
void AnimateText(int row, int col, std::uint8_t attr, int delay_ms, std::string_view text);
// Opens a three-row sunken message window with the text revealed and then
// blinking; the window stays open for the caller to close.
void ShowMessage(int row, int col, std::uint8_t interior_attr, std::uint8_t frame_attr,
                 std::uint8_t text_attr, std::string_view text);
// ShowMessage centred on the screen, above the middle row.
void ShowCentredMessage(std::uint8_t interior_attr, std::uint8_t frame_attr, std::uint8_t text_attr,
                        std::string_view text);
// Shows text in a raised box, waits for a key, shows the box pressed and
// restores the screen; returns the key.
KeyCode AwaitKeyMessage(int row, int col, std::uint8_t attr, std::string_view text);
// A one-row button (codes 1 around the marked letters) with a half-block shadow.
void DrawFlexButton(int row, int col, std::uint8_t attr, std::uint8_t shadow_base,
                    std::uint8_t mark_attr, std::string_view text);

}  // namespace kelp
