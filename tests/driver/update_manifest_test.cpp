// What an update says about itself: the record in the image as compiled and
// as build-update fills it in, the rules for month, name, obsolete rows and
// titles, and the run's removals, titles and payload file name under it.
#include "driver/update_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/driver_fixture.h"
#include "driver/obsolete_items.h"
#include "driver/payload.h"
#include "driver/snippet_merge.h"
#include "driver/update_run.h"

namespace kelp::testing {
namespace {

// Shared by the record tests and the run tests. Its two rows match snippets that the removal test
// writes: one of the two in DOS.KLP, and the only one in NEW.KLP. Changing a key or a topic here
// changes what that test removes and counts.
UpdateManifest OwnMonth() {
  UpdateManifest m;
  m.month = "January, 2027";
  m.name = "KELP2701";
  // The flag must go with the rows: ManifestProblem refuses rows on a manifest that does not claim
  // a list of its own.
  m.own_obsolete_list = true;
  m.obsolete = {{"DOS.KLP", 0x1234ABCD}, {"NEW.KLP", 0x00000001}};
  m.titles = {{"NEW.KLP", "NEW TOPIC ROUTINES"}};
  return m;
}

// Runs without the fixture and reads the manifest in effect, so it holds only if a test that calls
// UseManifest puts the program's own one back.
TEST(UpdateManifestRecord, TheProgramAsCompiledIsTheAugust1997Update) {
  EXPECT_FALSE(ProgramManifestDamaged());
  EXPECT_FALSE(ProgramManifest().Describes());
  EXPECT_EQ(UpdateMonth(), "August, 1997");
  EXPECT_EQ(UpdateName(), "KELP9708");
  EXPECT_EQ(PayloadFileName(), PathText(kPayloadFileName));
  // The first line built from the default month must equal the line the introduction shows, so
  // both ways to that text agree.
  EXPECT_EQ(IntroFirstLine(UpdateMonth()), IntroLine(1));
  const std::span<const ObsoleteRow> list = UpdateObsoleteList();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), (ObsoleteRow{"EGAVGA.KLP", 0xB18CA8C3}));
  EXPECT_EQ(list.back(), (ObsoleteRow{"CMDLINE.KLP", 0xDE4433E7}));
  EXPECT_FALSE(OwnTopicTitle("NEW.KLP").has_value());
  // The record of an update that says nothing reads back as saying nothing.
  const std::vector<std::uint8_t> none = EncodeManifestRecord(UpdateManifest{});
  ASSERT_EQ(none.size(), kManifestRecordSize);
  const std::optional<UpdateManifest> back = DecodeManifestRecord(none);
  ASSERT_TRUE(back.has_value());
  // A decoded manifest that describes nothing differs from no result: the first means the defaults
  // apply, the second that the record is damaged.
  EXPECT_FALSE(back->Describes());
}

TEST(UpdateManifestRecord, EveryDescriptionReadsBackAsWritten) {
  UpdateManifest month_only;
  month_only.month = "May, 2027";
  UpdateManifest name_only;
  name_only.name = "K!#$%&'(";
  UpdateManifest empty_list;
  // An own list without rows has to survive the round trip as such. It removes nothing, while a
  // manifest with no list of its own falls back to the fixed rows.
  empty_list.own_obsolete_list = true;
  UpdateManifest full;
  full.own_obsolete_list = true;
  // Fills the list to its limit of 20 rows, with keys 0xFFFFFF01 to 0xFFFFFF14, so a key with its
  // top bit set must come back unchanged.
  for (std::uint32_t i = 1; i <= kMaxObsoleteRows; ++i)
    full.obsolete.push_back({"T" + std::to_string(i) + ".KLP", 0xFFFFFF00u + i});
  full.month = std::string("F\x82vrier, 2027");  // code page 437: e acute
  UpdateManifest titles;
  // Forty titles of full length, 40 * 65 = 2600 characters, still fit. The number in each topic
  // name keeps them distinct, since two titles for one topic are refused.
  for (int i = 0; i < 40; ++i)
    titles.titles.push_back({"NEW" + std::to_string(i) + ".KLP", std::string(kMaxTitleLength, 'A' + i % 26)});
  for (const UpdateManifest& m : {month_only, name_only, empty_list, full, titles, OwnMonth()}) {
    const std::vector<std::uint8_t> record = EncodeManifestRecord(m);
    ASSERT_EQ(record.size(), kManifestRecordSize);
    const std::optional<UpdateManifest> back = DecodeManifestRecord(record);
    ASSERT_TRUE(back.has_value()) << ManifestProblem(m);
    EXPECT_EQ(*back, m);
    EXPECT_TRUE(back->Describes());
  }
  // Titles beyond the record's room do not fit.
  UpdateManifest too_many;
  // Here the title text alone is 200 * 65 = 13000 characters. Encoding answers with an empty
  // vector, not a shortened record, so a caller has to test for that.
  for (int i = 0; i < 200; ++i)
    too_many.titles.push_back({"N" + std::to_string(i) + ".KLP", std::string(kMaxTitleLength, 'T')});
  EXPECT_TRUE(EncodeManifestRecord(too_many).empty());
}

