/*
 * Searches a small collection of archives for terms and checks which entries are hit, where the
 * first matching line is, and how damage and early stops are reported. SetUp writes the archives
 * and scans them into topics_; Search then runs over that list with a worker pool of the wanted
 * size. One test repeats the search archive by archive through the catalogue's own search and
 * expects the same hits in the same order.
 */
#include "reader/snippet_search.h"

#include <gtest/gtest.h>

#include "catalogue/archive_survey.h"
#include "catalogue/collection_search.h"
#include "reader/topic_catalogue.h"
#include "reader_fixture.h"

namespace kelp::testing {
namespace {

class SnippetSearchTest : public ReaderTest {
 protected:
  // Puts "quick" into all three snippets by different ways: the text of 0001.PAS, the keywords of
  // 0002.PAS and a line of 0003.PAS that starts with a tab. The scan lists topics by file name, so
  // A.KLP is topic 0, B.KLP topic 1 and the foreign C.KLP topic 2.
  void SetUp() override {
    ReaderTest::SetUp();
    Snip a;
    a.name = "0001.PAS";
    a.subject = "Fast sorting";
    a.text = "program Sort;\r\n{ quick }\r\nbegin\r\n  QuickSort(A, 1, N);\r\nend.\r\n\x1a";
    Snip b;
    b.name = "0002.PAS";
    b.subject = "Strings";
    b.keywords = "QUICK";
    b.text = "program Str;\r\nbegin\r\nend.\r\n\x1a";
    Snip c;
    c.name = "0003.PAS";
    c.subject = "Nothing here";
    c.text = "program Other;\r\n\tx := Quick;\r\n\x1a";
    WriteArchive("A.KLP", {a, b});
    WriteArchive("B.KLP", {c});
    drive_.WriteFile("KELP/C.KLP", "foreign bytes");
    topics_ = ScanTopics(PathText("C:\\KELP"), std::nullopt);
  }
  std::vector<SearchHit> Search(const std::vector<std::string>& terms, unsigned threads) {
    WorkerPool pool(threads);
    return SearchCollection(pool, topics_, terms, nullptr);
  }
  std::vector<TopicInfo> topics_;
};

TEST_F(SnippetSearchTest, HitsHoldEveryTermAndNameTheFirstLineWithOne) {
  // The hits and their order must not depend on the number of threads, and a pool of 0 must work
  // too.
  for (unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    const std::vector<SearchHit> hits = Search({"quick"}, threads);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].topic, 0u);
    EXPECT_EQ(hits[0].entry.header.Name().str(), "0001.PAS");
    EXPECT_TRUE(hits[0].in_text);
    EXPECT_EQ(hits[0].line, 1u);
    EXPECT_EQ(hits[0].line_text, "{ quick }");
    // Found in the keywords only.
    EXPECT_EQ(hits[1].entry.header.Name().str(), "0002.PAS");
    EXPECT_FALSE(hits[1].in_text);
    EXPECT_EQ(hits[2].topic, 1u);
    EXPECT_EQ(hits[2].line, 1u);
    // The line text comes with its tab expanded to eight blanks.
    EXPECT_EQ(hits[2].line_text, "        x := Quick;");
  }
  // Every term, not necessarily in the same place.
  const std::vector<SearchHit> both = Search({"QUICK", "sorting"}, 2);
  // In 0001.PAS the text holds one term and the subject the other, in another case of letters;
  // 0002.PAS has only QUICK and drops out.
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].entry.header.Name().str(), "0001.PAS");
  EXPECT_TRUE(Search({"quick", "nowhere"}, 2).empty());
}

TEST_F(SnippetSearchTest, FindsWhatTheCatalogueSearchOfEveryPlaceFinds) {
  for (const std::vector<std::string>& terms :
       {std::vector<std::string>{"program"}, {"begin", "end"}, {"str"}, {"A.KLP"}, {"an author"}}) {
    std::vector<std::string> expected;
    WorkerPool pool(2);
    const SearchTerms search(terms, kEverySearchPlace);
    for (const TopicInfo& t : topics_) {
      // Foreign files cannot be opened as archives, so the reference search passes over them.
      if (!t.Openable()) continue;
      ASSERT_EQ(OpenTopicArchive(t.path), TopicOpen::kOpened);
      const ArchiveSurvey s = SurveyOpenArchive(0);
      SearchCallbacks report;
      report.hit = [&](std::size_t, const ArchiveEntry& e, const std::vector<LineHit>&) {
        expected.push_back(t.file_name.str() + ":" + e.header.Name().str());
      };
      report.damaged = [](std::size_t, const ArchiveEntry&, StatusCode) {};
      SearchOpenArchive(pool, search, s.entries, report);
      // The survey and the search name no archive but work on the one now open, so it is closed
      // before the next is opened.
      ResetArchiveUnit();
    }
    std::vector<std::string> got;
    for (const SearchHit& h : Search(terms, 2))
      got.push_back(topics_[h.topic].file_name.str() + ":" + h.entry.header.Name().str());
    EXPECT_EQ(got, expected) << terms[0];
  }
}

TEST_F(SnippetSearchTest, AnEntryThatFailsItsCheckIsListedAsDamagedNotAsAHit) {
  Snip bad;
  bad.name = "0009.PAS";
  // Stored data lie in the archive as plain text, so the flipped bit at offset 3 turns "program"
  // into "profram" and the entry fails its check.
  bad.stored = true;
  bad.text = "program Quick;\r\n\x1a";
  std::string bytes = ArchiveBytes({bad}, "D");
  bytes[DataOffset({bad}, 0) + 3] ^= 0x01;
  drive_.WriteFile("KELP/D.KLP", bytes);
  // The list from SetUp was made before D.KLP existed.
  topics_ = ScanTopics(PathText("C:\\KELP"), std::nullopt);
  // No entry holds this term, so the one result can only be the damage report.
  const std::vector<SearchHit> hits = Search({"nothing-matches-this"}, 2);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NE(hits[0].damaged, kOk);
  EXPECT_EQ(hits[0].entry.header.Name().str(), "0009.PAS");
}

TEST_F(SnippetSearchTest, TheProgressCallCanStopTheSearchBetweenArchives) {
  WorkerPool pool(2);
  std::vector<std::size_t> seen;
  const std::vector<SearchHit> hits =
      SearchCollection(pool, topics_, {"quick"}, [&](std::size_t i) {
        seen.push_back(i);
        return i == 0;
      });
  // The call comes before each archive is searched: false at index 1 keeps B.KLP from being
  // searched, and index 2 is not asked about.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(hits.size(), 2u);  // the hits of A.KLP only
}

TEST(SearchWords, SplitsAtBlanks) {
  // Leading, doubled and trailing blanks make no empty words.
  EXPECT_EQ(SearchWords("  quick  sort "), (std::vector<std::string>{"quick", "sort"}));
  EXPECT_TRUE(SearchWords("   ").empty());
}

}  // namespace
}  // namespace kelp::testing
