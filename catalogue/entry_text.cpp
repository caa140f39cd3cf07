#include "catalogue/entry_text.h"

#include <string_view>

#include "platform/cp437.h"

namespace kelp {

void TerminalTextStream::Put(std::uint8_t c, std::string& out) {
  if (c == '\n') {
    out += '\n';
    line_open_ = false;
    return;
  }
  line_open_ = true;
  if ((c >= 0x20 && c < 0x7F) || c == '\t') {
    out += static_cast<char>(c);
    return;
  }
  // A terminal takes controls as commands: every one but TAB and LF is shown
  // as its glyph, as the DOS screen showed it.
  const char ch = static_cast<char>(c);
  const bool control = (c < 0x20 || c == 0x7F) && c != '\t';
  out += Cp437ToUtf8(std::string_view(&ch, 1), control);
}

std::string TerminalTextStream::Feed(std::span<const std::uint8_t> block) {
  std::string out;
  out.reserve(block.size() + block.size() / 8);
  for (const std::uint8_t c : block) {
    if (held_eof_) {
      held_eof_ = false;
      Put(0x1A, out);  // a Ctrl-Z inside the text is part of it
    }
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r') {
      Put('\n', out);
      after_cr_ = true;
    } else if (c == 0x1A) {
      held_eof_ = true;
    } else {
      Put(c, out);
    }
  }
  return out;
}

std::string TerminalTextStream::End() {
  std::string out;
  if (line_open_) out += '\n';
  held_eof_ = false;
  after_cr_ = false;
  line_open_ = false;
  return out;
}

std::optional<std::string> StoredText(std::string_view utf8, std::size_t* bad_line) {
  std::string out;
  if (utf8.empty()) return out;
  out.reserve(utf8.size() + utf8.size() / 16 + 1);
  std::size_t number = 1;
  for (std::size_t at = 0; at < utf8.size(); ++number) {
    std::size_t end = utf8.find('\n', at);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view line = utf8.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A raw control (TAB above all) is its own code; the rest as the code page has it.
    std::size_t run = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      const bool control = i < line.size() && static_cast<unsigned char>(line[i]) < 0x20;
      if (!control && i < line.size()) continue;
      std::optional<std::string> cp437 = Utf8ToCp437(line.substr(run, i - run));
      if (!cp437) {
        *bad_line = number;
        return std::nullopt;
      }
      out += *cp437;
      if (control) out += line[i];
      run = i + 1;
    }
    out += "\r\n";
    at = end + 1;
  }
  out += '\x1a';
  return out;
}

std::vector<std::uint8_t> TerminalText(std::span<const std::uint8_t> cp437) {
  TerminalTextStream stream;
  std::string utf8 = stream.Feed(cp437);
  utf8 += stream.End();
  return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace kelp
