/*
 * Exercises the list of recently read snippets and its file: adding with Remember, writing and
 * reading back the whole list, and parsing single lines. Whole items are compared, so a field lost
 * on the way fails a test.
 */
#include "reader/reading_history.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace kelp::testing {
namespace {

class ReadingHistoryTest : public ReaderTest {};

// Different n give different entry names and keys, though n % 3 spreads them over just three
// archives: Item(10) is 0020.PAS in T1.KLP with key C0DE000Ah.
HistoryItem Item(int n) {
  return HistoryItem{PathText("C:\\KELP\\T" + std::to_string(n % 3) + ".KLP"),
                     PathText("00" + std::to_string(10 + n) + ".PAS"),
                     0xC0DE0000u + static_cast<std::uint32_t>(n),
                     Text("Subject " + std::to_string(n))};
}

TEST_F(ReadingHistoryTest, KeepsTheLastSnippetsNewestFirstBetweenRuns) {
  std::vector<HistoryItem> items;
  for (int n = 0; n < 25; ++n) Remember(items, Item(n));
  ASSERT_EQ(items.size(), kHistoryLength);
  EXPECT_EQ(items.front(), Item(24));
  // Of items 0 to 24 the newest 20 stay; 0 to 4 have dropped off the end.
  EXPECT_EQ(items.back(), Item(5));
  // Opening one again moves it to the front instead of listing it twice.
  Remember(items, Item(10));
  EXPECT_EQ(items.front(), Item(10));
  EXPECT_EQ(std::count(items.begin(), items.end(), Item(10)), 1);
  EXPECT_EQ(items.size(), kHistoryLength);

  const PathText path("C:\\READER.HST");
  ASSERT_TRUE(WriteHistory(path, items));
  EXPECT_EQ(ReadHistory(path), items);
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("READER.$$$")));
}

TEST_F(ReadingHistoryTest, LinesThatAreNoHistoryAreSkipped) {
  const std::string good = HistoryLine(Item(1));
  // The bad lines have no tabs, a key that is not hex, or empty fields; the last good line ends in
  // a bare line feed.
  drive_.WriteFile("READER.HST", "garbage\r\n" + good + "\r\nC:\\A.KLP\t0001.PAS\tNOTHEX!!\tx\r\n" +
                                     "\t\t\t\r\n" + HistoryLine(Item(2)) + "\n");
  const std::vector<HistoryItem> items = ReadHistory(PathText("C:\\READER.HST"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], Item(1));
  EXPECT_EQ(items[1], Item(2));
  EXPECT_TRUE(ReadHistory(PathText("C:\\MISSING.HST")).empty());
}

TEST_F(ReadingHistoryTest, ATabInASubjectCannotSplitItsLine) {
  HistoryItem item = Item(3);
  // Tabs separate the fields, so writing the line turns this one into a blank.
  item.subject = "with\ttab";
  HistoryItem back;
  ASSERT_TRUE(ParseHistoryLine(HistoryLine(item), &back));
  EXPECT_EQ(back.subject.str(), "with tab");
  EXPECT_EQ(back.key, item.key);
}

}  // namespace
}  // namespace kelp::testing
