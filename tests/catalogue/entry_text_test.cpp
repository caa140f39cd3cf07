// An entry's bytes as text for a terminal: UTF-8, LF line ends, no Ctrl-Z.
#include "catalogue/entry_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

TEST(TerminalText, GivesUtf8LinesWithoutTheEndMark) {
  struct Case {
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"a\r\nb\r\n\x1a", "a\nb\n"},
      {"a\rb\r\n", "a\nb\n"},               // a lone CR ends a line too
      {"no end", "no end\n"},               // a last line gets its LF
      {"caf\x82\r\n\x1a", "caf\xc3\xa9\n"},  // e acute
      {"\xc9\xcd\xbb\r\n", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n"},  // box drawing
      {"tab\there\r\n", "tab\there\n"},     // controls stay controls
      {"inside\x1a it\r\n\x1a", "inside\xe2\x86\x92 it\n"},  // only the end mark goes
      {"\x1b[2J\a\x7f\r\n", "\xe2\x86\x90[2J\xe2\x80\xa2\xe2\x8c\x82\n"},  // controls as glyphs
      {"a\r\x1a", "a\n"},
      {"\x1a", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(c.cp437.data()),
                                     c.cp437.size());
    const std::vector<std::uint8_t> out = TerminalText(in);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.utf8) << c.cp437;
  }
}

}  // namespace
}  // namespace kelp