TEST(UpdateManifestRecord, AnyChangedByteOfAFilledRecordIsDamage) {
  const std::vector<std::uint8_t> record = EncodeManifestRecord(OwnMonth());
  // The bytes in use: up to the end of the body.
  std::size_t used = record.size();
  while (used > 0 && record[used - 1] == 0) --used;
  // Flips the lowest bit, the highest bit and all bits of each byte in use. Each try starts from a
  // fresh copy, so exactly one byte differs from the sound record.
  for (std::size_t i = 0; i < used; ++i) {
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> damaged = record;
      damaged[i] ^= flip;
      EXPECT_FALSE(DecodeManifestRecord(damaged).has_value()) << "byte " << i << " ^ " << int(flip);
    }
  }
  // A record that says nothing holds nothing behind its state.
  std::vector<std::uint8_t> none = EncodeManifestRecord(UpdateManifest{});
  // Even the very last byte counts: the unused room of an empty record must stay zero, or decoding
  // refuses it.
  none[kManifestRecordSize - 1] = 1;
  EXPECT_FALSE(DecodeManifestRecord(none).has_value());
  // Not a whole record.
  EXPECT_FALSE(DecodeManifestRecord(std::span(record).first(record.size() - 1)).has_value());
}

TEST(UpdateManifestRecord, AnImageHoldsNoneOneOrSeveralRecords) {
  const std::vector<std::uint8_t> record = EncodeManifestRecord(UpdateManifest{});
  // The 1000 filler bytes put the record at offset 1000, and the 300 added behind it make the
  // search find a record that is not at the end of the image.
  std::vector<std::uint8_t> image(1000, 0x7F);
  EXPECT_EQ(FindManifestRecord(image).kind, ManifestPlace::kNone);
  image.insert(image.end(), record.begin(), record.end());
  image.resize(image.size() + 300, 'x');
  ManifestPlace place = FindManifestRecord(image);
  EXPECT_EQ(place.kind, ManifestPlace::kOne);
  EXPECT_EQ(place.offset, 1000u);
  // A marker too near the end for a whole record is none.
  std::vector<std::uint8_t> cut(record.begin(), record.begin() + 100);
  EXPECT_EQ(FindManifestRecord(cut).kind, ManifestPlace::kNone);
  // The second copy makes the place ambiguous, and the search reports that as its own kind instead
  // of settling on the first.
  image.insert(image.end(), record.begin(), record.end());
  EXPECT_EQ(FindManifestRecord(image).kind, ManifestPlace::kSeveral);
}

