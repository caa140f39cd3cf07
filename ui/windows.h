// The window stack: framed, bevelled and dialog windows over the screen,
// each saving what it covers and giving it back when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/screen_save.h"

namespace kelp {

struct ScreenWindow {
  std::uint8_t top = 1;
  std::uint8_t left = 1;
  std::uint8_t height = 1;
  std::uint8_t outer_height = 0;  // a dialog's outer panel height, else the height
  std::uint8_t width = 1;
  std::uint8_t interior_attr = 7;
  std::uint8_t frame_attr = 7;
  std::uint8_t frame_style = 0;  // 0 none, 1-12 a frame set; 11 marks a dialog window
  std::uint8_t shadow = 11;      // 12 right and below, 13 left and below, else none
  std::uint8_t effect = 21;      // 20 explode and implode, else none
  std::uint8_t cursor_col = 1;   // cursor when the next window opened above it
  std::uint8_t cursor_row = 1;
  // Made by OpenDialogWindow: its frame style 11 marks a dialog window, whose
  // save area takes in the outer panel. A plain window of style 11 is no dialog.
  bool dialog = false;
};

inline constexpr int kMaxWindows = 30;

struct WindowStack {
  std::array<ScreenWindow, kMaxWindows + 1> entries;
  int count = 0;
  std::array<CellBuffer, kMaxWindows + 1> buffers;
};

// The one window stack of the program.
WindowStack& Windows();
// Resets the stack: entry 0 is the whole screen; text window = whole screen.
void InitWindows();
// Opens a framed window; the 31st prints "Too Many Windows!" and changes nothing else.
void OpenWindow(int row, int col, int height, int width, std::uint8_t interior_attr,
                std::uint8_t frame_attr, int frame_style, int shadow, int effect);
// Opens a bevelled panel (frame style outside 2-4 becomes 3; edge 7 raised, 8 sunken).
void OpenBevelWindow(int row, int col, int height, int width, std::uint8_t interior_attr,
                     std::uint8_t frame_attr, int frame_style, int shadow, int effect, int edge);
// Opens a raised outer panel around a sunken inner panel at (row, col, height, width).
void OpenDialogWindow(int row, int col, int height, int width, int outer_height, std::uint8_t attr,
                      int shadow, int effect);
// Closes the top window with its closing effect; nothing when none is open.
void CloseWindow();
// Closes the top window without the effect.
void CloseWindowPlain();
void CloseAllWindows();
void CloseAllWindowsPlain();
// Writes text on the top window's top border (place 4) or bottom border
// (place 5): align 7 left, 8 right, other centred; shift 1 one row up, 2 down.
void WindowTitle(int place, int align, std::uint8_t attr, std::string_view text);
void WindowTitleShifted(int place, int align, int shift, std::uint8_t attr, std::string_view text);

}  // namespace kelp
