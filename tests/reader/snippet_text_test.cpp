/*
 * Checks how a snippet's bytes become lines for display and how they are read out of an archive.
 * The first tests work on bytes in memory; the ReadSnippet tests write an archive, load its entry
 * list and read one entry by it. A failed read must give a fault text and no snippet text at all.
 */
#include "reader/snippet_text.h"

#include <gtest/gtest.h>

#include "reader/topic_entries.h"
#include "reader_fixture.h"

namespace kelp::testing {
namespace {

// Copies every line into a string of its own, since the SnippetText is gone when the function
// returns.
std::vector<std::string> LinesOf(const std::string& bytes) {
  const SnippetText t(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < t.LineCount(); ++i) lines.emplace_back(t.Line(i));
  return lines;
}

TEST(SnippetText, SplitsAtEachKindOfLineEndAndHidesTheFinalEndMark) {
  using V = std::vector<std::string>;
  const struct {
    std::string bytes;
    V lines;
  } cases[] = {
      {"a\r\nb\r\n\x1a", V{"a", "b"}},
      {"a\nb\n", V{"a", "b"}},
      {"a\rb", V{"a", "b"}},
      {"a\r\n\r\nb", V{"a", "", "b"}},
      {"no end", V{"no end"}},
      {"", V{}},
      {"\x1a", V{}},
      {"in\x1athe middle\r\n\x1a", V{"in\x1athe middle"}},
      {"tab\there\x01\x1b\r\n", V{"tab\there\x01\x1b"}},
  };
  // CR LF counts as one line end, and an end after the last line opens no further empty line. Only
  // a 1Ah at the very end is hidden; one in the middle stays in its line.
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.bytes;
}

TEST(SnippetText, TabsExpandToTheNextEighthColumn) {
  EXPECT_EQ(ExpandTabs("\tx"), "        x");
  // The tab stands at column 2, so it becomes 6 blanks; at column 8, as in the next case, it
  // becomes a full 8.
  EXPECT_EQ(ExpandTabs("ab\tc"), "ab      c");
  EXPECT_EQ(ExpandTabs("12345678\t9"), "12345678        9");
}

class ReadSnippetTest : public ReaderTest {};

TEST_F(ReadSnippetTest, ASnippetLargerThanTheTextBlockIsReadWhole) {
  std::string big;
  // Each line carries its own number, so the last line read can be checked against the line count.
  for (int i = 0; big.size() < 200000; ++i)
    big += "  WriteLn('line " + std::to_string(i) + "');\r\n";
  big += "\x1a";
  Snip s;
  s.text = big;
  const PathText path = WriteArchive("BIG.KLP", {s});
  const TopicEntries t = LoadTopicEntries(path);
  ASSERT_EQ(t.entries.size(), 1u);
  const SnippetRead r = ReadSnippet(path, t.entries[0]);
  ASSERT_EQ(r.status, kOk) << r.fault.str();
  // The bytes keep the end mark, though it shows as no line.
  EXPECT_EQ(r.text.bytes().size(), big.size());
  EXPECT_GT(r.text.bytes().size(), 64000u);
  EXPECT_EQ(std::string(r.text.Line(r.text.LineCount() - 1)),
            "  WriteLn('line " + std::to_string(r.text.LineCount() - 1) + "');");
}

TEST_F(ReadSnippetTest, ATextThatFailsItsCheckIsSaidDamagedAndNotShown) {
  for (bool stored : {false, true}) {
    Snip s;
    s.stored = stored;
    s.text = "program Damaged;\r\nbegin WriteLn('some text of length'); end.\r\n\x1a";
    std::string bytes = ArchiveBytes({s}, "T");
    // One byte of the data changed: the CRC no longer agrees.
    bytes[DataOffset({s}, 0) + 5] ^= 0x20;
    drive_.WriteFile("KELP/BAD.KLP", bytes);
    const PathText path("C:\\KELP\\BAD.KLP");
    const TopicEntries t = LoadTopicEntries(path);
    ASSERT_EQ(t.entries.size(), 1u);
    const SnippetRead r = ReadSnippet(path, t.entries[0]);
    EXPECT_NE(r.status, kOk) << stored;
    EXPECT_TRUE(r.fault.starts_with("damaged: ")) << r.fault.str();
    // Nothing of the damaged text is handed over, not even the part before the changed byte.
    EXPECT_EQ(r.text.LineCount(), 0u) << stored;
    EXPECT_TRUE(r.text.bytes().empty()) << stored;
  }
}

TEST_F(ReadSnippetTest, AnArchiveThatIsGoneIsSaidDamaged) {
  Snip s;
  const PathText path = WriteArchive("GONE.KLP", {s});
  const TopicEntries t = LoadTopicEntries(path);
  ASSERT_EQ(t.entries.size(), 1u);
  // Removed after the entry list was loaded, so the failure comes from ReadSnippet itself.
  std::filesystem::remove(drive_.Host("KELP/GONE.KLP"));
  const SnippetRead r = ReadSnippet(path, t.entries[0]);
  EXPECT_NE(r.status, kOk);
  EXPECT_TRUE(r.fault.starts_with("damaged: ")) << r.fault.str();
}

}  // namespace
}  // namespace kelp::testing
