// Terms and lines found in a text fed block by block, and the JSON writer
// the tools write their documents with.
#include "catalogue/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/entry_text.h"
#include "catalogue/json_writer.h"

namespace kelp {
namespace {

// The span points into the string and owns nothing, so the string must outlive every use of it.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every way of cutting text into blocks of the given size.
std::vector<std::string> Blocks(const std::string& text, std::size_t size) {
  std::vector<std::string> blocks;
  // The last block may be shorter: "abcde" by 2 gives "ab", "cd" and "e". An empty text gives no
  // block at all, so a finder is then never fed.
  for (std::size_t at = 0; at < text.size(); at += size) blocks.push_back(text.substr(at, size));
  return blocks;
}

TEST(TermFinder, FindsATermWhereverTheBlocksAreCut) {
  const SearchTerms terms({"needle", "x"}, kSearchText);
  const std::string text = "hay hay hay NEEDLE hay";
  // Size 1 puts each letter of the term in a block of its own, and the last size feeds the text
  // whole. A match begun in one block therefore has to go on in the next.
  for (std::size_t size = 1; size <= text.size(); ++size) {
    TermFinder finder(terms);
    for (const std::string& b : Blocks(text, size)) finder.Feed(Bytes(b));
    // The first term is there in another case and "x" is nowhere, so the result stays 1 at each
    // block size.
    EXPECT_EQ(finder.found(), 1u) << size;
  }
}

TEST(LineFinder, GivesTheNumberedLinesThatHoldATermWhateverTheLineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // "N:text"
  };
  const SearchTerms terms({"pivot", "sort"}, kSearchText);
  // A CR LF pair counts as one line end even when a cut falls between the two, as it does with
  // blocks of one character. In the third row the lines are "x", "y pivot", an empty one and
  // "sort", which makes "sort" number 4.
  const Case cases[] = {
      {"a\r\nPIVOT b\r\nc\r\nsort\r\n\x1a", {"2:PIVOT b", "4:sort"}},
      {"pivot\nno\nsort", {"1:pivot", "3:sort"}},        // LF, no last line end
      {"x\ry pivot\r\rsort\r", {"2:y pivot", "4:sort"}},  // lone CRs, an empty line
      {"nothing here\r\n\x1a", {}},
      {"", {}},
      {"pivot\x1a", {"1:pivot"}},  // the end mark is no part of the line
  };
  for (const Case& c : cases) {
    // The bound is one more than the text's length so that the empty text, too, gets one round.
    for (std::size_t size = 1; size <= c.text.size() + 1; ++size) {
      std::vector<std::string> got;
      LineFinder finder(terms, [&got](LineHit& l) {
        got.push_back(std::to_string(l.number) + ":" + l.text);
      });
      for (const std::string& b : Blocks(c.text, size)) finder.Feed(Bytes(b));
      // A last line without a line end, such as "sort" in the second row, is known to be complete
      // only here.
      finder.End();
      EXPECT_EQ(got, c.lines) << c.text << ", blocks of " << size;
    }
  }
}

TEST(LineFinder, ALineLongerThanWhatIsKeptIsStillSearchedWholeAndShownCut) {
  const SearchTerms terms({"needle"}, kSearchText);
  // The term straddles the cut, then lies far beyond it.
  for (std::size_t at : {kLongestLineKept - 3, kLongestLineKept + 5000}) {
    // With the term 3 characters before the limit, "nee" is kept and "dle" is not. A search of the
    // kept part alone would miss it.
    std::string line(kLongestLineKept + 10000, 'h');
    line.replace(at, 6, "needle");
    std::vector<LineHit> got;
    LineFinder finder(terms, [&got](LineHit& l) { got.push_back(l); });
    for (const std::string& b : Blocks(line + "\r\nsecond\r\n", 4096)) finder.Feed(Bytes(b));
    finder.End();
    // The second line holds no term, so one hit also shows that the first line's match does not
    // carry over.
    ASSERT_EQ(got.size(), 1u) << at;
    EXPECT_EQ(got[0].number, 1u);
    EXPECT_EQ(got[0].text.size(), kLongestLineKept);
  }
}

TEST(StoredText, IsTheReverseOfTerminalText) {
  const std::string stored[] = {
      "program Caf\x82;\r\n\tx := '\xc9\xcd\xbb';\r\nend.\r\n\x1a",
      "one line\r\n\x1a",
      "",
  };
  for (const std::string& s : stored) {
    // The way back must give the same bytes, including the tab, the box characters and the end
    // mark. The empty text must stay empty and gain no end mark.
    const std::vector<std::uint8_t> utf8 = TerminalText(Bytes(s));
    std::size_t bad = 0;
    const std::optional<std::string> back =
        StoredText(std::string(utf8.begin(), utf8.end()), &bad);
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
  }
  std::size_t bad = 0;
  // A lone LF becomes CR LF and a missing end mark is added.
  EXPECT_EQ(StoredText("a\r\nb\n", &bad), std::optional<std::string>("a\r\nb\r\n\x1a"));
  // Code page 437 has no euro sign, and the number handed back is that of the line, counted from
  // 1.
  EXPECT_FALSE(StoredText("fine\nfine\nthe euro \xe2\x82\xac\n", &bad));
  EXPECT_EQ(bad, 3u);
  // The byte 0xFF can stand nowhere in UTF-8, so this fails in the decoding, before any code page
  // matters.
  EXPECT_FALSE(StoredText("\xff\n", &bad));
  EXPECT_EQ(bad, 1u);
}

TEST(TerminalTextStream, GivesWhatTerminalTextGivesWhereverTheBlocksAreCut) {
  // The literal is split after \x1a because a hex escape would take the "d" as one more digit.
  const std::string text = "a\r\nb\rc\x1a" "d\r\n\x1b[2J\r\n\x1a";
  const std::vector<std::uint8_t> whole = TerminalText(Bytes(text));
  for (std::size_t size = 1; size <= text.size(); ++size) {
    TerminalTextStream stream;
    std::string got;
    for (const std::string& b : Blocks(text, size)) got += stream.Feed(Bytes(b));
    // Without this last piece, whatever the stream still holds back at the end of the blocks would
    // be lacking.
    got += stream.End();
    EXPECT_EQ(got, std::string(whole.begin(), whole.end())) << size;
  }
}

TEST(JsonWriter, PlacesCommasAndEscapesHostAndArchiveTexts) {
  JsonWriter j;
  j.BeginObject().Key("path").HostText("日本/\"G\".KLP\x1b").Key("subject").Cp437Text("Caf\x82");
  j.Key("list").BeginArray();
  for (int i = 0; i < 3; ++i) j.Break().Number(i);
  // The Break after the last number gives a line end but no comma, since no value follows it.
  j.Break().EndArray().Key("none").Null().Key("yes").Bool(true).Key("empty").BeginArray().EndArray();
  j.EndObject();
  EXPECT_EQ(j.Take(),
            "{\"path\":\"日本/\\\"G\\\".KLP\\u001b\",\"subject\":\"Café\",\"list\":[\n0,\n1,\n2\n],"
            "\"none\":null,\"yes\":true,\"empty\":[]}\n");
  // The first Take empties the writer, so the second has nothing to give, not even a line end.
  EXPECT_EQ(j.Take(), "");
}

}  // namespace
}  // namespace kelp
