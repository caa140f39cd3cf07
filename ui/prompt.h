// The prompt window and its masked one-line editor.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "ui/keyboard.h"

namespace kelp {

using KeySet = std::bitset<256>;

// The keys that end the prompt: Enter, Escape and Down.
KeySet PromptEndingKeys();
// The characters the prompt accepts: 32-168 and 224-239.
KeySet PromptAllowedChars();

// Start-up: builds the string of 250 '#' that prompt masks are cut from.
void InitLineEditor();
// The first length characters of the mask string (at most 250).
std::string_view EditorMask(int length);

// Edits value in the field at (row, col) whose length is the mask's; returns
// the ending key's code. Value keeps every change, also on Escape. Mode 2
// turns letters into capitals.
KeyCode EditField(Text& value, int row, int col, const KeySet& ending, const KeySet& allowed,
                  std::uint8_t field_attr, std::string_view mask, int mode);
// Opens the prompt window with title and prompt text, edits value in its
// field and closes the window; returns the ending key's code. History is not offered.
KeyCode PromptLine(Text& value, std::string_view title, std::string_view prompt, std::uint8_t attr,
                   std::uint8_t field_attr, std::uint8_t title_attr, int mode, int history);

}  // namespace kelp
