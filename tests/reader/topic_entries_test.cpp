/*
 * Loads the entry list of one archive and checks its sort orders, its display lines and what is
 * left of it after damage. Sorting fills order with indices into entries, so the expected results
 * are lists of positions in the archive.
 */
#include "reader/topic_entries.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace kelp::testing {
namespace {

class TopicEntriesTest : public ReaderTest {};

TEST_F(TopicEntriesTest, SortModesOrderAsTheEntryListInsertsThem) {
  // name, author, subject, date
  const struct {
    const char* name;
    const char* author;
    const char* subject;
    std::uint16_t date;
  } rows[] = {
      {"0001.PAS", "Zed", "Sorting", DosDate(1997, 8, 3)},
      {"0002.PAS", "Amy", "strings", DosDate(1997, 8, 1)},
      {"0003.PAS", "Amy", "Sorting", DosDate(1997, 8, 3)},
      {"0004.PAS", "Bob", "Arrays", DosDate(1996, 1, 1)},
  };
  std::vector<Snip> snips;
  for (const auto& r : rows) {
    Snip s;
    s.name = r.name;
    s.author = r.author;
    s.subject = r.subject;
    s.date = r.date;
    snips.push_back(s);
  }
  // One list serves all the sort modes below in turn, so each result must not depend on the order
  // left by the sort before.
  TopicEntries t = LoadTopicEntries(WriteArchive("T.KLP", snips));
  ASSERT_EQ(t.entries.size(), 4u);
  EXPECT_TRUE(t.fault.empty());
  const struct {
    SortMode mode;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {SortMode::kNumber, {0, 1, 2, 3}},
      // Equal keys: the entry read later comes first.
      {SortMode::kFrom, {2, 1, 3, 0}},
      // Byte order: capitals before small letters.
      {SortMode::kSubject, {3, 2, 0, 1}},
      {SortMode::kDate, {3, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    // By sender, both entries of Amy come first with the later one ahead: 2, 1, then Bob's 3 and
    // Zed's 0. By date the oldest leads, and 2 stands before 0 as both are of 1997-08-03.
    SortTopicEntries(t, c.mode);
    EXPECT_EQ(t.order, c.order) << SortModeName(c.mode);
  }
}

TEST_F(TopicEntriesTest, TheSortKeyGoesRoundAllFourModes) {
  EXPECT_EQ(NextSortMode(SortMode::kNumber), SortMode::kFrom);
  EXPECT_EQ(NextSortMode(SortMode::kFrom), SortMode::kSubject);
  EXPECT_EQ(NextSortMode(SortMode::kSubject), SortMode::kDate);
  // The last mode leads back to the first.
  EXPECT_EQ(NextSortMode(SortMode::kDate), SortMode::kNumber);
}

TEST_F(TopicEntriesTest, TheListLineMarksNewEntriesInTheFirstColumn) {
  EntryHeader h;
  h.SetName("0042.PAS");
  h.SetSubject("Fast CRC");
  h.SetAuthor("Jane Doe");
  h.SetFileDate(DosDate(1997, 8, 30));
  // The entry is of 1997-08-30, so it is new when counting from 1 August and old when counting
  // from 1 September.
  const NewMark from_august{*ParseIsoDate("1997-08-01")};
  const NewMark from_september{*ParseIsoDate("1997-09-01")};
  const Text fresh = EntryLine(h, from_august, 78);
  const Text old = EntryLine(h, from_september, 78);
  ASSERT_EQ(fresh.size(), 78u);
  EXPECT_EQ(fresh[0], '*');
  EXPECT_EQ(old[0], ' ');
  // The mark is the only difference; the other columns stay where they are.
  EXPECT_EQ(fresh.substr(1).str(), old.substr(1).str());
  // The name fills 12 columns from column 2, the subject starts at column 15 and the date takes
  // the last 10 of the 78.
  EXPECT_EQ(fresh.substr(2, 12).str(), "0042.PAS    ");
  EXPECT_EQ(fresh.substr(15, 8).str(), "Fast CRC");
  EXPECT_NE(fresh.find("Jane Doe"), Text::npos);
  EXPECT_EQ(fresh.substr(68).str(), "1997-08-30");
}

TEST_F(TopicEntriesTest, ADamagedArchiveKeepsTheEntriesBeforeTheDamageAndSaysIt) {
  std::vector<Snip> snips(3);
  for (std::size_t i = 0; i < snips.size(); ++i)
    snips[i].name = "000" + std::to_string(i + 1) + ".PAS";
  std::string bytes = ArchiveBytes(snips, "T");
  // The third header's method ID overwritten: the walk stops there.
  const std::size_t third = DataOffset(snips, 2) - 2 - 187 - snips[2].name.size();
  bytes[third + 2] = 'X';
  drive_.WriteFile("KELP/D.KLP", bytes);
  const TopicEntries t = LoadTopicEntries(PathText("C:\\KELP\\D.KLP"));
  EXPECT_EQ(t.entries.size(), 2u);
  // The entries alone would look like a whole archive of two, so the fault text must tell of the
  // damage.
  EXPECT_FALSE(t.fault.empty());
}

}  // namespace
}  // namespace kelp::testing
