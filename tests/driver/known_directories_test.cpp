// What the run keeps of the directories it read: an answer only while the
// archive's file is the one read and unchanged, never for a file changed in
// the last seconds.
#include "driver/known_directories.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "driver/driver_fixture.h"

namespace kelp::testing {
namespace {

using Answer = KnownDirectories::Answer;

class KnownDirectoriesTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(3, "CRC.KLP", 50)));
  }
  // Loads CRC.KLP's directory and records it, as the run does.
  void Read(KnownDirectories& known) {
    EntryList list;
    LoadDirectory(TopicPath("CRC.KLP"), list);
    ASSERT_EQ(ArchiveStatus(), kOk);
    known.Record(TopicPath("CRC.KLP"), list);
    ClearList(list);
  }
  Answer Holds(const KnownDirectories& known, std::uint32_t key) const {
    return known.Holds(TopicPath("CRC.KLP"), key);
  }
  std::filesystem::path Host() const { return drive_.Host("coll/CRC.KLP"); }
};

TEST_F(KnownDirectoriesTest, AnUnchangedArchiveAnswersForEveryKeyFromOneReading) {
  KnownDirectories known(0);
  EXPECT_EQ(Holds(known, 51), Answer::kUnknown);
  Read(known);
  for (std::uint32_t key : {51u, 52u, 53u}) EXPECT_EQ(Holds(known, key), Answer::kHeld) << key;
  for (std::uint32_t key : {50u, 54u, 0u}) EXPECT_EQ(Holds(known, key), Answer::kNotHeld) << key;
  EXPECT_EQ(known.Holds(TopicPath("DOS.KLP"), 51), Answer::kUnknown);
  EXPECT_FALSE(known.ChangedByRun(TopicPath("CRC.KLP")));
  known.Changed(TopicPath("CRC.KLP"));
  EXPECT_EQ(Holds(known, 51), Answer::kUnknown);
  EXPECT_TRUE(known.ChangedByRun(TopicPath("CRC.KLP")));
}

// Every way another writer or the user can change the file under the name:
// each leaves what was read unknown.
TEST_F(KnownDirectoriesTest, AnyChangeOfTheFileMakesWhatWasReadUnknown) {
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
    KnownDirectories known(0);
    Read(known);
    ASSERT_EQ(Holds(known, 51), Answer::kHeld);
    c.change();
    EXPECT_EQ(Holds(known, 51), Answer::kUnknown);
    EXPECT_EQ(Holds(known, 61), Answer::kUnknown);
  }
}

// A file changed in the last seconds gives no answer for later looks, but
// the add right after the reading under the lock still takes its names, as
// long as the file is as read.
TEST_F(KnownDirectoriesTest, AFileChangedInTheLastSecondsLendsOnlyItsNamesWhileAsRead) {
  KnownDirectories known;  // the run's rule
  Read(known);
  EXPECT_EQ(Holds(known, 51), Answer::kUnknown);
  const std::vector<std::string>* names = known.NamesAsRead(TopicPath("CRC.KLP"));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
  std::fstream(Host(), std::ios::in | std::ios::out | std::ios::binary | std::ios::ate) << "x";
  EXPECT_EQ(known.NamesAsRead(TopicPath("CRC.KLP")), nullptr);
  EXPECT_EQ(known.NamesAsRead(TopicPath("DOS.KLP")), nullptr);
}

// The run's own add: the reading the check made, with the new entry, holds
// for the file as the add left it, under the lock only, since it has just
// changed; a new archive holds the new entry alone.
TEST_F(KnownDirectoriesTest, AnAddOfTheRunExtendsTheReadingItsCheckMade) {
  KnownDirectories known(0);
  Read(known);
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(4, "CRC.KLP", 50)));
  known.Added(TopicPath("CRC.KLP"), 54, "0004.PAS", false);
  EXPECT_TRUE(known.ChangedByRun(TopicPath("CRC.KLP")));
  EXPECT_EQ(Holds(known, 54), Answer::kUnknown);
  EXPECT_EQ(known.HoldsAsRead(TopicPath("CRC.KLP"), 54), Answer::kHeld);
  EXPECT_EQ(known.HoldsAsRead(TopicPath("CRC.KLP"), 51), Answer::kHeld);
  EXPECT_EQ(known.HoldsAsRead(TopicPath("CRC.KLP"), 55), Answer::kNotHeld);
  EXPECT_EQ(*known.NamesAsRead(TopicPath("CRC.KLP")),
            (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS"}));

  WriteTopic("DOS.KLP", SnippetArchiveBytes(NumberedSnippets(1, "DOS.KLP", 70)));
  known.Added(TopicPath("DOS.KLP"), 71, "0001.PAS", true);
  EXPECT_EQ(known.HoldsAsRead(TopicPath("DOS.KLP"), 71), Answer::kHeld);
  EXPECT_EQ(known.HoldsAsRead(TopicPath("DOS.KLP"), 51), Answer::kNotHeld);
  // An archive the check had not read stays unknown.
  WriteTopic("MISC.KLP", SnippetArchiveBytes(NumberedSnippets(2, "MISC.KLP", 90)));
  known.Added(TopicPath("MISC.KLP"), 92, "0002.PAS", false);
  EXPECT_EQ(known.HoldsAsRead(TopicPath("MISC.KLP"), 92), Answer::kUnknown);
}

}  // namespace
}  // namespace kelp::testing
