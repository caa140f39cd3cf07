/*
 * Checks that deleting entries rewrites an archive to exactly the kept entries and a terminator,
 * or leaves it byte for byte when something fails. A test builds an archive image, writes it to
 * the TempDrive, deletes by file masks and compares the resulting file with the expected bytes or
 * names. DeleteEntries works on the archive opened in the thread's unit. It lists first and
 * rewrites afterwards: a failure while listing leaves the archive open, while a finished or failed
 * rewrite leaves it closed.
 */
#include "archive/archive_delete.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/entry_list.h"
#include "archive/rewrite_fixture.h"
#include "services/memory.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::EntryBytes;
using testing::FixtureEntry;
using testing::NumberedEntries;
using testing::ReadArchive;

class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetArchiveUnit(); }
  void TearDown() override {
    ResetArchiveUnit();
    // Takes off the heap limit some tests set, so that it cannot make later tests run short.
    SetHeapLimit(0);
  }

  // Opens TEST.KLP and deletes the entries the specs name.
  void Delete(std::initializer_list<const char*> specs) {
    // An ASSERT in here leaves only this helper, not the test that called it, so the tests check
    // ArchiveStatus() themselves afterwards. It also asks for a clean open, so tests that expect
    // trouble on opening do not use it.
    FileMaskList masks;
    for (const char* s : specs) ASSERT_TRUE(AddFileMask(s, masks));
    OpenArchive("TEST.KLP");
    ASSERT_EQ(ArchiveStatus(), kOk);
    DeleteEntries(masks);
  }

  // The bytes a rewritten archive should hold before its terminator; comparing whole files this
  // way also catches stray bytes and a wrong order.
  std::string Entries(const std::vector<FixtureEntry>& entries) {
    std::string out;
    for (const FixtureEntry& e : entries) out += EntryBytes(e);
    return out;
  }

  bool TemporaryFilesLeft() { return testing::HasTemporaryFiles(drive_.root()); }

  testing::TempDrive drive_;
};

