#include "ui/prompt.h"

#include <algorithm>
#include <string>

#include "common/strings.h"
#include "platform/screen_kit.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace kelp {
namespace {

// The gap between 168 and 224 holds codes such as kKeyHome (199) and kKeyDel (211), which must
// fall through to the editing commands.
bool IsCharacterKey(int code) {
  return (code >= 32 && code <= 126) || (code >= 128 && code <= 168) ||
         (code >= 224 && code <= 239);
}

// The mode's conversion of a typed character; false when the mode refuses it.
bool ConvertForMode(int mode, char& ch) {
  if (mode == 2) ch = UpCaseChar(ch);
  return true;
}

std::string& MaskString() {
  static std::string mask;
  return mask;
}

}  // namespace

void InitLineEditor() {
  MaskString().assign(250, '#');
}

std::string_view EditorMask(int length) {
  if (MaskString().empty()) InitLineEditor();
  return std::string_view(MaskString()).substr(0, static_cast<std::size_t>(std::max(0, length)));
}

KeySet PromptEndingKeys() {
  KeySet s;
  s.set(kKeyEnter);
  s.set(kKeyEscape);
  s.set(kKeyDown);
  return s;
}

KeySet PromptAllowedChars() {
  KeySet s;
  for (int c = 32; c <= 168; ++c) s.set(c);
  for (int c = 224; c <= 239; ++c) s.set(c);
  return s;
}

KeyCode EditField(Text& value, int row, int col, const KeySet& ending, const KeySet& allowed,
                  std::uint8_t field_attr, std::string_view mask, int mode) {
  const Text start = value;
  const int n = static_cast<int>(mask.size());
  const int w = std::max(0, std::min(n, Kit().TextWindow().right - 2));
  // value_pos is the 0-based insertion point in value; cursor is 1-based and decides the screen
  // column and whether another character is refused.
  int cursor = 1, value_pos = 0, key_count = 0;
  auto draw = [&] {
    Text shown = PadRight(value.view(), n);
    KitWrite(shown.view().substr(0, w), row, col, field_attr);
  };
  auto restart = [&] {
    value = start;
    cursor = 1;
    value_pos = 0;
    key_count = 0;
    draw();
  };
  restart();
  for (;;) {
    PlaceCursor(row, col + std::max(0, std::min(cursor - 1, w - 1)));
    const KeyCode key = ReadKeyThroughReader();
    ++key_count;
    if (ending.test(static_cast<std::uint8_t>(UpCaseChar(static_cast<char>(key))))) {
      draw();
      return key;
    }
    const int length = static_cast<int>(value.size());
    if (IsCharacterKey(key)) {
      char ch = static_cast<char>(key);
      if (cursor > n || !allowed.test(key) || !ConvertForMode(mode, ch)) {
        EditorBeep();
        continue;
      }
      // A character as the very first key replaces the old text; any earlier key, even a refused
      // one, uses up that chance.
      if (key_count == 1) {
        value.clear();
        value_pos = 0;
      }
      while (static_cast<int>(value.size()) >= n && !value.empty()) value.pop_back();
      // A full field loses its last character to make room: with length 5, X typed after the A of
      // ABCDE gives AXBCD.
      value_pos = std::min(value_pos, static_cast<int>(value.size()));
      value.insert(value_pos, std::string_view(&ch, 1));
      ++value_pos;
      ++cursor;
      draw();
      continue;
    }
    switch (key) {
      case kKeyHome:
      case 1:
        value_pos = 0;
        cursor = 1;
        break;
      case kKeyEnd:
      // KeyCodeOf also turns F12 into 6, since 128 + 134 wraps past 256, so that key works as End
      // here.
      case 6:
        value_pos = std::min(length, n);
        cursor = 1 + static_cast<int>(TrimTrailing(value.view()).size());
        break;
      case kKeyLeft:
      case 19:
        if (value_pos > 0) {
          --value_pos;
          --cursor;
        }
        break;
      case kKeyRight:
      case 4:
        if (value_pos < length) {
          ++value_pos;
          ++cursor;
        }
        break;
      case kKeyBackspace:
        if (value_pos > 0) {
          value.erase(value_pos - 1, 1);
          --value_pos;
          --cursor;
          draw();
        }
        break;
      case kKeyDel:
      case 7:
        if (!value.empty() && value_pos < length) {
          value.erase(value_pos, 1);
          draw();
        }
        break;
      case 25:
        value.clear();
        value_pos = 0;
        cursor = 1;
        draw();
        break;
      case 18:
        // Resetting key_count as well means that a character typed next replaces the restored
        // text.
        restart();
        break;
      default:
        break;
    }
  }
}

KeyCode PromptLine(Text& value, std::string_view title, std::string_view prompt, std::uint8_t attr,
                   std::uint8_t field_attr, std::uint8_t title_attr, int mode, int /*history*/) {
  const int row = ScreenRows() / 2 + 2;
  const int col = ScreenCols() / 2 - ScreenCols() / 3 - 5;
  const int prompt_length = static_cast<int>(prompt.size());
  PromptChirp();
  OpenBevelWindow(row, col, 3, 65, attr, attr, 3, kShadowLeftBelow, kEffectExplode, kEdgeSunken);
  WindowTitle(4, 10, title_attr, title);
  WriteAt(row + 1, col + 2, attr, prompt);
  CursorOn();
  // The field starts prompt_length + 2 cells in, so a length of 62 minus the prompt ends it at col
  // + 63, the last cell inside the 65-wide frame. A prompt of 62 or more characters leaves an
  // empty mask, and typed characters then only beep.
  const std::string_view mask = EditorMask(62 - prompt_length);
  const KeyCode key = EditField(value, row + 1, col + prompt_length + 2, PromptEndingKeys(),
                                PromptAllowedChars(), field_attr, mask, mode);
  CursorOff();
  CloseWindow();
  return key;
}

}  // namespace kelp
