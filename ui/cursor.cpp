/*
 * Passes cursor position and shape to the screen kit, choosing the visible shape by font and video
 * mode.
 */
#include "ui/cursor.h"

#include "platform/screen_kit.h"

namespace kelp {
namespace {
bool MonoMode() {
  return (Kit().TextMode() & 0xFF) == kModeMono;
}
}  // namespace

void PlaceCursor(int row, int col) {
  Kit().SetCursorPos(row, col);
}

void SaveCursorShape(std::uint16_t& shape) {
  shape = Kit().CursorShape();
  if (shape == 0x0607 && MonoMode()) shape = 0x0C0D;
  // Hiding must follow the read, or shape would receive kCursorHidden.
  CursorOff();
}

void RestoreCursorShape(std::uint16_t shape) {
  Kit().SetCursorShape(shape);
}

void CursorOn() {
  // The font is tested first, so 0x0507 wins even in mode 7.
  if (Kit().Font8x8Active()) {
    Kit().SetCursorShape(0x0507);
  } else if (MonoMode()) {
    Kit().SetCursorShape(0x0B0C);
  } else {
    Kit().SetCursorShape(0x0607);
  }
}

void CursorOff() {
  Kit().SetCursorShape(kCursorHidden);
}

int DisplayClass() {
  return Kit().DisplayClass();
}

}  // namespace kelp
