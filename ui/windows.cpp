#include "ui/windows.h"

#include <algorithm>

#include "platform/screen_kit.h"
#include "ui/cursor.h"
#include "ui/drawing.h"

namespace kelp {
namespace {

struct Area {
  int left, top, right, bottom;
};

std::uint8_t Byte(int v) {
  return static_cast<std::uint8_t>(v);
}
std::uint8_t AtLeastOne(int v) {
  return Byte(std::max(v, 1));
}

// Gives the inclusive rectangle to save for a window and its shadow. Opening and closing each work
// it out from the entry, so position, size and shadow must not change in between, or the cells
// would go back to the wrong place.
Area SaveArea(const ScreenWindow& w) {
  int top = w.top, left = w.left, height = w.height, width = w.width;
  if (w.shadow == kShadowRightBelow) {
    height += 1;
    width += 2;
  } else if (w.shadow == kShadowLeftBelow) {
    left = std::max(w.left - 2, 1);
    height += 1;
    width += 2;
  }
  if (w.dialog && w.frame_style == kDialogFrame) {
    // The outer panel starts one row above and two columns left of the inner one. Row 5, column
    // 10, width 20, outer height 8 and no shadow give rows 4 to 12 and columns 8 to 31; the last
    // row is room for a shadow.
    top = std::max(w.top - 1, 1);
    height = w.outer_height + 1;
    left = std::max(left - 2, 1);
    width += 4;
  }
  top = std::min(top, ScreenRows());
  height = std::min(height, ScreenRows());
  left = std::min(left, ScreenCols());
  width = std::min(width, ScreenCols());
  return {left, top, left + width - 1, top + height - 1};
}

// The text window a stack entry gives: its interior when framed, else the whole rectangle.
void FollowEntry(const ScreenWindow& w) {
  if (w.frame_style != 0) {
    KitTextWindow(w.left + 1, w.top + 1, w.left + w.width - 2, w.top + w.height - 2);
  } else {
    KitTextWindow(w.left, w.top, w.left + w.width - 1, w.top + w.height - 1);
  }
}

// Refuses a 31st window; otherwise records the cursor in the current top entry.
bool PushAllowed() {
  WindowStack& s = Windows();
  if (s.count >= kMaxWindows) {
    Kit().ConsoleWrite("\a\aToo Many Windows!\r\n");
    return false;
  }
  // This runs before the count goes up, so the cursor lands in the entry that is on top again
  // after the close, where CloseWindow reads it.
  s.entries[s.count].cursor_col = Byte(Kit().CursorCol());
  s.entries[s.count].cursor_row = Byte(Kit().CursorRow());
  return true;
}

// Shrinks the box towards a small one around its middle; r2, c2, t2 and u2 lie one past the edge.
// At row 10, column 30, height 5, width 20 the step is 4 and the target is rows 11 to 13, columns
// 36 to 43, reached in two frames.
void Implode(const ScreenWindow& w, const Area& area, CellBuffer& buffer) {
  const int row = w.top, col = w.left, height = std::max<int>(w.height, 1), width = w.width;
  const int step = std::min(width / height + 1, 4);
  int t1 = row + height / 2, t2 = row + height - height / 2;
  int u1 = col + width / 2, u2 = col + width - width / 2;
  if (t1 > row) --t1;
  if (t2 < row + height) ++t2;
  if (u1 > col) u1 = std::max(u1 - step, col);
  if (u2 < col + width) u2 = std::min(u2 + step, col + width);
  int r1 = row, r2 = row + height, c1 = col, c2 = col + width;
  const int delay = StepDelay();
  do {
    if (r1 < t1) ++r1;
    if (r2 > t2) --r2;
    // The loop ends only on exact equality, so a step must stop at its target and not jump past
    // it.
    if (c1 < u1) c1 = std::min(c1 + step, u1);
    if (c2 > u2) c2 = std::max(c2 - step, u2);
    // Putting the covered cells back wipes the previous, larger box. The buffer is kept for the
    // next frame and for the final restore in CloseWindow.
    RestoreRect(area.left, area.top, area.right, area.bottom, false, buffer);
    DrawBox(r1, c1, r2 - r1, c2 - c1, w.interior_attr, w.frame_attr, w.frame_style);
    KitDelay(delay);
  } while (!(r1 == t1 && r2 == t2 && c1 == u1 && c2 == u2));
}

}  // namespace

WindowStack& Windows() {
  static WindowStack stack;
  return stack;
}

void InitWindows() {
  WindowStack& s = Windows();
  // Saved cells are dropped, not restored: windows still open stay visible on the screen.
  for (auto& b : s.buffers) b.Release();
  s.entries.fill(ScreenWindow{});
  s.count = 0;
  ScreenWindow& whole = s.entries[0];
  whole.top = 1;
  whole.left = 1;
  whole.height = Byte(ScreenRows());
  whole.width = Byte(ScreenCols());
  whole.outer_height = 0;
  whole.interior_attr = whole.frame_attr = Kit().CurrentAttr();
  whole.frame_style = 0;
  whole.shadow = kNoShadow;
  whole.effect = kEffectNone;
  whole.cursor_col = Byte(Kit().CursorCol());
  whole.cursor_row = Byte(Kit().CursorRow());
  KitTextWindow(1, 1, ScreenCols(), ScreenRows());
  if (DisplayClass() == kDisplayCga) Kit().SetSnowAvoidance(true);
}

void OpenWindow(int row, int col, int height, int width, std::uint8_t interior_attr,
                std::uint8_t frame_attr, int frame_style, int shadow, int effect) {
  if (!PushAllowed()) return;
  WindowStack& s = Windows();
  ++s.count;
  ScreenWindow& w = s.entries[s.count];
  w = ScreenWindow{AtLeastOne(row),
                   AtLeastOne(col),
                   AtLeastOne(height),
                   AtLeastOne(height),
                   AtLeastOne(width),
                   interior_attr,
                   frame_attr,
                   Byte(frame_style),
                   Byte(shadow),
                   Byte(effect),
                   1,
                   1};
  row = w.top;
  col = w.left;
  height = w.height;
  width = w.width;
  std::uint16_t shape = 0;
  SaveCursorShape(shape);
  const Area a = SaveArea(w);
  SaveRect(a.left, a.top, a.right, a.bottom, true, s.buffers[s.count]);
  if (effect == kEffectExplode) {
    ExplodeBox(row, col, height, width, interior_attr, frame_attr, frame_style);
  } else {
    DrawBox(row, col, height, width, interior_attr, frame_attr, frame_style);
  }
  DrawShadow(row, col, height, width, kShadowAttr, shadow);
  FollowEntry(w);
  PlaceCursor(1, 1);
  RestoreCursorShape(shape);
}

void OpenBevelWindow(int row, int col, int height, int width, std::uint8_t interior_attr,
                     std::uint8_t frame_attr, int frame_style, int shadow, int effect, int edge) {
  if (frame_style < 2 || frame_style > 4) frame_style = 3;
  const int before = Windows().count;
  // Style 0 keeps OpenWindow from drawing a frame under the bevel. The real style is stored
  // afterwards, and the second FollowEntry then narrows the text window to the interior.
  OpenWindow(row, col, height, width, interior_attr, frame_attr, 0, shadow, effect);
  if (Windows().count == before) return;  // refused: nothing of ours is on the stack
  ScreenWindow& w = Windows().entries[Windows().count];
  DrawBevelBox(w.top, w.left, w.height, w.width, interior_attr, frame_style, kEffectNone, edge);
  w.frame_style = Byte(frame_style);
  FollowEntry(w);
}

void OpenDialogWindow(int row, int col, int height, int width, int outer_height, std::uint8_t attr,
                      int shadow, int effect) {
  if (!PushAllowed()) return;
  // Row 2 and column 3 are the least that leave room for the outer panel.
  row = std::max(row, 2);
  col = std::max(col, 3);
  height = std::min(height, ScreenRows() - 2);
  width = std::min(width, ScreenCols() - 4);
  if (outer_height <= height) outer_height = height + 2;
  while (row + outer_height - 2 > ScreenRows()) --outer_height;
  // On 25 rows, row 15 with height 12 and outer height 0 first gets outer height 14, which is cut
  // to 12 to end on row 25; the inner height then becomes 10.
  if (outer_height <= height) height = outer_height - 2;
  height = std::max(height, 1);
  width = std::max(width, 1);
  WindowStack& s = Windows();
  ++s.count;
  ScreenWindow& w = s.entries[s.count];
  w = ScreenWindow{Byte(row), Byte(col), Byte(height),       Byte(outer_height), Byte(width),
                   attr,      attr,      Byte(kDialogFrame), Byte(shadow),       Byte(effect),
                   1,         1,         true};
  const Area a = SaveArea(w);
  SaveRect(a.left, a.top, a.right, a.bottom, true, s.buffers[s.count]);
  std::uint16_t shape = 0;
  SaveCursorShape(shape);
  DrawBevelBox(row - 1, col - 2, outer_height, width + 4, attr, 3, effect, kEdgeRaised);
  DrawBevelBox(row, col, height, width, attr, 3, kEffectNone, kEdgeSunken);
  DrawShadow(row - 1, col - 2, outer_height, width + 4, kShadowAttr, shadow);
  FollowEntry(w);
  PlaceCursor(1, 1);
  RestoreCursorShape(shape);
}

void CloseWindow() {
  WindowStack& s = Windows();
  if (s.count <= 0) return;
  std::uint16_t shape = 0;
  SaveCursorShape(shape);
  ScreenWindow& w = s.entries[s.count];
  const Area a = SaveArea(w);
  // This must follow SaveArea, which recognises a dialog by its style; Implode then draws with
  // style 3.
  if (w.frame_style == 11 || w.frame_style == 12) w.frame_style = 3;
  CellBuffer& buffer = s.buffers[s.count];
  if (w.effect == kEffectExplode && !buffer.empty()) Implode(w, a, buffer);
  // If memory was short at opening there is nothing to put back, yet the window still leaves the
  // stack.
  if (!buffer.empty()) RestoreRect(a.left, a.top, a.right, a.bottom, true, buffer);
  buffer.Release();
  --s.count;
  const ScreenWindow& top = s.entries[s.count];
  FollowEntry(top);
  PlaceCursor(top.cursor_row, top.cursor_col);
  RestoreCursorShape(shape);
}

void CloseWindowPlain() {
  WindowStack& s = Windows();
  if (s.count <= 0) return;
  s.entries[s.count].effect = kEffectNone;
  CloseWindow();
}

void CloseAllWindows() {
  while (Windows().count > 0) CloseWindow();
}

void CloseAllWindowsPlain() {
  while (Windows().count > 0) CloseWindowPlain();
}

void WindowTitle(int place, int align, std::uint8_t attr, std::string_view text) {
  WindowTitleShifted(place, align, 0, attr, text);
}

void WindowTitleShifted(int place, int align, int shift, std::uint8_t attr, std::string_view text) {
  const WindowStack& s = Windows();
  const ScreenWindow& w = s.entries[s.count];
  int row = place == 5 ? w.top + w.height - 1 : w.top;
  const int margin = w.frame_style != 0 ? 2 : 0;
  const int length = static_cast<int>(text.size());
  int col;
  if (align == 7) {
    col = w.left + margin;
  } else if (align == 8) {
    col = w.left + w.width - length - margin - 1;
  } else {
    // With left 10, width 20 and a 6-character text this gives column 17, leaving seven cells on
    // either side.
    col = w.left + 1 + (w.width - length - 1) / 2;
  }
  if (shift == 1) {
    row -= 1;
  } else if (shift == 2) {
    row += 1;
  }
  KitWrite(text, row, col, attr);
}

}  // namespace kelp
