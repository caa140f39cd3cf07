// kelp_screen_check: shows a test screen through the terminal kit and
// echoes every key as its key code, so that a person or a script can check
// glyphs, colours and keys in a real terminal. 'q' ends it, 'e' ends it
// through exit() with code 1, 'b' switches blink mode.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/strings.h"
#include "platform/screen_kit.h"
#include "platform/terminal_kit.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/keyboard.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace {

void DrawTestScreen() {
  using namespace kelp;
  CursorOff();
  FillRect(1, 1, ScreenRows(), ScreenCols(), 0x07, 0xB1);
  DrawBox(3, 5, 6, 34, 0x1E, 0x1F, 4);
  WriteAt(4, 7, 0x1E, "Yellow on blue");
  WriteAt(6, 7, 0x78, "Dark grey on light grey");
  std::string glyphs;
  for (int c = 1; c < 32; ++c) glyphs.push_back(static_cast<char>(c));
  glyphs.push_back(static_cast<char>(0x7F));
  WriteAt(10, 5, 0x0F, glyphs);
  std::string high;
  for (int c = 0xB0; c <= 0xDF; ++c) high.push_back(static_cast<char>(c));
  WriteAt(11, 5, 0x0F, high);
  WriteAt(13, 5, 0x9C, "Blinking bright red on blue");
  WriteAt(20, 2, 0x07, "KEYS:");
  WriteAt(22, 2, 0x0A, "READY");
  WriteAt(23, 2, 0x07, "PID " + std::to_string(getpid()) + " ");
}

}  // namespace

int main() {
  auto kit = kelp::OpenTerminalKitOrExit("kelp_screen_check");
  kelp::SetScreenKit(kit.get());
  kelp::InitWindows();
  kelp::InitKeyboard();
  DrawTestScreen();
  std::string log;
  for (;;) {
    const kelp::KeyCode key = kelp::GetKey();
    if (key == 'q') break;
    // An end from deep inside the run, as a fatal stop takes it.
    if (key == 'e') std::exit(1);
    if (key == 'b') kelp::Kit().SetBlinkMode(!kelp::Kit().BlinkMode());
    log.push_back(' ');
    log.append(std::to_string(key));
    if (log.size() > 70) log.erase(0, log.size() - 70);
    kelp::WriteAt(20, 8, 0x07, kelp::PadRight(log, 72).view());
  }
  kelp::CursorOn();
  kelp::SetScreenKit(nullptr);
  kit.reset();
  return 0;
}
