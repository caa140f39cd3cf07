#include "driver/text_buffer.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "collection/collection_env.h"
#include "collection/fatal_stop.h"
#include "platform/dos_files.h"
#include "services/file_names.h"
#include "services/paths.h"

namespace kelp {
namespace {

struct BlockCounters {
  std::uint16_t write_position = 1;  // 1-based index of the next free byte
  std::uint32_t running_total = 1;
  // Bytes dropped because the block was full, and the first of them.
  std::uint32_t dropped = 0;
  std::uint8_t first_dropped = 0;
};

BlockCounters& Counters() {
  static BlockCounters c;
  return c;
}

// 1 + the CR LF pairs within the first length bytes of text.
std::uint16_t LinesWithin(const std::uint8_t* text, std::uint16_t length) {
  static const std::uint8_t kCrLf[2] = {13, 10};
  std::uint16_t lines = 1;
  std::size_t c = 1;  // 1-based start of the search
  while (c < length) {
    const std::size_t d = FindBytes(text + c - 1, length - c + 1, kCrLf, 2);
    if (d == kBytesNotFound) break;
    ++lines;
    c += d + 2;
  }
  return lines;
}

}  // namespace

Text TooLongMessage(const EntryHeader& header) {
  return "ERROR : " + header.Name() + " of " + header.TopicFile() + " is too long to install";
}

bool FitsTextBlock(const EntryHeader& header) {
  return header.UnpackedSize() <= TextBlockSize();
}

TextBuffer& ProgramTextBuffer() {
  static TextBuffer buffer;
  return buffer;
}

void ResetTextBlock() {
  if (TextBlock() != nullptr) std::memset(TextBlock(), 0, TextBlockSize());
  Counters() = BlockCounters{};
}

void AppendToTextBlock(const std::uint8_t* data, std::uint16_t count) {
  BlockCounters& c = Counters();
  const std::uint32_t size = TextBlockSize();
  c.running_total += count;
  if (c.running_total > size) {
    const std::uint32_t excess = c.running_total - size;
    const std::uint16_t kept = excess >= count ? 0 : static_cast<std::uint16_t>(count - excess);
    if (kept < count && c.dropped == 0) c.first_dropped = data[kept];
    c.dropped += count - kept;
    count = kept;
  }
  if (count > 0) std::memcpy(TextBlock() + c.write_position - 1, data, count);
  c.write_position = static_cast<std::uint16_t>(c.write_position + count);
  c.running_total = c.write_position;
}

std::uint16_t TextBlockFill() {
  return static_cast<std::uint16_t>(Counters().write_position - 1);
}

bool TextBlockCut() {
  // The text's own end mark alone, dropped from behind the block's last
  // byte, is put back there as the end mark: nothing of the text is lost.
  const BlockCounters& c = Counters();
  return c.dropped > 1 || (c.dropped == 1 && c.first_dropped != kEndOfText);
}

namespace {

// Ends the text of node in the block with its end mark and sets the
// program's buffer over it.
void EndTextBuffer(const EntryNode& node) {
  if (TextBlockCut()) StopWithMessage(TooLongMessage(node.header));
  std::uint8_t* block = TextBlock();
  const std::uint16_t fill = TextBlockFill();
  const bool marked = fill > 0 && block[fill - 1] == kEndOfText;
  if (!marked) block[fill] = kEndOfText;
  TextBuffer& buffer = ProgramTextBuffer();
  SetupTextBuffer(buffer, TextViewSettings{}, TextBlockSize(), block);
  // A Ctrl-Z inside the text is one of its bytes: the buffer holds the whole
  // text and its end mark, so that the entry saved is the text its key names.
  const auto whole = static_cast<std::uint16_t>(marked ? fill : fill + 1);
  if (buffer.length != whole) {
    buffer.length = whole;
    buffer.lines = LinesWithin(block, whole);
  }
}

}  // namespace

void ExtractToTextBuffer(const EntryNode& node) {
  SetExtractSink(AppendToTextBlock);
  ResetTextBlock();
  ExtractEntry(node);
  StopOnStatus(ArchiveStatus());
  EndTextBuffer(node);
}

void TextToTextBuffer(const EntryNode& node, std::span<const std::uint8_t> text) {
  ResetTextBlock();
  for (std::size_t at = 0; at < text.size(); at += kOutputBlockSize) {
    const std::size_t n = std::min<std::size_t>(kOutputBlockSize, text.size() - at);
    AppendToTextBlock(text.data() + at, static_cast<std::uint16_t>(n));
  }
  EndTextBuffer(node);
}

void SetupTextBuffer(TextBuffer& buffer, const TextViewSettings& view, std::uint16_t capacity,
                     std::uint8_t* block) {
  buffer.modified = 0;
  buffer.capacity = capacity;
  buffer.text = block;
  buffer.view = view;
  buffer.cursor_row = buffer.cursor_col = buffer.top_line = buffer.left_col = 1;
  buffer.current_line = 1;
  const void* mark = capacity > 0 ? std::memchr(block, kEndOfText, capacity) : nullptr;
  const std::size_t k =
      mark == nullptr ? 0
                      : static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - block);
  if (k == 0) {
    buffer.length = 1;
    buffer.lines = 1;
    if (capacity > 0) block[0] = kEndOfText;
    return;
  }
  buffer.length = static_cast<std::uint16_t>(k + 1);
  buffer.lines = LinesWithin(block, buffer.length);
}

int SaveTextBuffer(TextBuffer& buffer, const PathText& name, bool backup) {
  buffer.save_status = kOk;
  if (backup && FileExists(name.view())) {
    const PathText bak(ForceExtension(name.view(), "BAK"));
    dos::DeleteFile(bak);
    dos::RenameFile(name, bak);
  }
  dos::File file;
  if (StatusCode e = file.Create(name)) {
    buffer.save_status = e;
    return kSaveCreateFailed;
  }
  std::uint32_t written = 0;
  StatusCode e = file.Write(buffer.text, buffer.length, &written);
  if (e != kOk || written < buffer.length) {
    buffer.save_status = e != kOk ? e : kDiskWriteError;
    file.Close();
    return kSaveWriteFailed;
  }
  if (StatusCode c = file.Close()) {
    buffer.save_status = c;
    return kSaveCloseFailed;
  }
  buffer.modified = 0;
  return kSaveOk;
}

std::vector<std::uint8_t> TextAsSaved(std::span<const std::uint8_t> text,
                                      std::uint32_t block_size) {
  const std::size_t kept = std::min<std::size_t>(text.size(), block_size > 0 ? block_size - 1 : 0);
  std::vector<std::uint8_t> saved(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
  if (saved.empty() || saved.back() != kEndOfText) saved.push_back(kEndOfText);
  return saved;
}

}  // namespace kelp
