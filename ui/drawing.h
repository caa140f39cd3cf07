// Drawing primitives of the window layer: frame sets, filled rectangles,
// frames, boxes, bevelled panels, the explode animation and shadows.
#pragma once

#include <array>
#include <cstdint>

namespace kelp {

// Eight frame characters: top-left, bottom-left, top-right, bottom-right,
// top line, bottom line, left side, right side.
using FrameSet = std::array<std::uint8_t, 8>;
inline constexpr int kFrameSetCount = 13;

// The frame-set table; set 0 is the current set, overwritten before every framed box.
std::array<FrameSet, kFrameSetCount>& FrameSets();

inline constexpr std::uint8_t kShadowAttr = 8;
inline constexpr int kShadowRightBelow = 12;
inline constexpr int kShadowLeftBelow = 13;
inline constexpr int kNoShadow = 11;
inline constexpr int kEffectExplode = 20;
inline constexpr int kEffectNone = 21;
inline constexpr int kDialogFrame = 11;
inline constexpr int kEdgeRaised = 7;
inline constexpr int kEdgeSunken = 8;

// The explode and implode step delay: 10 ms, 20 ms on a CGA-class display.
int StepDelay();

// Fills rows top..bottom, columns left..right (right cut to the screen) with ch in attr;
// cursor to (1, 1) afterwards.
void FillRect(int top, int left, int bottom, int right, std::uint8_t attr, std::uint8_t ch);
// Sets the attributes of the rectangle, characters kept.
void FillAttrRect(int top, int left, int bottom, int right, std::uint8_t attr);
// Draws frame set 0 around the rectangle (nothing unless right > left).
void DrawFrame(int left, int top, int right, int bottom, std::uint8_t attr);
// A box with frame style (0: filled, no frame); nothing below 2 x 2.
void DrawBox(int row, int col, int height, int width, std::uint8_t interior_attr,
             std::uint8_t frame_attr, int frame_style);
// A bevelled panel: black frame, bright-white raised (edge 7) or sunken
// (edge 8) edges; mode 21 draws at once, any other mode explodes.
void DrawBevelBox(int row, int col, int height, int width, std::uint8_t attr, int frame_style,
                  int mode, int edge);
// Draws the box growing from its centre, one step delay per step.
void ExplodeBox(int row, int col, int height, int width, std::uint8_t interior_attr,
                std::uint8_t frame_attr, int frame_style);
// Shadow of type 12 (right and below) or 13 (left and below) in attr,
// attributes only; the contrast rule picks 7 or 8 when attr matches below.
void DrawShadow(int row, int col, int height, int width, std::uint8_t attr, int type);

}  // namespace kelp
