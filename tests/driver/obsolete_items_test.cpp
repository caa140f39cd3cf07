// Removal of the obsolete entries: the fixed list, erasing an archive that
// loses its last entry, only the first entry with a key, blank rows, and
// the faults of an ignored deletion failure and a count of 0.
#include "driver/obsolete_items.h"

#include <gtest/gtest.h>

#include "driver/driver_fixture.h"

namespace kelp::testing {
namespace {

class ObsoleteItemsTest : public DriverTest {};

Snippet Keyed(const std::string& name, const std::string& topic, std::uint32_t key) {
  return {name, topic, "Subject " + name, key, "text of " + name + "\r\n\x1a"};
}

TEST_F(ObsoleteItemsTest, FixedListFillsRowsOneToTenAndLeavesTheRestEmpty) {
  RemoveObsoleteItems();
  const auto& t = ObsoleteTable();
  EXPECT_EQ(t[1].topic_file, "EGAVGA.KLP");
  EXPECT_EQ(t[1].key, 0xB18CA8C3u);
  EXPECT_EQ(t[2].topic_file, "DOS.KLP");
  EXPECT_EQ(t[2].key, 0x37FD6EB2u);
  EXPECT_EQ(t[7].topic_file, "SORTING.KLP");
  EXPECT_EQ(t[7].key, 0x65882E33u);
  EXPECT_EQ(t[10].topic_file, "CMDLINE.KLP");
  EXPECT_EQ(t[10].key, 0xDE4433E7u);
  for (int row = 11; row <= kObsoleteRows; ++row) EXPECT_TRUE(t[row].topic_file.empty()) << row;
  EXPECT_EQ(TextAt(17, 7, 41), " ..  Updating/Deleteing Obsolete Items ..");
  EXPECT_EQ(Attr(17, 7), ColourSlot(2));
  // Rows outside 1..20 are ignored.
  SetObsoleteItem(0, 1, "X.KLP");
  SetObsoleteItem(21, 1, "X.KLP");
  EXPECT_TRUE(t[0].topic_file.empty());
}

TEST_F(ObsoleteItemsTest, RemovesListedEntriesAndErasesAnArchiveLeftEmpty) {
  // MISC.KLP holds only an obsolete entry; EGAVGA.KLP two obsolete ones among others.
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Keyed("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  WriteTopic("EGAVGA.KLP",
             SnippetArchiveBytes(
                 {Keyed("0001.PAS", "EGAVGA.KLP", 1), Keyed("0002.PAS", "EGAVGA.KLP", 0xB18CA8C3),
                  Keyed("0003.PAS", "EGAVGA.KLP", 3), Keyed("0004.PAS", "EGAVGA.KLP", 0xA46D027C)},
                 "EGA/VGA ROUTINES"));
  const std::string crc = SnippetArchiveBytes({Keyed("0001.PAS", "CRC.KLP", 0xB18CA8C3)});
  WriteTopic("CRC.KLP", crc);  // the key, but in an archive the list does not name
  RemoveObsoleteItems();
  EXPECT_FALSE(TopicExists("MISC.KLP"));
  ArchiveContents c = Contents("EGAVGA.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "0003.PAS"}));
  ArchiveHeader h = HeaderOf("EGAVGA.KLP");
  EXPECT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(h.Title(), "EGA/VGA ROUTINES");
  EXPECT_EQ(ReadTopic("CRC.KLP"), crc);
  EXPECT_EQ(Update().counts.removed, 3);
}

TEST_F(ObsoleteItemsTest, KeyTwiceKeepsTheSecondUntilTheNextRun) {
  WriteTopic("DOS.KLP", SnippetArchiveBytes({Keyed("0001.PAS", "DOS.KLP", 0x37FD6EB2),
                                             Keyed("0002.PAS", "DOS.KLP", 5),
                                             Keyed("0003.PAS", "DOS.KLP", 0x37FD6EB2)}));
  RemoveObsoleteItems();
  EXPECT_EQ(Contents("DOS.KLP").Names(), (std::vector<std::string>{"0002.PAS", "0003.PAS"}));
  RemoveObsoleteItems();
  EXPECT_EQ(Contents("DOS.KLP").Names(), std::vector<std::string>{"0002.PAS"});
  EXPECT_EQ(HeaderOf("DOS.KLP").EntryCount(), 1);
}

// Fault: the deletion took every entry of the obsolete entry's name, also
// another snippet of that name under another key, and counted one removal.
TEST_F(ObsoleteItemsTest, OnlyTheEntryWithTheObsoleteKeyGoesNotAnotherOfItsName) {
  WriteTopic("SORTING.KLP",
             SnippetArchiveBytes({Keyed("0001.PAS", "SORTING.KLP", 0xEE2ECC1E),
                                  Keyed("0002.PAS", "SORTING.KLP", 0x65882E33),
                                  Keyed("0001.PAS", "SORTING.KLP", 7),
                                  Keyed("0002.PAS", "SORTING.KLP", 8),
                                  Keyed("0003.PAS", "SORTING.KLP", 9)},
                                 "SORTING ROUTINES"));
  RemoveObsoleteItems();
  const ArchiveContents c = Contents("SORTING.KLP");
  ASSERT_TRUE(c.Sound());
  std::vector<std::uint32_t> keys;
  for (const auto& e : c.entries) keys.push_back(e.header.EntryKey());
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{7, 8, 9}));
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
  EXPECT_EQ(HeaderOf("SORTING.KLP").EntryCount(), 3);
  EXPECT_EQ(Update().counts.removed, 2);
}

TEST_F(ObsoleteItemsTest, BlankRowsAreSkippedAndOtherRowsServeLikeTheFixedOnes) {
  WriteTopic("CRT.KLP", SnippetArchiveBytes(
                            {Keyed("0001.PAS", "CRT.KLP", 42), Keyed("0002.PAS", "CRT.KLP", 43)}));
  WriteTopic("   ", "not an archive");  // a file whose name is the blank row's
  SetObsoleteItem(15, 42, "   ");
  SetObsoleteItem(16, 43, "CRT.KLP");
  RemoveObsoleteItems();
  EXPECT_EQ(Contents("CRT.KLP").Names(), std::vector<std::string>{"0001.PAS"});
  EXPECT_EQ(Update().counts.removed, 1);
}

TEST_F(ObsoleteItemsTest, ForeignAndMissingFilesAreSkippedSilently) {
  WriteTopic("DOS.KLP", "a text, not an archive");
  RemoveObsoleteItems();
  EXPECT_EQ(ReadTopic("DOS.KLP"), "a text, not an archive");
  EXPECT_EQ(Update().counts.removed, 0);
}

// Fault: names were compared exactly where the archive compares them in any
// letter case, and as masks where it takes them literally: 0001.PAS and
// 0001.pas under the obsolete key both went, the tally counted one and left
// an empty archive; a '?' in the name took another entry of the key with it.
TEST_F(ObsoleteItemsTest, ObsoleteEntriesAreNamedAsDosNamesLiterally) {
  struct Case {
    const char* what;
    std::vector<Snippet> entries;
    std::vector<std::string> left;  // empty: the archive is erased
    int removed;
  };
  const std::uint32_t kObsolete = 0xEAC4C320;  // MISC.KLP's row
  const Case cases[] = {
      {"one name in two letter cases",
       {Keyed("0001.PAS", "MISC.KLP", kObsolete), Keyed("0001.pas", "MISC.KLP", kObsolete)},
       {},
       2},
      {"one name in two letter cases beside another entry",
       {Keyed("0001.pas", "MISC.KLP", kObsolete), Keyed("0002.PAS", "MISC.KLP", 5),
        Keyed("0001.PAS", "MISC.KLP", kObsolete)},
       {"0002.PAS"},
       2},
      {"a '?' in the name matches no other entry",
       {Keyed("0?01.PAS", "MISC.KLP", kObsolete), Keyed("0101.PAS", "MISC.KLP", kObsolete),
        Keyed("0201.PAS", "MISC.KLP", 6)},
       {"0101.PAS", "0201.PAS"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetUpdateState();
    Update().target_list = NewEntryList();
    Update().collection_dir = "C:\\COLL\\";
    WriteTopic("MISC.KLP", SnippetArchiveBytes(c.entries, "ANYTHING"));
    RemoveObsoleteItems();
    EXPECT_EQ(Update().counts.removed, c.removed);
    if (c.left.empty()) {
      EXPECT_FALSE(TopicExists("MISC.KLP"));
      continue;
    }
    const ArchiveContents after = Contents("MISC.KLP");
    ASSERT_TRUE(after.Sound());
    EXPECT_EQ(after.Names(), c.left);
    EXPECT_EQ(HeaderOf("MISC.KLP").EntryCount(), c.left.size());
  }
}

// Fault: with no archive header the count reads 0, and the lowered count
// wrapped to 65535.
TEST_F(ObsoleteItemsTest, CountZeroIsRebuiltNotWrapped) {
  WriteTopic("COMM.KLP", SnippetArchiveBytes(
                             {Keyed("0001.PAS", "COMM.KLP", 0x85719A19),
                              Keyed("0002.PAS", "COMM.KLP", 2), Keyed("0003.PAS", "COMM.KLP", 3)},
                             "", 0, false));
  RemoveObsoleteItems();
  EXPECT_EQ(Contents("COMM.KLP").Names(), (std::vector<std::string>{"0002.PAS", "0003.PAS"}));
  EXPECT_EQ(HeaderOf("COMM.KLP").EntryCount(), 2);
}

// Fault: a failed deletion was passed over and the header written anyway.
TEST_F(ObsoleteItemsTest, FailedDeletionStopsAndLeavesTheArchiveAsItWas) {
  const std::string before = SnippetArchiveBytes(
      {Keyed("0001.PAS", "NETWORK.KLP", 0x89276D8A), Keyed("0002.PAS", "NETWORK.KLP", 2)});
  WriteTopic("NETWORK.KLP", before);
  SetFatalStopToStandardError(true);
  EXPECT_EXIT(
      {
        dos::InjectWriteFailureEvery(1);
        RemoveObsoleteItems();
        std::fprintf(stderr, "removal went on\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^ERROR : KELP file\\. Disk is full\n");
  EXPECT_EQ(ReadTopic("NETWORK.KLP"), before);
}

}  // namespace
}  // namespace kelp::testing
