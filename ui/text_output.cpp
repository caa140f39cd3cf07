#include "ui/text_output.h"

#include <algorithm>
#include <string>

#include "platform/screen_kit.h"
#include "ui/attributes.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/screen_save.h"
#include "ui/windows.h"

namespace kelp {

std::uint8_t BlinkBit() {
  return Kit().BlinkMode() ? 0x80 : 0;
}

void WriteAt(int row, int col, std::uint8_t attr, std::string_view text) {
  KitWrite(text, row, col, attr);
}

void WriteMarked(int row, int col, std::uint8_t highlight, std::uint8_t normal,
                 std::string_view text) {
  std::uint8_t current = normal;
  for (;;) {
    const std::size_t mark = text.find('~');
    if (mark == std::string_view::npos) {
      KitWrite(text, row, col, current);
      return;
    }
    if (mark > 0) KitWrite(text.substr(0, mark), row, col, current);
    // Only the text before the mark moves the column: "ab~c~d" at column 10 puts ab at 10, c at 12
    // and d at 13.
    col += static_cast<int>(mark);
    text.remove_prefix(mark + 1);
    current = current == normal ? highlight : normal;
  }
}

void WriteFlex(int row, int col, std::uint8_t attr0, std::uint8_t attr1, std::uint8_t attr2,
               std::string_view text) {
  KitFlexWrite(text, row, col, attr0, attr1, attr2, attr2);
}

void AnimateText(int row, int col, std::uint8_t attr, int delay_ms, std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int centre = col + length / 2;
  std::string shown;
  do {
    if (static_cast<int>(shown.size()) < length) {
      const int n = static_cast<int>(shown.size());
      // Each step shows one more character, a from the front and b from the back: HELLO grows as
      // O, HO, HLO, HELO, HELLO. Centring on one column makes every step cover the cells of the
      // step before.
      const int a = (n + 1) / 2;
      const int b = n - a + 1;
      shown = std::string(text.substr(0, a)) + std::string(text.substr(length - b));
    }
    KitWrite(shown, row, centre - static_cast<int>(shown.size()) / 2, attr);
    KitDelay(delay_ms);
  } while (shown != text);
}

void ShowMessage(int row, int col, std::uint8_t interior_attr, std::uint8_t frame_attr,
                 std::uint8_t text_attr, std::string_view text) {
  OpenBevelWindow(row, col, 3, static_cast<int>(text.size()) + 4, interior_attr, frame_attr, 3,
                  kShadowRightBelow, kEffectExplode, kEdgeSunken);
  AnimateText(row + 1, col + 2, text_attr, 10, text);
  WriteAt(row + 1, col + 2, text_attr | BlinkBit(), text);
}

void ShowCentredMessage(std::uint8_t interior_attr, std::uint8_t frame_attr, std::uint8_t text_attr,
                        std::string_view text) {
  const int length = static_cast<int>(text.size());
  ShowMessage(ScreenRows() / 2 - 2, (ScreenCols() - length + 1) / 2, interior_attr, frame_attr,
              text_attr, text);
}

KeyCode AwaitKeyMessage(int row, int col, std::uint8_t attr, std::string_view text) {
  std::uint16_t shape = 0;
  SaveCursorShape(shape);
  ScreenImage image;
  SaveScreen(image);
  // The marks count here although they take no cell: a length of 20 at column 60 moves the box to
  // column 56.
  const int length = static_cast<int>(text.size());
  while (length + col > 76 && col > 1) --col;
  const int visible = length - static_cast<int>(std::count(text.begin(), text.end(), '~'));
  DrawBevelBox(row, col, 3, visible + 4, attr, 3, kEffectNone, kEdgeRaised);
  // attr is passed as the highlight, so with blink mode on the text blinks and the parts between a
  // pair of marks stay steady.
  WriteMarked(row + 1, col + 2, attr, attr | BlinkBit(), text);
  const KeyCode key = ReadKeyThroughReader();
  ScreenRowBuffer rows[3];
  for (int i = 0; i < 3; ++i) SaveScreenRow(row + i, rows[i]);
  DrawBevelBox(row, col, 3, visible + 4, attr, 3, kEffectNone, kEdgeSunken);
  WriteMarked(row + 1, col + 2, attr, attr | BlinkBit(), text);
  KitDelay(250);
  for (int i = 0; i < 3; ++i) RestoreScreenRow(row + i, rows[i]);
  RestoreScreen(image);
  RestoreCursorShape(shape);
  return key;
}

void DrawFlexButton(int row, int col, std::uint8_t attr, std::uint8_t shadow_base,
                    std::uint8_t mark_attr, std::string_view text) {
  // Codes below 32 take no cell. Without the cast, bytes from 0x80 up would be negative where char
  // is signed and go uncounted.
  const int visible = static_cast<int>(std::count_if(
      text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 32; }));
  WriteFlex(row, col, attr, mark_attr, mark_attr, text);
  const std::uint8_t shadow = MakeAttr(shadow_base / 16, 0);
  // A 6-cell button at column 10 gets its shadow in column 16 beside it and in columns 11 to 16 on
  // the row below.
  KitWrite(std::string(1, static_cast<char>(0xDF)), row, col + visible, shadow);
  KitWrite(std::string(visible, static_cast<char>(0xDC)), row + 1, col + 1, shadow);
}

}  // namespace kelp
