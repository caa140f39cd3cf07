// The snippet text buffer: the one text block that receives a decompressed
// payload entry, the buffer record laid over it, and the save of the buffer
// to a file.
//
// The block itself belongs to the collection environment; this unit owns
// the write position and the running total of an extraction, and the one
// TextBuffer of the program. Extraction failures end the run through the
// fatal stop; a save reports its outcome as a number.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/entry_list.h"
#include "common/status.h"
#include "common/text.h"

namespace kelp {

// Settings of an editor view over the buffer; this program never opens one.
struct TextViewSettings {
  std::uint8_t top = 1;
  std::uint8_t left = 1;
  std::uint8_t height = 25;
  std::uint8_t width = 80;
  std::uint8_t text_attr = 0x07;
  std::uint8_t frame_attr = 0x07;
  bool insert_mode = true;
  bool auto_indent = false;
};

struct TextBuffer {
  std::uint8_t* text = nullptr;  // the text block
  std::uint16_t capacity = 0;    // size of the block
  std::uint16_t length = 0;      // bytes up to and including the first 0x1A (set up), or the
                                 // whole extracted text with its end mark
  std::uint16_t lines = 0;       // 1 + CR LF pairs within length
  std::uint8_t modified = 0;
  std::uint16_t cursor_row = 1;
  std::uint16_t cursor_col = 1;
  std::uint16_t top_line = 1;
  std::uint16_t left_col = 1;
  std::uint16_t current_line = 1;
  TextViewSettings view;
  // The file-system status behind the last failed save (101 for a short write).
  StatusCode save_status = kOk;
};

// Save results.
inline constexpr int kSaveOk = 0;
inline constexpr int kSaveCreateFailed = 6;
inline constexpr int kSaveWriteFailed = 7;
inline constexpr int kSaveCloseFailed = 8;

inline constexpr std::uint8_t kEndOfText = 0x1A;

// The program's one text buffer.
TextBuffer& ProgramTextBuffer();

// Starts an extraction into the block: zero-filled, write position and running total 1.
void ResetTextBlock();
// The extract sink: appends count bytes at the write position; bytes beyond
// the block's size − 1 are dropped.
void AppendToTextBlock(const std::uint8_t* data, std::uint16_t count);
// Bytes of text in the block (write position − 1).
std::uint16_t TextBlockFill();
// True when the last extraction dropped bytes of text because the block was
// full; a text's final end mark alone, dropped there, is no loss (the end
// mark takes the block's last byte).
bool TextBlockCut();

// "ERROR : " + the entry's name + " of " + its topic file + " is too long to install".
Text TooLongMessage(const EntryHeader& header);
// False when the entry's text, by its unpacked size, cannot fit the block with
// its end mark. A text as long as the block fits only when its last byte is
// its own end mark, which only its extraction shows.
bool FitsTextBlock(const EntryHeader& header);
// Extracts the payload entry of node from the open archive into the block and
// sets the program's buffer over it, the whole text with its end mark (a
// Ctrl-Z inside included); any failure ends the run. A text that does not
// fit the block ends the run with a message naming the entry.
void ExtractToTextBuffer(const EntryNode& node);
// As ExtractToTextBuffer, the entry's bytes given as text, decoded and
// checked before.
void TextToTextBuffer(const EntryNode& node, std::span<const std::uint8_t> text);
// Lays buffer over block and measures the text in it (see TextBuffer).
void SetupTextBuffer(TextBuffer& buffer, const TextViewSettings& view, std::uint16_t capacity,
                     std::uint8_t* block);
// Writes the first length bytes of the buffer to name (an existing file
// renamed to .BAK first when backup is set); kSaveOk, kSaveCreateFailed,
// kSaveWriteFailed or kSaveCloseFailed, the cause in buffer.save_status.
int SaveTextBuffer(TextBuffer& buffer, const PathText& name, bool backup);
// The bytes that the extraction of text into a block of block_size bytes and
// the save of the buffer over it write: at most block_size − 1 bytes of
// text, with an end mark behind them unless the last of them is one.
std::vector<std::uint8_t> TextAsSaved(std::span<const std::uint8_t> text, std::uint32_t block_size);

}  // namespace kelp
