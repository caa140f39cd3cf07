// The parts of a Pascal text the text window colours: reserved words,
// comments ({ }, (* *) and //) and strings ('...' and #nn character codes).
// Comments run over line ends; the state between lines says in which.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelp {

enum class PascalPart : std::uint8_t { kText, kReserved, kComment, kString };

// Where a line begins: outside comments, in a { } or in a (* *) comment.
enum class PascalState : std::uint8_t { kCode, kBraceComment, kParenComment };

// The part of each character of line, starting in state; state becomes the
// state at the line's end.
void ClassifyPascalLine(std::string_view line, PascalState& state, std::vector<PascalPart>& parts);
// True for a reserved word of Pascal, in any case.
bool IsPascalReservedWord(std::string_view word);

}  // namespace kelp
