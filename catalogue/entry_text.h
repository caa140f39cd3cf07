// An entry's bytes as a terminal or an editor of today wants them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelp {

// The code page 437 text as UTF-8 with LF line ends (CR LF and a lone CR
// become LF), without its final Ctrl-Z (the DOS end mark), with a final LF
// when the text has none.
std::vector<std::uint8_t> TerminalText(std::span<const std::uint8_t> cp437);

}  // namespace kelp
