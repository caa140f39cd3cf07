// The run's model of the collection: a reading stands only while the
// archive's file is the one read and unchanged, never without the lock for a
// file changed in the last seconds; a plan of the dry run stands for its
// archive, which is known by the file its name leads to.
#include "driver/collection_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "driver/driver_fixture.h"
#include "driver/snippet_merge.h"

namespace kelp::testing {
namespace {

class CollectionModelTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(3, "CRC.KLP", 50)));
  }
  // Reads CRC.KLP and records the reading, as the run does.
  static void Read(CollectionModel& model, const std::string& file = "CRC.KLP") {
    const ArchiveLook look = ReadTopicArchive(TopicPath(file));
    ASSERT_EQ(look.standing, Standing::kArchive);
    model.Record(TopicPath(file), look);
  }
  // Whether the standing look of file holds key: "held", "not held", or
  // "unknown" when no look stands.
  static std::string Holds(const CollectionModel& model, std::uint32_t key, bool settled_only = true,
                           const std::string& file = "CRC.KLP") {
    const ArchiveLook* look = model.Standing(TopicPath(file), settled_only);
    if (look == nullptr) return "unknown";
    return std::any_of(look->entries.begin(), look->entries.end(),
                       [&](const LookedEntry& e) { return e.key == key; })
               ? "held"
               : "not held";
  }
  static std::vector<std::string> Names(const ArchiveLook& look) {
    std::vector<std::string> names;
    for (const LookedEntry& e : look.entries) names.push_back(e.name.str());
    return names;
  }
  std::filesystem::path Host() const { return drive_.Host("coll/CRC.KLP"); }
};

TEST_F(CollectionModelTest, AnUnchangedArchiveAnswersForEveryKeyFromOneReading) {
  CollectionModel model(0);
  EXPECT_EQ(Holds(model, 51), "unknown");
  Read(model);
  for (std::uint32_t key : {51u, 52u, 53u}) EXPECT_EQ(Holds(model, key), "held") << key;
  for (std::uint32_t key : {50u, 54u, 0u}) EXPECT_EQ(Holds(model, key), "not held") << key;
  EXPECT_EQ(Holds(model, 51, true, "DOS.KLP"), "unknown");
  EXPECT_FALSE(model.ChangedByRun(TopicPath("CRC.KLP")));
}

// Every way another writer or the user can change the file under the name:
// each leaves what was read unknown.
TEST_F(CollectionModelTest, AnyChangeOfTheFileMakesWhatWasReadUnknown) {
  const std::string same_size = SnippetArchiveBytes(NumberedSnippets(3, "CRC.KLP", 60));
  const struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"replaced by a file of the same size",
       [&] {
         drive_.WriteFile("coll/crc.new", same_size);
         std::filesystem::rename(drive_.Host("coll/crc.new"), Host());
       }},
      {"written in place",
       [&] {
         std::fstream f(Host(), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(0, std::ios::end);
         f << "x";
       }},
      {"a link to the same file",
       [&] {
         std::filesystem::rename(Host(), drive_.Host("coll/crc.old"));
         std::filesystem::create_symlink("crc.old", Host());
       }},
      {"erased", [&] { std::filesystem::remove(Host()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Host());
    std::filesystem::remove(drive_.Host("coll/crc.old"));
    WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(3, "CRC.KLP", 50)));
    CollectionModel model(0);
    Read(model);
    ASSERT_EQ(Holds(model, 51), "held");
    c.change();
    EXPECT_EQ(Holds(model, 51), "unknown");
    EXPECT_EQ(Holds(model, 51, false), "unknown");
    EXPECT_EQ(Holds(model, 61), "unknown");
  }
}

// A file changed in the last seconds gives no answer without the lock, but
// under the lock its reading stands, as long as the file is as read.
TEST_F(CollectionModelTest, AFileChangedInTheLastSecondsStandsOnlyUnderTheLockWhileAsRead) {
  CollectionModel model;  // the run's rule
  Read(model);
  EXPECT_EQ(Holds(model, 51), "unknown");
  const ArchiveLook* look = model.Standing(TopicPath("CRC.KLP"), false);
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(Names(*look), (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
  std::fstream(Host(), std::ios::in | std::ios::out | std::ios::binary | std::ios::ate) << "x";
  EXPECT_EQ(model.Standing(TopicPath("CRC.KLP"), false), nullptr);
  EXPECT_EQ(model.Standing(TopicPath("DOS.KLP"), false), nullptr);
}

// The run's own change: what it left stands for the file as the change left
// it, under the lock only, since it has just changed.
TEST_F(CollectionModelTest, AChangeOfTheRunStandsForTheFileItLeft) {
  CollectionModel model(0);
  Read(model);
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(4, "CRC.KLP", 50)));
  model.Applied(TopicPath("CRC.KLP"), ReadTopicArchive(TopicPath("CRC.KLP")));
  EXPECT_TRUE(model.ChangedByRun(TopicPath("CRC.KLP")));
  EXPECT_EQ(Holds(model, 54), "unknown");
  EXPECT_EQ(Holds(model, 54, false), "held");
  EXPECT_EQ(Holds(model, 55, false), "not held");
  // An erased archive is looked at again.
  std::filesystem::remove(Host());
  model.Applied(TopicPath("CRC.KLP"), ArchiveLook{});
  EXPECT_EQ(Holds(model, 54, false), "unknown");
}

// A plan stands for its archive whatever the file is like, under any name
// that leads to the same file; a name whose file a plan erased leads to the
// file named like it in another letter case.
TEST_F(CollectionModelTest, APlanStandsForTheFileItsNameLeadsTo) {
  CollectionModel model(0);
  ArchiveLook planned = ReadTopicArchive(TopicPath("CRC.KLP"));
  planned.entries.push_back(LookedEntry{"0004.PAS", 99});
  std::filesystem::create_symlink("CRC.KLP", drive_.Host("coll/LINK.KLP"));
  model.Planned(TopicPath("LINK.KLP"), planned);
  EXPECT_EQ(Holds(model, 99), "held");
  EXPECT_EQ(Holds(model, 99, false, "LINK.KLP"), "held");
  EXPECT_TRUE(model.ChangedByRun(TopicPath("CRC.KLP")));
  // The file changes; the plan stays.
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(1, "CRC.KLP", 70)));
  EXPECT_EQ(Holds(model, 99), "held");

  WriteTopic("DOS.KLP", SnippetArchiveBytes(NumberedSnippets(1, "DOS.KLP", 80)));
  WriteTopic("dos.KLp", SnippetArchiveBytes(NumberedSnippets(2, "DOS.KLP", 90)));
  EXPECT_EQ(model.Where(TopicPath("DOS.KLP")), TopicPath("DOS.KLP"));
  model.Planned(TopicPath("DOS.KLP"), ArchiveLook{});
  EXPECT_EQ(model.Where(TopicPath("DOS.KLP")), TopicPath("dos.KLp"));
  EXPECT_EQ(Holds(model, 91, false, "DOS.KLP"), "unknown");
  model.Record(TopicPath("DOS.KLP"), ReadTopicArchive(model.Where(TopicPath("DOS.KLP"))));
  EXPECT_EQ(Holds(model, 91, false, "DOS.KLP"), "held");
  EXPECT_EQ(Holds(model, 81, false, "DOS.KLP"), "not held");
  // With the other file planned away too, the name is free.
  model.Planned(TopicPath("dos.KLp"), ArchiveLook{});
  const ArchiveLook* look = model.Standing(TopicPath("DOS.KLP"), false);
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->standing, Standing::kNone);
}

}  // namespace
}  // namespace kelp::testing
