// The screen and keyboard kit: the cell screen, the text window, the cursor,
// time, sound and the keyboard service the text-mode interface is built on.
//
// Screen positions are 1-based, row first. A cell is a code page 437
// character and an attribute byte (bits 0-3 foreground, 4-6 background,
// bit 7 blink or bright background). Drawing writes cells directly; only
// ConsoleWrite behaves like console output at the cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelp {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// Rectangle of the text window in screen coordinates, corners included.
struct TextWindowRect {
  int left = 1;
  int top = 1;
  int right = 80;
  int bottom = 25;
};

// A mouse event at a screen cell (1-based), for kits that have a mouse.
struct MouseEvent {
  enum class Kind : std::uint8_t { kClick, kDoubleClick, kWheelUp, kWheelDown };
  Kind kind = Kind::kClick;
  int row = 1;
  int col = 1;
};

// Display classes as the video BIOS reports them.
inline constexpr int kDisplayNone = 0;
inline constexpr int kDisplayMonochrome = 1;
inline constexpr int kDisplayCga = 2;
inline constexpr int kDisplayEgaMono = 3;
inline constexpr int kDisplayEgaColour = 4;
inline constexpr int kDisplayVgaMono = 5;
inline constexpr int kDisplayVgaColour = 6;

// Text modes: 3 colour, 7 monochrome; plus kFont8x8 for 43/50 lines.
inline constexpr int kModeColour = 3;
inline constexpr int kModeMono = 7;
inline constexpr int kFont8x8 = 0x100;

// Cursor shapes (start line * 256 + end line).
inline constexpr std::uint16_t kCursorUnderline = 0x0607;
inline constexpr std::uint16_t kCursorHidden = 0x2000;

class ScreenKit {
 public:
  virtual ~ScreenKit() = default;

  // Screen facts.
  virtual int Rows() const = 0;
  virtual int Cols() const = 0;
  virtual int DisplayClass() const = 0;
  // Current text mode (kModeColour or kModeMono, plus kFont8x8 when active).
  virtual int TextMode() const = 0;
  // Switches the text mode; the screen facts follow.
  virtual void SetTextMode(int mode) = 0;
  bool Font8x8Active() const { return (TextMode() & kFont8x8) != 0; }
  virtual void SetSnowAvoidance(bool on) = 0;
  virtual bool SnowAvoidance() const = 0;

  // Cells. Writes outside the screen are dropped.
  // Writes text left to right from (row, col) in attr; the cursor stays.
  virtual void Write(std::string_view text, int row, int col, std::uint8_t attr) = 0;
  // Sets the attributes of count cells from (row, col), characters kept.
  virtual void SetAttr(int count, int row, int col, std::uint8_t attr) = 0;
  // Copies count cells from screen memory at (row, col) into out.
  virtual void ReadCells(int row, int col, int count, Cell* out) const = 0;
  // Copies count cells from in into screen memory at (row, col).
  virtual void WriteCells(int row, int col, int count, const Cell* in) = 0;
  // The cell at (row, col); a blank cell outside the screen.
  Cell CellAt(int row, int col) const {
    Cell c;
    ReadCells(row, col, 1, &c);
    return c;
  }
  // Writes text starting in a0; control codes 1-3 select a1-a3, the same
  // code again returns to the attribute before it; codes take no cell.
  void FlexWrite(std::string_view text, int row, int col, std::uint8_t a0, std::uint8_t a1,
                 std::uint8_t a2, std::uint8_t a3);

  // Text window, console output and clearing.
  // Sets the text window; a rectangle that does not fit the screen is ignored.
  virtual void SetTextWindow(int left, int top, int right, int bottom) = 0;
  virtual TextWindowRect TextWindow() const = 0;
  virtual std::uint8_t CurrentAttr() const = 0;
  virtual void SetCurrentAttr(std::uint8_t attr) = 0;
  // Fills the text window with spaces in CurrentAttr; cursor to its corner.
  virtual void ClearWindow() = 0;
  // Console output at the cursor in CurrentAttr: BEL rings, CR and LF move,
  // the text window scrolls at its bottom.
  virtual void ConsoleWrite(std::string_view text) = 0;

  // Cursor. Positions are absolute here; CursorRow/Col are window-relative.
  virtual void SetCursorPos(int row, int col) = 0;
  virtual int CursorRowAbs() const = 0;
  virtual int CursorColAbs() const = 0;
  int CursorRow() const { return CursorRowAbs() - TextWindow().top + 1; }
  int CursorCol() const { return CursorColAbs() - TextWindow().left + 1; }
  virtual std::uint16_t CursorShape() const = 0;
  virtual void SetCursorShape(std::uint16_t shape) = 0;

  // Blink mode: bit 7 blinks when on, gives bright backgrounds when off.
  virtual bool BlinkMode() const = 0;
  virtual void SetBlinkMode(bool on) = 0;

  // Time and sound. Delay shows pending changes first, then waits.
  virtual void Delay(int ms) = 0;
  // Offers the processor while waiting (short sleep, changes shown).
  virtual void Idle() = 0;
  // Shows the changes drawn so far at once, before a step that may take
  // long (nothing for a kit whose cells are its screen).
  virtual void Present() {}
  // Speaker on at hz (below 19 Hz nothing is played); NoSound switches it off.
  virtual void Sound(int hz) = 0;
  virtual void NoSound() = 0;
  // Audible signal of a beep (the terminal bell where there is no speaker).
  virtual void Bell() = 0;

  // Keyboard: 16-bit key words, character in the low byte, scan code high.
  // True with *word set when a key is waiting; remove takes it out.
  virtual bool PollKey(std::uint16_t* word, bool remove) = 0;
  // Discards every waiting key.
  virtual void FlushKeys() = 0;

  // Mouse: off until asked for; a kit without a mouse has no events.
  virtual void EnableMouse(bool) {}
  // True with *event set when a mouse event is waiting, which is removed.
  virtual bool PollMouse(MouseEvent*) { return false; }
};

// The kit the interface draws on; SetScreenKit installs it (nullptr removes).
ScreenKit& Kit();
bool HasScreenKit();
void SetScreenKit(ScreenKit* kit);

}  // namespace kelp

namespace kelp {

// Size of the screen in cells as the installed kit reports it.
inline int ScreenRows() {
  return Kit().Rows();
}
inline int ScreenCols() {
  return Kit().Cols();
}

// The kit's operations as the interface calls them.
inline void KitWrite(std::string_view text, int row, int col, std::uint8_t attr) {
  Kit().Write(text, row, col, attr);
}
inline void KitSetAttr(int count, int row, int col, std::uint8_t attr) {
  Kit().SetAttr(count, row, col, attr);
}
// Copies count cells from screen memory at (row, col) into destination.
inline void KitMoveCells(int row, int col, Cell* destination, int count) {
  Kit().ReadCells(row, col, count, destination);
}
// Copies count cells from source into screen memory at (row, col).
inline void KitMoveCells(const Cell* source, int row, int col, int count) {
  Kit().WriteCells(row, col, count, source);
}
inline void KitFlexWrite(std::string_view text, int row, int col, std::uint8_t a0, std::uint8_t a1,
                         std::uint8_t a2, std::uint8_t a3) {
  Kit().FlexWrite(text, row, col, a0, a1, a2, a3);
}
inline void KitTextWindow(int left, int top, int right, int bottom) {
  Kit().SetTextWindow(left, top, right, bottom);
}
inline void KitDelay(int ms) {
  Kit().Delay(ms);
}
inline void KitIdle() {
  Kit().Idle();
}

}  // namespace kelp
