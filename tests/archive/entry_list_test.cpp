/*
 * Loads archives from a temporary drive into the doubly linked entry list and checks its order,
 * links, count, archive status and heap use. Most tests write an archive, load it through
 * LoadDirectory and then walk the nodes from first to last. Sort mode and name filter are set on
 * the list before the load, which applies them while it builds the list. The archive unit and the
 * heap limit are global state, so the fixture resets them around each test.
 */
#include "archive/entry_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/rewrite_fixture.h"
#include "services/memory.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::FixtureEntry;

// The heap limit is lifted again in TearDown as well, so that a test which stops early cannot
// leave the next one short of memory.
class EntryListTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetArchiveUnit(); }
  void TearDown() override {
    ResetArchiveUnit();
    SetHeapLimit(0);
  }

  // Writes the archive and loads it into list_.
  void Load(const std::vector<FixtureEntry>& entries, SortMode mode = SortMode::kNumber) {
    drive_.WriteFile("test.klp", ArchiveBytes(entries));
    // Has to come before the load, which puts the nodes in this order; setting it afterwards would
    // not be seen by the checks.
    list_->sort_mode = mode;
    LoadDirectory("TEST.KLP", *list_);
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (EntryNode* n = list_->first; n != nullptr; n = n->next)
      names.push_back(n->header.Name().str());
    return names;
  }

  // Checks the links both ways and the count.
  void ExpectConsistent() {
    // Comparing each node's prev with the node just visited covers the backward links in one
    // forward pass. For an empty list prev stays null, and so must last.
    int forward = 0;
    EntryNode* prev = nullptr;
    for (EntryNode* n = list_->first; n != nullptr; n = n->next) {
      EXPECT_EQ(n->prev, prev);
      prev = n;
      ++forward;
    }
    EXPECT_EQ(list_->last, prev);
    EXPECT_EQ(forward, list_->count);
  }

  testing::TempDrive drive_;
  std::unique_ptr<EntryList> list_ = NewEntryList();
};

// The two positions start at 1 because entries are counted from 1, as NodeAt does.
TEST_F(EntryListTest, NewListIsEmptyInArchiveOrder) {
  EXPECT_EQ(list_->first, nullptr);
  EXPECT_EQ(list_->last, nullptr);
  EXPECT_EQ(list_->count, 0);
  EXPECT_EQ(list_->sort_mode, SortMode::kNumber);
  EXPECT_EQ(list_->name_filter, nullptr);
  EXPECT_EQ(list_->top_position, 1);
  EXPECT_EQ(list_->cursor_position, 1);
}