TEST(UpdateManifestRules, EachTextIsCheckedAsTheRunAndTheScreenNeedIt) {
  struct Case {
    const char* what;
    std::string problem;
    // True when the rule must answer with an empty problem text; any other text is a refusal.
    bool sound;
  };
  // The limit is 15 characters, which \"September, 2027\" fills exactly: 9 + 2 + 4.
  const std::string month15(kMaxMonthLength, 'M');
  const Case cases[] = {
      {"month", MonthProblem("January, 2027"), true},
      {"month of 15", MonthProblem(month15), true},
      {"month of 16", MonthProblem(month15 + "M"), false},
      {"the longest month name", MonthProblem("September, 2027"), true},
      {"empty month", MonthProblem(""), false},
      {"blank month", MonthProblem("   "), false},
      {"month with a mark", MonthProblem("~May~, 2027"), false},
      {"month with a control", MonthProblem("May\t2027"), false},
      {"name", UpdateNameProblem("KELP2701"), true},
      {"name of punctuation", UpdateNameProblem("{K}-@^_`"), true},
      {"name of 9", UpdateNameProblem("KELP27011"), false},
      {"empty name", UpdateNameProblem(""), false},
      {"name with a dot", UpdateNameProblem("KELP.27"), false},
      {"name with a space", UpdateNameProblem("KELP 27"), false},
      {"name in lower case", UpdateNameProblem("kelp2701"), false},
      {"name with a backslash", UpdateNameProblem("..\\X"), false},
      {"device name", UpdateNameProblem("CON"), false},
      {"device name LPT1", UpdateNameProblem("LPT1"), false},
      {"fallback name", UpdateNameProblem("REDEDOZI"), false},
      {"row", ObsoleteRowProblem({"DOS.KLP", 0x37FD6EB2}), true},
      {"row of key 0", ObsoleteRowProblem({"DOS.KLP", 0}), false},
      {"row without extension", ObsoleteRowProblem({"DOS", 1}), false},
      {"row out of the directory", ObsoleteRowProblem({"..\\DOS.KLP", 1}), false},
      {"row of a rewrite's name", ObsoleteRowProblem({"DOS.)1(", 1}), false},
      {"row with a wildcard", ObsoleteRowProblem({"*.KLP", 1}), false},
      {"title", TitleProblem({"NEW.KLP", "NEW ROUTINES"}), true},
      {"title of 65", TitleProblem({"NEW.KLP", std::string(65, 'T')}), true},
      {"title of 66", TitleProblem({"NEW.KLP", std::string(66, 'T')}), false},
      {"blank title", TitleProblem({"NEW.KLP", " "}), false},
      {"title with a control", TitleProblem({"NEW.KLP", "A\nB"}), false},
      {"title of a bad topic", TitleProblem({"NEW", "NEW ROUTINES"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.problem.empty(), c.sound) << c.what << ": " << c.problem;

  UpdateManifest rows;
  rows.own_obsolete_list = true;
  // The rows share a topic but have different keys, 1 to 21, so the count is the only thing wrong.
  // Cut back to two rows, the same list is accepted.
  for (std::uint32_t i = 1; i <= kMaxObsoleteRows + 1; ++i) rows.obsolete.push_back({"A.KLP", i});
  EXPECT_NE(ManifestProblem(rows).find("21 obsolete rows"), std::string::npos) << ManifestProblem(rows);
  rows.obsolete.resize(2);
  EXPECT_EQ(ManifestProblem(rows), "");
  // A duplicate is the same topic and key together, with the case of the name ignored: a.klp with
  // key 1 repeats A.KLP with key 1.
  rows.obsolete.push_back({"a.klp", 1});
  EXPECT_NE(ManifestProblem(rows).find("given twice"), std::string::npos) << ManifestProblem(rows);
  UpdateManifest titles;
  // Topics are compared without regard to case here too, and differing title texts do not make the
  // pair acceptable.
  titles.titles = {{"NEW.KLP", "ONE"}, {"new.klp", "TWO"}};
  EXPECT_NE(ManifestProblem(titles).find("two titles"), std::string::npos) << ManifestProblem(titles);
  UpdateManifest rows_without_list;
  rows_without_list.obsolete = {{"A.KLP", 1}};
  EXPECT_NE(ManifestProblem(rows_without_list), "");
}

// The run under an update of its own month.
class OwnUpdateTest : public DriverTest {
 protected:
  // UseManifest changes state that outlasts the test, so the program's own manifest is restored
  // here for the tests that follow.
  void TearDown() override {
    UseProgramManifest();
    DriverTest::TearDown();
  }
};

Snippet Keyed(const std::string& name, const std::string& topic, std::uint32_t key) {
  return {name, topic, "Subject " + name, key, "text of " + name + "\r\n\x1a"};
}

TEST_F(OwnUpdateTest, OnlyTheUpdatesOwnRowsAreRemovedNeverTheFixedTen) {
  // Only 0002.PAS carries a key from the update's rows. 0001.PAS has the same topic and must stay,
  // which shows that the key decides and not the topic alone.
  const std::string dos = SnippetArchiveBytes(
      {Keyed("0001.PAS", "DOS.KLP", 0x37FD6EB2), Keyed("0002.PAS", "DOS.KLP", 0x1234ABCD)},
      "DOS & ENVIRONMENT ROUTINES");
  const std::string misc = SnippetArchiveBytes({Keyed("0001.PAS", "MISC.KLP", 0xEAC4C320)});
  WriteTopic("DOS.KLP", dos);
  WriteTopic("MISC.KLP", misc);
  WriteTopic("NEW.KLP", SnippetArchiveBytes({Keyed("0001.PAS", "NEW.KLP", 1)}));
  UseManifest(OwnMonth());
  RemoveObsoleteItems();
  const auto& t = ObsoleteTable();
  // The table counts from 1. The update's rows fill it in their order, and the rows behind them
  // stay empty.
  EXPECT_EQ(t[1].topic_file, "DOS.KLP");
  EXPECT_EQ(t[1].key, 0x1234ABCDu);
  EXPECT_EQ(t[2].topic_file, "NEW.KLP");
  for (int row = 3; row <= kObsoleteRows; ++row) EXPECT_TRUE(t[row].topic_file.empty()) << row;
  EXPECT_EQ(Contents("DOS.KLP").Names(), (std::vector<std::string>{"0001.PAS"}));
  EXPECT_EQ(ReadTopic("MISC.KLP"), misc) << "a row of the fixed list was removed";
  // NEW.KLP lost its only snippet, so the topic file itself goes. With the one from DOS.KLP that
  // makes the two removals counted below.
  EXPECT_FALSE(TopicExists("NEW.KLP"));
  EXPECT_EQ(Update().counts.removed, 2);

  // An empty list of its own removes nothing at all.
  WriteTopic("DOS.KLP", dos);
  // The table and the counts still hold the first removal, so both are emptied before the second
  // one to let its result stand alone.
  ClearObsoleteTable();
  Update().counts = UpdateCounts{};
  UpdateManifest none;
  none.own_obsolete_list = true;
  UseManifest(none);
  RemoveObsoleteItems();
  EXPECT_EQ(ReadTopic("DOS.KLP"), dos);
  EXPECT_EQ(ReadTopic("MISC.KLP"), misc);
  EXPECT_EQ(Update().counts.removed, 0);
}

TEST_F(OwnUpdateTest, ItsTitlesNameTopicsTheTableDoesNotKnowAndOnlyThose) {
  UpdateManifest m = OwnMonth();
  // CRC.KLP already has a title in the built-in table, and that one must win over the update's.
  m.titles.push_back({"CRC.KLP", "NOT THE TABLE'S"});
  UseManifest(m);
  EXPECT_EQ(TopicTitle(TopicPath("NEW.KLP")), "NEW TOPIC ROUTINES");
  EXPECT_EQ(TopicTitle(TopicPath("new.klp")), "NEW TOPIC ROUTINES");
  EXPECT_EQ(TopicTitle(TopicPath("CRC.KLP")), "16/32 BIT CRC ROUTINES");
  EXPECT_EQ(TopicTitle(TopicPath("OTHER.KLP")), "UNKNOWN TITLE");
  // Titles follow the manifest in effect at the time of the call, so the topic is unknown again as
  // soon as the update's manifest is gone.
  UseProgramManifest();
  EXPECT_EQ(TopicTitle(TopicPath("NEW.KLP")), "UNKNOWN TITLE");
}

TEST_F(OwnUpdateTest, ThePayloadFileAndTheIntroductionTakeItsNameAndMonth) {
  UseManifest(OwnMonth());
  EXPECT_EQ(IntroLine(1),
            "This program will install the new ~KELP~ snippets for January, 2027. You ");
  // Only the first line depends on the update. Each other line is read under both manifests and
  // must be the same.
  for (int n = 2; n <= 10; ++n) {
    UseProgramManifest();
    const Text fixed = IntroLine(n);
    UseManifest(OwnMonth());
    EXPECT_EQ(IntroLine(n), fixed) << n;
  }
  // The longest month still ends inside the window's inner panel, whose
  // frame stands in column 78.
  const Text longest = IntroFirstLine(std::string(kMaxMonthLength, 'M'));
  // The tildes are marks that take no column, so they are left out of the width. With a month of
  // 15 the line shows 52 + 15 + 6 = 73 characters, the trailing space included.
  const auto shown = static_cast<int>(longest.size() - std::count(longest.begin(), longest.end(), '~'));
  // The text starts in column 5, so 73 characters end in column 5 + 73 - 1 = 77, just short of the
  // frame.
  EXPECT_EQ(5 + shown - 1, 77);

  const std::string payload = SnippetArchiveBytes({Keyed("A.PAS", "CRC.KLP", 1)});
  // The MZ header gives an image of one page with 100 bytes used, which is the 6 header bytes plus
  // 94 of filler, so the payload starts at offset 100. The length 6 is passed because the literal
  // contains zero bytes.
  drive_.WriteFile("PROG.EXE", std::string("MZ\x64\0\x01\0", 6) + std::string(94, 'p') + payload);
  Update().program_file = "C:\\PROG.EXE";
  WritePayloadOut();
  ASSERT_FALSE(Update().work_dir.empty());
  EXPECT_EQ(Update().payload_file, Update().work_dir + "\\KELP2701.DDD");
  // Only the bytes behind the image are written out, so the file must equal the payload exactly.
  EXPECT_EQ(drive_.ReadFile(Update().work_dir.str() + "/KELP2701.DDD"), payload);
}

}  // namespace
}  // namespace kelp::testing
