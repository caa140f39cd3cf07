/*
 * Scans directories of topic archives and checks the listing, each topic's state and the count of
 * new entries. Entries are new from a cut-off day on, which is either given as a NewMark or
 * reckoned back from the newest entry of all archives scanned. The tests build archives with
 * chosen dates, so the expected counts can be worked out by hand.
 */
#include "reader/topic_catalogue.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace kelp::testing {
namespace {

class TopicCatalogueTest : public ReaderTest {
 protected:
  // Sets only what the listing tests vary; the other fields keep the defaults of Snip.
  static Snip Dated(const std::string& name, std::uint16_t date) {
    Snip s;
    s.name = name;
    s.date = date;
    return s;
  }
};

TEST_F(TopicCatalogueTest, ListsEveryTopicFileByNameWithItsStateNeverOpeningAForeignOne) {
  WriteArchive("MATH.KLP",
               {Dated("0001.PAS", DosDate(1997, 8, 1)), Dated("0002.PAS", DosDate(1997, 8, 2))},
               "MATH ROUTINES");
  WriteArchive("CRT.KLP", {Dated("0001.PAS", DosDate(1997, 8, 1))}, "SCREEN ROUTINES");
  drive_.WriteFile("KELP/JUNK.KLP", "this is no snippet archive at all");
  // An archive cut in the middle of its second entry.
  const std::vector<Snip> two = {Dated("0001.PAS", DosDate(1997, 8, 1)),
                                 Dated("0002.PAS", DosDate(1997, 8, 1))};
  const std::string whole = ArchiveBytes(two, "CUT");
  // The second entry's header takes 197 bytes before its data, so 20 bytes short of the data lies
  // inside that header. The first entry is whole and still counts, but the archive header with the
  // title at the end is gone.
  drive_.WriteFile("KELP/CUT.KLP", whole.substr(0, DataOffset(two, 1) - 20));
  drive_.WriteFile("KELP/EMPTY.KLP", ArchiveBytes({}, "NOTHING YET"));
  drive_.WriteFile("KELP/README.TXT", "not a topic");

  const std::vector<TopicInfo> topics = ScanTopics(PathText("C:\\KELP"), std::nullopt);
  // README.TXT lacks the topic extension and is left out.
  ASSERT_EQ(topics.size(), 5u);
  const struct {
    const char* file;
    TopicState state;
    std::uint32_t entries;
    const char* title;
  } expected[] = {
      {"CRT.KLP", TopicState::kWhole, 1, "SCREEN ROUTINES"},
      {"CUT.KLP", TopicState::kDamaged, 1, ""},
      {"EMPTY.KLP", TopicState::kEmpty, 0, "NOTHING YET"},
      {"JUNK.KLP", TopicState::kForeign, 0, ""},
      {"MATH.KLP", TopicState::kWhole, 2, "MATH ROUTINES"},
  };
  // The table is in order of file names, not in the order the files were written.
  for (std::size_t i = 0; i < topics.size(); ++i) {
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(topics[i].file_name.str(), expected[i].file);
    EXPECT_EQ(topics[i].state, expected[i].state);
    EXPECT_EQ(topics[i].entries, expected[i].entries);
    EXPECT_EQ(topics[i].title.str(), expected[i].title);
    // A fault text is there exactly when the topic is damaged or foreign.
    EXPECT_EQ(topics[i].fault.empty(),
              expected[i].state == TopicState::kWhole || expected[i].state == TopicState::kEmpty);
  }
  EXPECT_FALSE(topics[3].Openable());
  // Damage does not bar a topic from being opened, as its entries before the damage can still be
  // read; a foreign file is barred.
  EXPECT_TRUE(topics[1].Openable());
}

TEST_F(TopicCatalogueTest, NewEntriesCountFromTheNewestEntryOfTheWholeCollection) {
  // The newest entry lies in the last archive: an older archive's newest
  // entries are not new when they are older than the cut-off.
  WriteArchive("A.KLP",
               {Dated("0001.PAS", DosDate(1997, 6, 1)), Dated("0002.PAS", DosDate(1997, 6, 20)),
                Dated("0003.PAS", DosDate(1997, 8, 1))});
  WriteArchive("B.KLP",
               {Dated("0001.PAS", DosDate(1997, 7, 30)), Dated("0002.PAS", DosDate(1997, 7, 31)),
                Dated("0003.PAS", DosDate(1997, 8, 30)), Dated("0004.PAS", 0)});
  NewMark used;
  const std::vector<TopicInfo> topics = ScanTopics(PathText("C:\\KELP"), std::nullopt, &used);
  ASSERT_EQ(topics.size(), 2u);
  // The newest entry is of 1997-08-30, and 30 days before it is 1997-07-31. That day itself is
  // new, while the entry of 1997-07-30 is one day too old.
  EXPECT_EQ(IsoDayText(used.first_new_day).str(), "1997-07-31");
  EXPECT_EQ(topics[0].new_entries, 1u);  // 1997-08-01
  EXPECT_EQ(topics[1].new_entries, 2u);  // 1997-07-31 and 1997-08-30; the undated one is not
  EXPECT_EQ(topics[1].entries, 4u);

  // A mark given counts by itself.
  const std::vector<TopicInfo> since_june =
      ScanTopics(PathText("C:\\KELP"), NewMark{*ParseIsoDate("1997-06-15")}, &used);
  // A given mark is handed back unchanged; the newest entry plays no part.
  EXPECT_EQ(IsoDayText(used.first_new_day).str(), "1997-06-15");
  // In A.KLP the entries of 06-20 and 08-01 lie after 06-15; in B.KLP all three dated ones do, and
  // the undated one is again left out.
  EXPECT_EQ(since_june[0].new_entries, 2u);
  EXPECT_EQ(since_june[1].new_entries, 3u);
  // The survey of one topic counts as the scan does.
  EXPECT_EQ(
      SurveyTopic(PathText("C:\\KELP"), PathText("A.KLP"), NewMark{*ParseIsoDate("1997-06-15")})
          .new_entries,
      2u);
}

TEST_F(TopicCatalogueTest, AnArchiveWhoseEntriesSpanMoreThanTheWindowKeepsOnlyItsRecentDays) {
  // Entries in any order of dates: the newest decides, earlier ones drop out.
  std::vector<Snip> snips;
  // While 08-29 is the newest, 08-01 is within 30 days of it. It must drop out again once 09-15 is
  // read and moves the cut-off to 08-16.
  const std::uint16_t dates[] = {DosDate(1997, 8, 29), DosDate(1995, 1, 1),  DosDate(1997, 8, 1),
                                 DosDate(1997, 7, 1),  DosDate(1997, 9, 15), DosDate(1997, 8, 16)};
  for (std::size_t i = 0; i < std::size(dates); ++i)
    snips.push_back(Dated("000" + std::to_string(i) + ".PAS", dates[i]));
  WriteArchive("C.KLP", snips);
  const std::vector<TopicInfo> topics = ScanTopics(PathText("C:\\KELP"), std::nullopt);
  ASSERT_EQ(topics.size(), 1u);
  // Newest 1997-09-15: new from 1997-08-16 on.
  EXPECT_EQ(topics[0].new_entries, 3u);
}

TEST_F(TopicCatalogueTest, AMissingDirectoryIsToldApartFromOneWithoutTopics) {
  StatusCode status = kOk;
  EXPECT_TRUE(TopicFilesOf(PathText("C:\\NOWHERE"), &status).empty());
  EXPECT_EQ(status, kPathNotFound);
  drive_.WriteFile("EMPTY/NOTE.TXT", "x");
  // The status still holds the error of the call before, so the scan must set it to kOk itself.
  EXPECT_TRUE(TopicFilesOf(PathText("C:\\EMPTY"), &status).empty());
  EXPECT_EQ(status, kOk);
}

}  // namespace
}  // namespace kelp::testing
