#include "catalogue/entry_text.h"

#include <string_view>

#include "platform/cp437.h"

namespace kelp {

std::vector<std::uint8_t> TerminalText(std::span<const std::uint8_t> cp437) {
  std::string lines;
  lines.reserve(cp437.size());
  // The end mark goes; a Ctrl-Z inside the text is part of it.
  const std::size_t size = !cp437.empty() && cp437.back() == 0x1A ? cp437.size() - 1 : cp437.size();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = cp437[i];
    if (c == '\r') {
      lines += '\n';
      if (i + 1 < size && cp437[i + 1] == '\n') ++i;
    } else {
      lines += static_cast<char>(c);
    }
  }
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  const std::string utf8 = Cp437ToUtf8(lines, false);
  return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace kelp