TEST_F(EntryListTest, LoadKeepsArchiveOrderHeadersAndDataPositions) {
  auto entries = testing::NumberedEntries(3);
  Load(entries);
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_TRUE(ArchiveIsOpen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
  ExpectConsistent();
  std::string bytes = drive_.ReadFile("test.klp");
  std::size_t offset = 0;
  std::size_t index = 0;
  for (EntryNode* n = list_->first; n != nullptr; n = n->next, ++index) {
    EXPECT_EQ(n->tag, 0);
    // HeaderSize is two less than the bytes a header takes up in the file, so two are added to
    // reach the data. After the data, offset stands at the next header.
    offset += n->header.HeaderSize() + 2;
    EXPECT_EQ(n->data_position, static_cast<std::int32_t>(offset));
    EXPECT_EQ(bytes.substr(offset, n->header.PackedSize()), entries[index].data);
    offset += n->header.PackedSize();
  }
}

TEST_F(EntryListTest, OneEntryGivesFirstAndLastTheSameNode) {
  Load(testing::NumberedEntries(1));
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(list_->count, 1);
  EXPECT_EQ(list_->first, list_->last);
  EXPECT_NE(list_->first, nullptr);
}

struct SortCase {
  SortMode mode;
  std::vector<std::string> expected;
};

class EntryListSortTest : public EntryListTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(EntryListSortTest, OrdersByKeyWithLaterEqualKeysFirst) {
  // Each key has one pair of equals: 0001 and 0003 share a subject, 0002 and 0003 an author, 0002
  // and 0004 a date. In each sorted mode the later of the two comes first, so by author the order
  // begins 0003, 0002. "CRC" and "Adam" also test that a shorter key goes before a longer one that
  // starts with it.
  std::vector<FixtureEntry> entries = {
      {"0001.PAS", "a", "Sorting", "Zed", 0x2300},        {"0002.PAS", "b", "CRC", "Adam", 0x2400},
      {"0003.PAS", "c", "Sorting", "Adam", 0x2200},       {"0004.PAS", "d", "Arrays", "Bo", 0x2400},
      {"0005.PAS", "e", "CRC checks", "Adamson", 0x2100},
  };
  Load(entries, GetParam().mode);
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(Names(), GetParam().expected);
  ExpectConsistent();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EntryListSortTest,
    ::testing::Values(
        SortCase{SortMode::kNumber, {"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS", "0005.PAS"}},
        // Subjects: Arrays < CRC < CRC checks < Sorting (0003 read later, so first).
        SortCase{SortMode::kSubject, {"0004.PAS", "0002.PAS", "0005.PAS", "0003.PAS", "0001.PAS"}},
        SortCase{SortMode::kFrom, {"0003.PAS", "0002.PAS", "0005.PAS", "0004.PAS", "0001.PAS"}},
        SortCase{SortMode::kDate, {"0005.PAS", "0003.PAS", "0001.PAS", "0004.PAS", "0002.PAS"}}));

TEST_F(EntryListTest, NameFilterTakesOnlyMatchingEntries) {
  FileMaskList filter;
  ASSERT_TRUE(AddFileMask("000?.PAS", filter));
  ASSERT_TRUE(AddFileMask("0012.PAS", filter));
  // The list keeps only a pointer, so the filter has to live until the load is done.
  list_->name_filter = &filter;
  Load(testing::NumberedEntries(13));
  ASSERT_EQ(ArchiveStatus(), kOk);
  // The first mask takes 0001 to 0009 and the second adds 0012: ten of thirteen.
  EXPECT_EQ(list_->count, 10);
  EXPECT_EQ(list_->last->header.Name(), std::string_view("0012.PAS"));
}

// The archive itself is sound, yet an empty result is reported as a status of its own and not as
// kOk.
TEST_F(EntryListTest, NameFilterMatchingNothingGives19906) {
  FileMaskList filter;
  ASSERT_TRUE(AddFileMask("9999.PAS", filter));
  list_->name_filter = &filter;
  Load(testing::NumberedEntries(3));
  EXPECT_EQ(ArchiveStatus(), kNoMatchingEntries);
  EXPECT_EQ(list_->count, 0);
}

TEST_F(EntryListTest, ArchiveWithoutEntriesIsNotScanned) {
  // The terminator alone: no method ID, so no first entry.
  drive_.WriteFile("empty.klp", std::string(1, '\0'));
  Load(testing::NumberedEntries(2));  // a valid archive first, leaving its offsets behind
  ASSERT_EQ(ArchiveStatus(), kOk);
  // Closes the first archive and empties the list, so that a node found after the second load
  // could only come from the offsets left behind.
  ClearList(*list_);
  LoadDirectory("EMPTY.KLP", *list_);
  EXPECT_EQ(ArchiveStatus(), kNotAnArchive);
  EXPECT_EQ(list_->count, 0);
  EXPECT_EQ(list_->first, nullptr);
}

TEST_F(EntryListTest, LeadingBytesAreSkipped) {
  drive_.WriteFile("lead.klp", std::string(700, 'x') + ArchiveBytes(testing::NumberedEntries(2)));
  LoadDirectory("LEAD.KLP", *list_);
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(list_->count, 2);
  // 700 leading bytes, a header size of 195 and the two bytes it leaves out: the data start at
  // 897, counted from the start of the file and not from the first entry.
  EXPECT_EQ(list_->first->data_position, 700 + 195 + 2);
}

TEST_F(EntryListTest, MissingArchiveReportsFileNotOpen) {
  LoadDirectory("NONE.KLP", *list_);
  EXPECT_EQ(ArchiveStatus(), kFileNotOpen);
  EXPECT_EQ(list_->count, 0);
}

TEST_F(EntryListTest, DamagedHeaderStopsTheLoadKeepingEarlierNodes) {
  std::string bytes = ArchiveBytes(testing::NumberedEntries(4));
  // Twice the first entry's length is the third entry's offset only because the numbered entries
  // are equally long.
  std::size_t third = 2 * testing::EntryBytes(testing::NumberedEntries(1)[0]).size();
  bytes[third + 20] ^= 0x55;  // inside the header: the checksum no longer fits
  drive_.WriteFile("bad.klp", bytes);
  LoadDirectory("BAD.KLP", *list_);
  EXPECT_EQ(ArchiveStatus(), kBadArchiveHeader);
  EXPECT_EQ(list_->count, 2);
  ExpectConsistent();
}

TEST_F(EntryListTest, ShortHeapEndsTheLoadWithStatus8) {
  drive_.WriteFile("test.klp", ArchiveBytes(testing::NumberedEntries(5)));
  // Leaves room for two and a half nodes beyond what is already in use: two fit and the third
  // fails, with half a node to spare on either side.
  SetHeapLimit(HeapInUse() + 2 * sizeof(EntryNode) + sizeof(EntryNode) / 2);
  LoadDirectory("TEST.KLP", *list_);
  SetHeapLimit(0);
  EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory);
  EXPECT_EQ(list_->count, 2);
  ExpectConsistent();
}

