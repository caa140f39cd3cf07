// An entry's bytes as a terminal or an editor of today wants them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <string>
#include <vector>

namespace kelp {

// The code page 437 text as UTF-8 with LF line ends (CR LF and a lone CR
// become LF), without its final Ctrl-Z (the DOS end mark), with a final LF
// when the text has none. Controls other than TAB and LF become their
// glyphs, so that nothing of the text reaches a terminal as a command.
std::vector<std::uint8_t> TerminalText(std::span<const std::uint8_t> cp437);

// The reverse of TerminalText: a UTF-8 text with LF (or CR LF) line ends as
// an entry stores it, code page 437 with CR LF line ends and the final
// Ctrl-Z (an empty text stays empty). The glyphs of the control codes give
// those codes back. Empty, with *bad_line the line (from 1), when a line holds
// bytes of no UTF-8 character or a character the code page lacks.
std::optional<std::string> StoredText(std::string_view utf8, std::size_t* bad_line);

// TerminalText of a text fed in blocks: each Feed and the End give the
// UTF-8 of what can be converted so far.
class TerminalTextStream {
 public:
  std::string Feed(std::span<const std::uint8_t> block);
  std::string End();

 private:
  void Put(std::uint8_t c, std::string& out);
  bool after_cr_ = false;     // a CR was the last byte: an LF next belongs to it
  bool held_eof_ = false;     // a Ctrl-Z was the last byte: the end mark, if nothing follows
  bool line_open_ = false;    // bytes written since the last LF
};

}  // namespace kelp
