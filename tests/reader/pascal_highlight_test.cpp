/*
 * Checks the line classifier that splits Pascal source into text, reserved words, comments and
 * strings. Lines go in one at a time with a PascalState that the caller keeps between calls; that
 * state is what carries an open comment into the next line, so lines must be given in order.
 */
#include "reader/pascal_highlight.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

// The parts of a line as letters: . text, R reserved word, C comment, S string.
std::string Parts(std::string_view line, PascalState& state) {
  std::vector<PascalPart> parts;
  ClassifyPascalLine(line, state, parts);
  std::string out;
  // The enumerator's value indexes the letters, so PascalPart must keep the order text, reserved,
  // comment, string with values 0 to 3.
  for (PascalPart p : parts) out += ".RCS"[static_cast<int>(p)];
  return out;
}

TEST(PascalHighlight, MarksReservedWordsCommentsAndStringsOfALine) {
  const struct {
    const char* line;
    const char* parts;
  } cases[] = {
      {"begin end.", "RRRRR.RRR."},
      {"BEGIN End;", "RRRRR.RRR."},
      {"WriteLn('begin');", "........SSSSSSS.."},
      {"s := 'it''s';", ".....SSSSSSS."},
      {"x := 1; { note } y", "........CCCCCCCC.."},
      {"(* a *) var", "CCCCCCC.RRR"},
      {"a := b; // end", "........CCCCCC"},
      {"c := #13#10;", ".....SSSSSS."},
      {"beginning endless", "................."},
      {"Rec.End := 1", "............"},
      {"x div 2 mod y", "..RRR...RRR.."},
      {"'unclosed", "SSSSSSSSS"},
      {"{$I-} if", "CCCCC.RR"},
      {"1end", "...."},
  };
  // Each case starts from code and must end there: an unclosed string and a // comment both stop
  // at the line's end.
  for (const auto& c : cases) {
    PascalState state = PascalState::kCode;
    EXPECT_EQ(Parts(c.line, state), c.parts) << c.line;
    EXPECT_EQ(state, PascalState::kCode) << c.line;
  }
}

TEST(PascalHighlight, CommentsRunOverLineEndsUntilTheirOwnClose) {
  PascalState state = PascalState::kCode;
  EXPECT_EQ(Parts("x { open", state), "..CCCCCC");
  EXPECT_EQ(state, PascalState::kBraceComment);
  // The comment was opened by a brace, so *) does not close it and begin stays comment.
  EXPECT_EQ(Parts("begin *) still", state), "CCCCCCCCCCCCCC");
  EXPECT_EQ(state, PascalState::kBraceComment);
  EXPECT_EQ(Parts("} begin", state), "C.RRRRR");
  EXPECT_EQ(state, PascalState::kCode);

  EXPECT_EQ(Parts("(* one", state), "CCCCCC");
  EXPECT_EQ(state, PascalState::kParenComment);
  // The mirror case: a brace inside (* is comment, and end turns reserved again only after *).
  EXPECT_EQ(Parts("} end *) end", state), "CCCCCCCC.RRR");
  EXPECT_EQ(state, PascalState::kCode);
}

TEST(PascalHighlight, ReservedWordsAreKnownInAnyCaseAndOnlyWhole) {
  for (const char* w :
       {"program", "PROCEDURE", "Function", "xor", "shl", "implementation", "until"})
    EXPECT_TRUE(IsPascalReservedWord(w)) << w;
  for (const char* w : {"writeln", "integer", "programs", "", "x", "implementations"})
    EXPECT_FALSE(IsPascalReservedWord(w)) << w;
}

}  // namespace
}  // namespace kelp
