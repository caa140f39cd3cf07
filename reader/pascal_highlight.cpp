/*
 * Marks each character of a Pascal line as plain text, reserved word, comment or string.
 * ClassifyPascalLine goes through the line once from left to right, and at each position the first
 * matching case decides how many characters it takes. Only an open { } or (* *) comment is carried
 * to the next line, through state, so the lines of a text must be passed in order, starting from
 * kCode. Words are gathered whole and looked up through IsPascalReservedWord.
 */
#include "reader/pascal_highlight.h"

#include <algorithm>
#include <array>
#include <string>

namespace kelp {
namespace {

// Entries must be in capitals, because the lookup raises the word before it compares. Their order
// does not matter to the linear search. XOR is tested apart from this table, and the array size
// must grow with each word added.
constexpr std::array<std::string_view, 55> kReserved = {"ABSOLUTE",
                                                        "AND",
                                                        "ARRAY",
                                                        "ASM",
                                                        "BEGIN",
                                                        "CASE",
                                                        "CONST",
                                                        "CONSTRUCTOR",
                                                        "DESTRUCTOR",
                                                        "DIV",
                                                        "DO",
                                                        "DOWNTO",
                                                        "ELSE",
                                                        "END",
                                                        "EXPORTS",
                                                        "EXTERNAL",
                                                        "FILE",
                                                        "FOR",
                                                        "FORWARD",
                                                        "FUNCTION",
                                                        "GOTO",
                                                        "IF",
                                                        "IMPLEMENTATION",
                                                        "IN",
                                                        "INHERITED",
                                                        "INLINE",
                                                        "INTERFACE",
                                                        "INTERRUPT",
                                                        "LABEL",
                                                        "LIBRARY",
                                                        "MOD",
                                                        "NIL",
                                                        "NOT",
                                                        "OBJECT",
                                                        "OF",
                                                        "OR",
                                                        "PACKED",
                                                        "PRIVATE",
                                                        "PROCEDURE",
                                                        "PROGRAM",
                                                        "RECORD",
                                                        "REPEAT",
                                                        "SET",
                                                        "SHL",
                                                        "SHR",
                                                        "STRING",
                                                        "THEN",
                                                        "TO",
                                                        "TYPE",
                                                        "UNIT",
                                                        "UNTIL",
                                                        "USES",
                                                        "VAR",
                                                        "WHILE",
                                                        "WITH"};

bool WordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool IsPascalReservedWord(std::string_view word) {
  // IMPLEMENTATION, with 14 letters, is the longest entry, so a longer word is rejected without
  // copying it. A longer entry in the table would need a higher limit.
  if (word.size() > 14) return false;
  std::string upper(word);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper == "XOR" ||
         std::find(kReserved.begin(), kReserved.end(), std::string_view(upper)) != kReserved.end();
}

void ClassifyPascalLine(std::string_view line, PascalState& state, std::vector<PascalPart>& parts) {
  // One part per character, plain at first; the code below only overwrites the ones that differ.
  // Earlier contents of a reused vector are dropped.
  parts.assign(line.size(), PascalPart::kText);
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    // Open comments are tested before everything else, so a quote or a reserved word inside one
    // has no effect. Each kind is closed only by its own mark: a } inside (* *) is just comment.
    if (state == PascalState::kBraceComment) {
      while (i < n && line[i] != '}') parts[i++] = PascalPart::kComment;
      // Without a closing brace on this line the state stays, and the next line begins inside the
      // comment.
      if (i < n) {
        parts[i++] = PascalPart::kComment;
        state = PascalState::kCode;
      }
      continue;
    }
    if (state == PascalState::kParenComment) {
      // A * as the last character closes nothing, since its ) would have to be on the same line.
      while (i < n && !(line[i] == '*' && i + 1 < n && line[i + 1] == ')'))
        parts[i++] = PascalPart::kComment;
      if (i < n) {
        parts[i++] = PascalPart::kComment;
        parts[i++] = PascalPart::kComment;
        state = PascalState::kCode;
      }
      continue;
    }
    const char c = line[i];
    if (c == '{') {
      state = PascalState::kBraceComment;
      parts[i++] = PascalPart::kComment;
    } else if (c == '(' && i + 1 < n && line[i + 1] == '*') {
      // Both characters are taken here, so in (*) the star is not read again as the start of a
      // closing mark.
      state = PascalState::kParenComment;
      parts[i++] = PascalPart::kComment;
      parts[i++] = PascalPart::kComment;
    } else if (c == '/' && i + 1 < n && line[i + 1] == '/') {
      while (i < n) parts[i++] = PascalPart::kComment;
    } else if (c == '\'') {
      // A string runs to its closing quote ('' is a quote inside) or the line's end.
      parts[i++] = PascalPart::kString;
      while (i < n) {
        if (line[i] == '\'') {
          parts[i++] = PascalPart::kString;
          // In 'it''s' the quote at index 3 is followed by another, so both are taken and the
          // string goes on to index 6.
          if (i < n && line[i] == '\'') {
            parts[i++] = PascalPart::kString;
            continue;
          }
          break;
        }
        parts[i++] = PascalPart::kString;
      }
    } else if (c == '#' && i + 1 < n &&
               (line[i + 1] == '$' || (line[i + 1] >= '0' && line[i + 1] <= '9'))) {
      // Takes #13 and #$0D alike; in #13#10 the second # starts a new pass of the outer loop.
      parts[i++] = PascalPart::kString;
      while (i < n && (WordChar(line[i]) || line[i] == '$')) parts[i++] = PascalPart::kString;
    } else if (WordChar(c)) {
      std::size_t j = i;
      while (j < n && WordChar(line[j])) ++j;
      // A word beginning with a digit is a number, never a reserved word.
      const bool reserved = !(c >= '0' && c <= '9') && IsPascalReservedWord(line.substr(i, j - i));
      // A field or a qualified name (x.end, Unit.Type) is no reserved word.
      const bool qualified = i > 0 && line[i - 1] == '.' && !(i > 1 && line[i - 2] == '.');
      // After two dots the word ends a range and keeps its colour: in 1..end it is marked, in
      // x.end it is not.
      if (reserved && !qualified)
        for (std::size_t k = i; k < j; ++k) parts[k] = PascalPart::kReserved;
      i = j;
    } else {
      ++i;
    }
  }
}

}  // namespace kelp
