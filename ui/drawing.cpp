/*
 * Draws rectangles, frames, boxes and shadows by sending runs of characters or attributes to the
 * screen kit, row by row. DrawBevelBox and ExplodeBox build on DrawBox, which copies the chosen
 * style into frame set 0, has the frame drawn from there and fills the interior. Set 0 is shared
 * state and keeps its style until another framed box replaces it. Box functions take row, column,
 * height and width, while DrawFrame takes left, top, right and bottom.
 */
#include "ui/drawing.h"

#include <algorithm>
#include <string>

#include "platform/screen_kit.h"
#include "ui/attributes.h"
#include "ui/cursor.h"

namespace kelp {

std::array<FrameSet, kFrameSetCount>& FrameSets() {
  static std::array<FrameSet, kFrameSetCount> sets = {{
      {0xD5, 0xD4, 0xB8, 0xBE, 0xCC, 0xCD, 0xB7, 0xB3},
      {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
      {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},
      {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},
      {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},
      {0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},
      {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
      {0xC9, 0xC8, 0xBB, 0xBC, 0xCC, 0xCD, 0xB7, 0xBA},
      {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
      {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
      {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
      {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},
      {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},
  }};
  return sets;
}

int StepDelay() {
  return DisplayClass() == kDisplayCga ? 20 : 10;
}

void FillRect(int top, int left, int bottom, int right, std::uint8_t attr, std::uint8_t ch) {
  right = std::min(right, ScreenCols());
  if (right >= left) {
    const std::string run(right - left + 1, static_cast<char>(ch));
    for (int r = top; r <= bottom; ++r) KitWrite(run, r, left, attr);
  }
  // Runs even when the rectangle is empty, so a caller that wants the cursor elsewhere must place
  // it after the fill.
  PlaceCursor(1, 1);
}

void FillAttrRect(int top, int left, int bottom, int right, std::uint8_t attr) {
  right = std::min(right, ScreenCols());
  if (right < left) return;
  for (int r = top; r <= bottom; ++r) KitSetAttr(right - left + 1, r, left, attr);
}

void DrawFrame(int left, int top, int right, int bottom, std::uint8_t attr) {
  if (right <= left) return;
  const FrameSet& f = FrameSets()[0];
  // The corners take one column each: columns 5 to 38 leave 32 line characters between them.
  const int inner = right - left - 1;
  std::string line;
  line.push_back(static_cast<char>(f[0]));
  line.append(inner, static_cast<char>(f[4]));
  line.push_back(static_cast<char>(f[2]));
  KitWrite(line, top, left, attr);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    KitWrite(std::string(1, static_cast<char>(f[6])), r, left, attr);
    KitWrite(std::string(1, static_cast<char>(f[7])), r, right, attr);
  }
  line.clear();
  line.push_back(static_cast<char>(f[1]));
  line.append(inner, static_cast<char>(f[5]));
  line.push_back(static_cast<char>(f[3]));
  KitWrite(line, bottom, left, attr);
}

void DrawBox(int row, int col, int height, int width, std::uint8_t interior_attr,
             std::uint8_t frame_attr, int frame_style) {
  if (height < 2 || width < 2) return;
  if (frame_style != 0) {
    // A style outside 1 to 12 leaves set 0 alone, so the frame of the previous framed box is used
    // again.
    if (frame_style > 0 && frame_style < kFrameSetCount) {
      FrameSets()[0] = FrameSets()[frame_style];
    }
    DrawFrame(col, row, col + width - 1, row + height - 1, frame_attr);
    FillRect(row + 1, col + 1, row + height - 2, col + width - 2, interior_attr, ' ');
  } else {
    FillRect(row, col, row + height - 1, col + width - 1, interior_attr, ' ');
  }
}

void DrawBevelBox(int row, int col, int height, int width, std::uint8_t attr, int frame_style,
                  int mode, int edge) {
  // On a black background this gives 7 instead of black, because SetAttrColour turns a result of 0
  // into 7.
  const std::uint8_t frame = SetAttrColour(0, attr, 0);
  if (mode == kEffectNone) {
    DrawBox(row, col, height, width, attr, frame, frame_style);
  } else {
    ExplodeBox(row, col, height, width, attr, frame, frame_style);
  }
  const std::uint8_t light = SetAttrColour(15, attr, 0);
  if (edge == kEdgeRaised) {
    // The top strip stops one column short, so the top right corner keeps the frame colour; the
    // left strip takes in both of its corners.
    FillAttrRect(row, col, row, col + width - 2, light);
    FillAttrRect(row, col, row + height - 1, col, light);
  } else if (edge == kEdgeSunken) {
    FillAttrRect(row + height - 1, col + 1, row + height - 1, col + width - 1, light);
    FillAttrRect(row, col + width - 1, row + height - 1, col + width - 1, light);
  }
}

void ExplodeBox(int row, int col, int height, int width, std::uint8_t interior_attr,
                std::uint8_t frame_attr, int frame_style) {
  if (height < 1 || width < 1) return;  // nothing to grow (and no step to divide by)
  // r1 and c1 are the first row and column of the growing box, r2 and c2 lie one past its last. A
  // 6 by 34 box at (3, 5) starts with both rows at 6 and both columns at 22.
  int r1 = row + height / 2;
  int r2 = row + height - height / 2;
  int c1 = col + width / 2;
  int c2 = col + width - width / 2;
  // Wide boxes grow faster sideways: 34 by 6 gives 34 / 6 + 1 = 6, held to 4, and the box is full
  // after five steps.
  const int step = std::min(width / height + 1, 4);
  const int delay = StepDelay();
  do {
    if (r1 > row) --r1;
    if (r2 < row + height) ++r2;
    // The clamps land each edge exactly on its target, which the loop needs because it ends only
    // on equality.
    if (c1 > col) c1 = std::max(c1 - step, col);
    if (c2 < col + width) c2 = std::min(c2 + step, col + width);
    DrawBox(r1, c1, r2 - r1, c2 - c1, interior_attr, frame_attr, frame_style);
    KitDelay(delay);
  } while (!(r1 == row && r2 == row + height && c1 == col && c2 == col + width));
}

void DrawShadow(int row, int col, int height, int width, std::uint8_t attr, int type) {
  const int below = row + height + 1;
  // The bounds come first so that AttrAt is asked only for a cell on the screen. The cell lies one
  // row under the shadow's own bottom strip.
  if (below >= 1 && below <= ScreenRows() && col >= 1 && col <= ScreenCols() &&
      AttrAt(below, col) == attr) {
    attr = attr > 7 ? 7 : 8;
  }
  // The side strip is two columns wide where there is room. On 80 columns, col + width = 78 gives
  // 78 to 79, while 79 gives column 79 alone.
  const int e = col + width < ScreenCols() - 1 ? col + width + 1 : col + width;
  const int l = col > 3 ? col - 2 : col - 1;
  if (type == kShadowRightBelow) {
    FillAttrRect(row + 1, col + width, row + height - 1, e, attr);
    FillAttrRect(row + height, col + 2, row + height, e, attr);
  } else if (type == kShadowLeftBelow) {
    FillAttrRect(row + 1, l, row + height - 1, col - 1, attr);
    FillAttrRect(row + height, l, row + height, col + width - 2, attr);
  }
}

}  // namespace kelp