TEST_F(DeleteTest, DeletingOneOfThreeLeavesTheOtherTwoInOrderAndTheTerminator) {
  std::vector<FixtureEntry> entries = {
      {"0018.PAS", "eighteen"}, {"0019.PAS", "nineteen"}, {"0020.PAS", "twenty"}};
  std::string title = "TOPIC";
  drive_.WriteFile("test.klp", std::string(100, 'x') + ArchiveBytes(entries, &title));
  Delete({"0019.PAS"});
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_FALSE(ArchiveIsOpen());
  // Nothing else of the file survives: no leading bytes, no archive header.
  EXPECT_EQ(drive_.ReadFile("test.klp"), Entries({entries[0], entries[2]}) + std::string(1, '\0'));
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(DeleteTest, DeletingTheOnlyEntryLeavesTheTerminator) {
  drive_.WriteFile("test.klp", ArchiveBytes(NumberedEntries(1)));
  Delete({"0001.PAS"});
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(drive_.ReadFile("test.klp"), std::string(1, '\0'));
}

TEST_F(DeleteTest, MaskListMatchingNothingRewritesAllEntriesWithStatus0) {
  auto entries = NumberedEntries(4);
  std::string title = "TOPIC";
  drive_.WriteFile("test.klp", ArchiveBytes(entries, &title));
  // No entry is removed, yet the file is rewritten: the archive header that carried the title is
  // gone from the expected bytes.
  Delete({"0099.PAS"});
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(drive_.ReadFile("test.klp"), Entries(entries) + std::string(1, '\0'));
}

TEST_F(DeleteTest, WildcardsAndSeveralMasksRemoveEveryMatch) {
  auto entries = NumberedEntries(12);
  drive_.WriteFile("test.klp", ArchiveBytes(entries));
  // The first mask takes 0001 to 0009 and the second 0011, which leaves 0010 and 0012 of the
  // twelve.
  Delete({"000?.PAS", "0011.*"});
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(ReadArchive("TEST.KLP").Names(), (std::vector<std::string>{"0010.PAS", "0012.PAS"}));
}

TEST_F(DeleteTest, TwoEntriesOfTheSameNameAreBothRemoved) {
  std::vector<FixtureEntry> entries = {
      {"0001.PAS", "a"}, {"0002.PAS", "b"}, {"0001.PAS", "again"}, {"0003.PAS", "c"}};
  drive_.WriteFile("test.klp", ArchiveBytes(entries));
  Delete({"0001.PAS"});
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(drive_.ReadFile("test.klp"), Entries({entries[1], entries[3]}) + std::string(1, '\0'));
}

TEST_F(DeleteTest, EmptyMaskListDeletesEveryEntry) {
  drive_.WriteFile("test.klp", ArchiveBytes(NumberedEntries(3)));
  OpenArchive("TEST.KLP");
  // An empty list counts as matching everything, the opposite of a mask that matches nothing.
  FileMaskList none;
  DeleteEntries(none);
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(drive_.ReadFile("test.klp"), std::string(1, '\0'));
}

TEST_F(DeleteTest, DamagedThirdEntryGives9964AndLeavesTheArchiveByteForByte) {
  std::string bytes = ArchiveBytes(NumberedEntries(4));
  // Two entries stand before the third, and this offset is right only while both are as long as
  // the first; otherwise the 'x' would miss the method ID.
  std::size_t third = 2 * EntryBytes(NumberedEntries(1)[0]).size();
  bytes[third + 2] = 'x';  // the method ID's first '-'
  drive_.WriteFile("test.klp", bytes);
  // The mask names a sound entry in front of the damage, so the whole chain must be listed before
  // anything is changed.
  Delete({"0001.PAS"});
  EXPECT_EQ(ArchiveStatus(), kBadArchiveHeader);
  EXPECT_TRUE(ArchiveIsOpen()) << "listing failed: nothing was rewritten";
  CloseArchive();
  EXPECT_EQ(drive_.ReadFile("test.klp"), bytes);
  EXPECT_FALSE(TemporaryFilesLeft());
}

// The first byte could pass for the terminator of an empty archive, but the text behind it shows
// otherwise, and a rewrite would destroy it.
TEST_F(DeleteTest, FileThatOnlyBeginsWithAZeroByteIsNotRewritten) {
  std::string bytes = std::string(1, '\0') + "not an archive at all";
  drive_.WriteFile("test.klp", bytes);
  FileMaskList masks;
  ASSERT_TRUE(AddFileMask("0001.PAS", masks));
  OpenArchive("TEST.KLP");
  DeleteEntries(masks);
  EXPECT_EQ(ArchiveStatus(), kNotAnArchive);
  CloseArchive();
  EXPECT_EQ(drive_.ReadFile("test.klp"), bytes);
}

TEST_F(DeleteTest, ShortHeapWhileListingGives8AndChangesNothing) {
  std::string bytes = ArchiveBytes(NumberedEntries(5));
  drive_.WriteFile("test.klp", bytes);
  FileMaskList masks;
  ASSERT_TRUE(AddFileMask("*.PAS", masks));
  OpenArchive("TEST.KLP");
  // The limit is taken after the masks are made and the archive is open, so what they use is
  // already counted. That leaves room for two nodes at most, while all five entries match.
  SetHeapLimit(HeapInUse() + 2 * sizeof(EntryNode));
  DeleteEntries(masks);
  SetHeapLimit(0);
  EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory);
  CloseArchive();
  EXPECT_EQ(drive_.ReadFile("test.klp"), bytes);
}

TEST_F(DeleteTest, ShortHeapForTheRewriteGives8AndRestoresTheArchive) {
  std::string bytes = ArchiveBytes(NumberedEntries(5));
  drive_.WriteFile("test.klp", bytes);
  FileMaskList masks;
  ASSERT_TRUE(AddFileMask("0001.PAS", masks));
  OpenArchive("TEST.KLP");
  // One entry matches here, so four nodes are enough for listing and memory runs out in the
  // rewrite. By then the work on the file has begun, hence the checks that the archive is closed,
  // restored and without temporary files.
  SetHeapLimit(HeapInUse() + 4 * sizeof(EntryNode));  // the list, not the buffers
  DeleteEntries(masks);
  SetHeapLimit(0);
  EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_EQ(drive_.ReadFile("test.klp"), bytes);
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(DeleteTest, EntriesPackedByAddSurviveADeleteUnchanged) {
  drive_.WriteFile("0001.PAS", std::string(3000, 'a') + "end.");
  drive_.WriteFile("0002.PAS", "program two; begin writeln('two') end.");
  CreateArchive("TEST.KLP");
  AddFiles("*.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  Delete({"0002.PAS"});
  ASSERT_EQ(ArchiveStatus(), kOk);
  auto c = ReadArchive("TEST.KLP");
  ASSERT_TRUE(c.Sound());
  ASSERT_EQ(c.entries.size(), 1u);
  EXPECT_EQ(c.entries[0].header.MethodId(), "-kp1-");
  // The kept entry is compared unpacked, all 3004 bytes, so packed data that was moved wrongly
  // would show.
  EXPECT_EQ(c.entries[0].data, std::string(3000, 'a') + "end.");
}

}  // namespace
}  // namespace kelp