TEST_F(EntryListTest, LoadingAFullListAgainFreesTheOldNodes) {
  Load(testing::NumberedEntries(4));
  ASSERT_EQ(ArchiveStatus(), kOk);
  std::size_t loaded = HeapInUse();
  // Closes the archive before Load writes the same file again.
  CloseArchive();
  Load(testing::NumberedEntries(4));
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(list_->count, 4);
  // Four nodes left over from the first load would show up here as a higher figure.
  EXPECT_EQ(HeapInUse(), loaded);
  ExpectConsistent();
}

// Positions run from 1 to count. Any other one falls back to the first node, so the result does
// not tell a caller that the index was out of range.
TEST_F(EntryListTest, IndexZeroOrBeyondTheEndGivesTheFirstNode) {
  Load(testing::NumberedEntries(3));
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(NodeAt(*list_, 0), list_->first);
  EXPECT_EQ(NodeAt(*list_, 4), list_->first);
  EXPECT_EQ(NodeAt(*list_, 1), list_->first);
  EXPECT_EQ(NodeAt(*list_, 3), list_->last);
  EXPECT_EQ(NodeAt(*list_, 2)->header.Name(), std::string_view("0002.PAS"));
}

TEST_F(EntryListTest, UnlinkingTheLastNodeMakesItsPredecessorLast) {
  Load(testing::NumberedEntries(3));
  EntryNode* middle = NodeAt(*list_, 2);
  Unlink(*list_, list_->last);
  EXPECT_EQ(list_->last, middle);
  EXPECT_EQ(middle->next, nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  ExpectConsistent();
}

TEST_F(EntryListTest, UnlinkingTheFirstAndAMiddleNodeRelinksBothWays) {
  Load(testing::NumberedEntries(4));
  Unlink(*list_, list_->first);
  // Positions shift after the first removal: the second node is now 0003, which leaves 0002 and
  // 0004.
  Unlink(*list_, NodeAt(*list_, 2));
  EXPECT_EQ(Names(), (std::vector<std::string>{"0002.PAS", "0004.PAS"}));
  ExpectConsistent();
}

TEST_F(EntryListTest, UnlinkingTheOnlyNodeEmptiesTheList) {
  Load(testing::NumberedEntries(1));
  Unlink(*list_, list_->first);
  EXPECT_EQ(list_->first, nullptr);
  EXPECT_EQ(list_->last, nullptr);
  EXPECT_EQ(list_->count, 0);
}

// The node lives on the stack and is in no list. Unlink must find a node in the list before it
// changes links or count, or frees anything.
TEST_F(EntryListTest, UnlinkingAForeignNodeChangesNothing) {
  Load(testing::NumberedEntries(2));
  EntryNode stranger;
  Unlink(*list_, &stranger);
  EXPECT_EQ(list_->count, 2);
  ExpectConsistent();
}

TEST_F(EntryListTest, TagsCanBeSetForAllNodes) {
  Load(testing::NumberedEntries(3));
  SetAllTags(*list_, 7);
  for (EntryNode* n = list_->first; n != nullptr; n = n->next) EXPECT_EQ(n->tag, 7);
}

TEST_F(EntryListTest, ClearListClosesTheArchiveAndFreesEveryNode) {
  // Taken while the empty list already exists. The same figure is expected after DestroyList at
  // the end, so HeapInUse counts the nodes but not the list object.
  std::size_t before = HeapInUse();
  Load(testing::NumberedEntries(5));
  ASSERT_GT(HeapInUse(), before);
  ClearList(*list_);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_EQ(list_->count, 0);
  EXPECT_EQ(list_->first, nullptr);
  EXPECT_EQ(list_->current, nullptr);
  EXPECT_EQ(HeapInUse(), before);
  // A cleared list loads again.
  Load(testing::NumberedEntries(2));
  EXPECT_EQ(list_->count, 2);
  // Takes the owning pointer by reference, frees the nodes still loaded and leaves the pointer
  // null.
  DestroyList(list_);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(HeapInUse(), before);
}

}  // namespace
}  // namespace kelp
