#include "catalogue/entry_text.h"

#include <string_view>

#include "platform/cp437.h"

namespace kelp {

std::vector<std::uint8_t> TerminalText(std::span<const std::uint8_t> cp437) {
  std::string lines;
  lines.reserve(cp437.size());
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const std::uint8_t c = cp437[i];
    if (c == 0x1A) break;
    if (c == '\r') {
      lines += '\n';
      if (i + 1 < cp437.size() && cp437[i + 1] == '\n') ++i;
    } else {
      lines += static_cast<char>(c);
    }
  }
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  const std::string utf8 = Cp437ToUtf8(lines, false);
  return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace kelp
