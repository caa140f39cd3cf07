// What every view of the reader shares: the rows it draws on, the colours
// of its parts, the status line, waiting for a key or a mouse event,
// messages and questions in a box, the prompt, and the help window.
//
// Texts that come from archives or the file system (names, subjects, lines
// of a snippet) are written as plain cells: every byte is a glyph of the
// code page, never a control or a colour mark.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "ui/keyboard.h"
#include "platform/screen_kit.h"

namespace kelp {

// Rows the reader's screen takes: 25 (24 on a terminal of 24 rows), and
// with the 43/50-line font as many as the terminal has, up to 50.
int ReaderRows();

// The colours of the reader's parts, from the active colour set.
struct ReaderColours {
  std::uint8_t body;      // slot 0: window bodies and text
  std::uint8_t frame;     // slot 0: frames
  std::uint8_t title;     // slot 3: window titles and the header line
  std::uint8_t selected;  // slot 5: the selection bar
  std::uint8_t status;    // slot 6: the status line
  std::uint8_t mark;      // slot 4: the new mark and found text
  std::uint8_t reserved;  // slot 4's colour on the body: Pascal's reserved words
  std::uint8_t comment;   // slot 7's colour on the body: comments
  std::uint8_t string;    // slot 2's colour on the body: strings
  std::uint8_t damaged;   // slot 8 on the body: lines of damaged archives
};
ReaderColours Colours();

// One thing the user did: a key, or a mouse event.
struct ReaderEvent {
  bool is_mouse = false;
  KeyCode key = 0;
  MouseEvent mouse;
};
// Waits for a key or a mouse event.
ReaderEvent WaitEvent();

// The status line on the last row: the keys of the view (code page 437).
void DrawStatusLine(std::string_view text);

// Writes text as plain cells at (row, col), cut or padded to width.
void WriteCells(int row, int col, int width, std::uint8_t attr, std::string_view text);

// A message in a framed box in the middle, until a key; returns the key.
KeyCode ShowNotice(std::string_view title, const std::vector<std::string>& lines);
// A question answered with Y or N (Enter is yes, Escape no).
bool AskYesNo(std::string_view question);

// The prompt of the reader: a sunken one-line field with a title, whose
// first typed key replaces the proposal; returns the ending key (Enter,
// Escape or Down). Mode 2 turns letters into capitals, 0 keeps them.
KeyCode ReaderPrompt(Text& value, std::string_view title, std::string_view prompt, int mode);

// The help window: a title and lines of "key  what it does", until a key.
void ShowHelp(std::string_view title, const std::vector<std::string>& lines);

}  // namespace kelp
