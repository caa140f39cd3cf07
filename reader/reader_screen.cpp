/*
 * Draws the parts the reader's views share: padded rows of cells, the status line, message boxes
 * and a one-line prompt. Colours are read from the active slots at each call, and the boxes size
 * themselves from ReaderRows and ScreenCols. ShowNotice opens a window, waits through WaitEvent
 * and closes it again; AskYesNo and ShowHelp are built on it, while ReaderPrompt leaves the typing
 * to EditField.
 */
#include "reader/reader_screen.h"

#include <algorithm>

#include "collection/colour_sets.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/prompt.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace kelp {
namespace {

// Slot's foreground on the body's background; the slot itself where that
// would hide the text.
std::uint8_t OnBody(std::uint8_t body, std::uint8_t slot) {
  // The high four bits of an attribute are the background, the low four the foreground. Body 0x17
  // and slot 0x1E give 0x1E. Slot 0x71 gives 0x11, blue on blue, so the slot comes back unchanged.
  // The mask 0x07 leaves out the top background bit, and a mix equal to the body itself would not
  // stand out.
  const std::uint8_t mixed = static_cast<std::uint8_t>((body & 0xF0) | (slot & 0x0F));
  const bool hidden = (mixed & 0x0F) == ((mixed >> 4) & 0x07);
  return hidden || mixed == body ? slot : mixed;
}

}  // namespace

int ReaderRows() {
  const int rows = ScreenRows();
  return Kit().Font8x8Active() ? std::min(rows, 50) : std::min(rows, 25);
}

ReaderColours Colours() {
  ReaderColours c;
  // The body has to be set first, since the OnBody calls below mix against it.
  c.body = ColourSlot(0);
  c.frame = ColourSlot(0);
  c.title = ColourSlot(3);
  c.selected = ColourSlot(5);
  c.status = ColourSlot(6);
  c.mark = OnBody(c.body, ColourSlot(4));
  c.reserved = OnBody(c.body, ColourSlot(4));
  c.comment = OnBody(c.body, ColourSlot(7));
  c.string = OnBody(c.body, ColourSlot(2));
  c.damaged = OnBody(c.body, ColourSlot(7));
  return c;
}

ReaderEvent WaitEvent() {
  ReaderEvent e;
  for (;;) {
    // The mouse is polled before the keyboard, so a waiting mouse event is delivered first.
    // PollKey only tells that a key is there: its word is dropped and GetKey supplies the code.
    // KitIdle runs on each round that finds neither.
    if (Kit().PollMouse(&e.mouse)) {
      e.is_mouse = true;
      return e;
    }
    std::uint16_t word = 0;
    if (Kit().PollKey(&word, false)) {
      e.key = GetKey();
      return e;
    }
    KitIdle();
  }
}

void WriteCells(int row, int col, int width, std::uint8_t attr, std::string_view text) {
  // A negative width would turn into a huge size in the casts below. With width 5, "abc" is
  // written as "abc" and two blanks, which wipes whatever stood there before.
  if (width <= 0) return;
  std::string cells(text.substr(0, static_cast<std::size_t>(width)));
  cells.resize(static_cast<std::size_t>(width), ' ');
  KitWrite(cells, row, col, attr);
}

void DrawStatusLine(std::string_view text) {
  WriteCells(ReaderRows(), 1, ScreenCols(), Colours().status, text);
}

KeyCode ShowNotice(std::string_view title, const std::vector<std::string>& lines) {
  const ReaderColours c = Colours();
  // The widest line plus 4 leaves a frame column and a blank on either side. On 80 columns a line
  // of 40 gives width 44 and column 19, with its text in columns 21 to 60. Lines too long or too
  // many for the screen are cut.
  int width = static_cast<int>(title.size()) + 6;
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()) + 4);
  width = std::min(width, ScreenCols() - 4);
  const int height = std::min(static_cast<int>(lines.size()) + 2, ReaderRows() - 2);
  const int row = std::max(1, (ReaderRows() - height) / 2);
  const int col = (ScreenCols() - width) / 2 + 1;
  OpenWindow(row, col, height, width, c.body, c.title, 3, kShadowRightBelow, kEffectNone);
  if (!title.empty()) {
    std::string framed(1, ' ');
    framed.append(title).push_back(' ');
    WindowTitle(4, 10, c.title, framed);
  }
  for (int i = 0; i + 2 < height; ++i)
    WriteCells(row + 1 + i, col + 2, width - 4, c.body, lines[static_cast<std::size_t>(i)]);
  ReaderEvent e;
  // Mouse events other than a click are passed over. A click is returned as Enter, which AskYesNo
  // takes as yes.
  do {
    e = WaitEvent();
  } while (e.is_mouse && e.mouse.kind != MouseEvent::Kind::kClick);
  CloseWindowPlain();
  return e.is_mouse ? kKeyEnter : e.key;
}

bool AskYesNo(std::string_view question) {
  for (;;) {
    // A key that is no answer closes the box, and the loop opens it again.
    const KeyCode k = ShowNotice("", {std::string(question) + " (Y/N)"});
    if (k == 'y' || k == 'Y' || k == kKeyEnter) return true;
    if (k == 'n' || k == 'N' || k == kKeyEscape) return false;
  }
}

KeyCode ReaderPrompt(Text& value, std::string_view title, std::string_view prompt, int mode) {
  const ReaderColours c = Colours();
  const int row = ReaderRows() / 2 + 2;
  // On 80 columns this is 40 - 26 - 5 = 9, so the 65 columns of the window run from 9 to 73.
  const int col = ScreenCols() / 2 - ScreenCols() / 3 - 5;
  const int prompt_length = static_cast<int>(prompt.size());
  PromptChirp();
  OpenBevelWindow(row, col, 3, 65, c.body, c.body, 3, kShadowLeftBelow, kEffectNone, kEdgeSunken);
  WindowTitle(4, 10, ColourSlot(4), title);
  WriteAt(row + 1, col + 2, c.body, prompt);
  CursorOn();
  // The field starts right after the prompt and shares the line with it: a prompt of 10 characters
  // leaves a mask of 52. The prompt must therefore stay well below 62 characters. The cursor is
  // shown only while the field is edited.
  const KeyCode key =
      EditField(value, row + 1, col + prompt_length + 2, PromptEndingKeys(), PromptAllowedChars(),
                ColourSlot(6), EditorMask(62 - prompt_length), mode);
  CursorOff();
  CloseWindowPlain();
  return key;
}

void ShowHelp(std::string_view title, const std::vector<std::string>& lines) {
  ShowNotice(title, lines);
}

}  // namespace kelp
