/*
 * Checks how file specifications become masks, how names are matched against them and how masks
 * are expanded into the files of a temporary drive. A specification is split into directory, name
 * pattern and extension pattern, and these records form a linked list that matching, sorting and
 * expansion work on. Expansion reads one list and fills another, and reports through the shared
 * archive status, so tests read that status right after the call. The expansion fixture resets the
 * archive unit before and after each of its tests.
 */
#include "archive/file_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "platform/dos_files.h"
#include "services/memory.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

struct MaskCase {
  const char* spec;
  const char* directory;
  const char* name;
  const char* ext;
};

class AddFileMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AddFileMaskTest, CompletesMissingAndStarredParts) {
  const MaskCase& c = GetParam();
  FileMaskList list;
  ASSERT_TRUE(AddFileMask(c.spec, list));
  ASSERT_NE(list.head, nullptr);
  EXPECT_EQ(list.head->Directory(), std::string_view(c.directory));
  EXPECT_EQ(list.head->name_pattern, std::string_view(c.name));
  EXPECT_EQ(list.head->ext_pattern, std::string_view(c.ext));
}

// A star fills the rest of its part with question marks and drops what follows, so A*B gives A and
// seven of them. A missing extension becomes three question marks, but a bare final dot means an
// empty extension. Longer parts are cut to 8 and 3 characters, slashes turn into backslashes and
// letters into capitals.
INSTANTIATE_TEST_SUITE_P(Examples, AddFileMaskTest,
                         ::testing::Values(MaskCase{"*.PAS", "", "????????", "PAS"},
                                           MaskCase{"C:\\KELP\\CRC", "C:\\KELP\\", "CRC", "???"},
                                           MaskCase{"A*B.P*", "", "A???????", "P??"},
                                           MaskCase{"README.", "", "README", ""},
                                           MaskCase{"0019.PAS", "", "0019", "PAS"},
                                           MaskCase{"c:/kelp/files/crc.klp", "C:\\KELP\\FILES\\",
                                                    "CRC", "KLP"},
                                           MaskCase{"C:", "C:", "????????", "???"},
                                           MaskCase{"LONGFILENAME.PASCAL", "", "LONGFILE", "PAS"}));

struct MatchCase {
  const char* spec;
  const char* name;
  bool matches;
};

class MatchesAnyMaskTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesAnyMaskTest, MatchesAsDosDoes) {
  const MatchCase& c = GetParam();
  FileMaskList list;
  ASSERT_TRUE(AddFileMask(c.spec, list));
  EXPECT_EQ(MatchesAnyMask(c.name, list), c.matches) << c.spec << " against " << c.name;
}

// A question mark also matches a missing character: *.PAS takes A.PAS. A*B.P* takes AXYZ.PQ, since
// the B was dropped when the mask was built. A mask without a directory ignores that of the name,
// so *.PAS takes C:\TMP\0007.PAS, while a mask with one needs the same directory, so
// C:\OTHER\CRC.KLP fails against C:\KELP\CRC.
INSTANTIATE_TEST_SUITE_P(
    Examples, MatchesAnyMaskTest,
    ::testing::Values(
        MatchCase{"C:\\KELP\\CRC", "C:\\KELP\\CRC.KLP", true},
        MatchCase{"C:\\KELP\\CRC", "C:\\KELP\\CRC.BAK", true},
        MatchCase{"C:\\KELP\\CRC", "C:\\KELP\\CRCX.KLP", false},
        MatchCase{"C:\\KELP\\CRC", "C:\\OTHER\\CRC.KLP", false},
        MatchCase{"README.", "README", true}, MatchCase{"README.", "README.TXT", false},
        MatchCase{"0019.PAS", "0019.PAS", true}, MatchCase{"0019.PAS", "0019.pas", true},
        MatchCase{"0019.PAS", "0019.PA", false}, MatchCase{"0019.PAS", "00190.PAS", false},
        MatchCase{"0019.PAS", "001.PAS", false}, MatchCase{"*.PAS", "0019.PAS", true},
        MatchCase{"*.PAS", "A.PAS", true}, MatchCase{"*.PAS", "0019.TXT", false},
        MatchCase{"A*B.P*", "AXYZ.PQ", true}, MatchCase{"A*B.P*", "BA.P", false},
        MatchCase{"00?9.PAS", "0019.PAS", true}, MatchCase{"00?9.PAS", "0029.PAS", true},
        MatchCase{"00?9.PAS", "0020.PAS", false}, MatchCase{"*.PAS", "C:\\TMP\\0007.PAS", true}));

TEST(MatchesAnyMaskTest, EmptyListMatchesEveryName) {
  // No masks means no filter, so even an empty name passes.
  FileMaskList list;
  for (const char* name : {"0019.PAS", "", "C:\\ANY\\THING.XYZ"})
    EXPECT_TRUE(MatchesAnyMask(name, list)) << name;
}

TEST(MatchesAnyMaskTest, AnyMaskOfTheListSuffices) {
  FileMaskList list;
  ASSERT_TRUE(AddFileMask("0001.PAS", list));
  ASSERT_TRUE(AddFileMask("*.TXT", list));
  EXPECT_TRUE(MatchesAnyMask("0001.PAS", list));
  EXPECT_TRUE(MatchesAnyMask("NOTES.TXT", list));
  EXPECT_FALSE(MatchesAnyMask("0002.PAS", list));
}

TEST(AddFileNameTest, TakesTheNameLiterally) {
  FileMaskList list;
  ASSERT_TRUE(AddFileName("sub\\0042.pas", list));
  // Without a dot the extension is empty here, where AddFileMask would put three question marks;
  // the full name still ends in a dot.
  ASSERT_TRUE(AddFileName("README", list));
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.head->Directory(), std::string_view("SUB\\"));
  EXPECT_EQ(list.head->name_pattern, std::string_view("0042"));
  EXPECT_EQ(list.head->ext_pattern, std::string_view("PAS"));
  EXPECT_EQ(list.tail->name_pattern, std::string_view("README"));
  EXPECT_EQ(list.tail->ext_pattern, std::string_view(""));
  EXPECT_EQ(FileMaskFullName(*list.head), std::string_view("SUB\\0042.PAS"));
  EXPECT_EQ(FileMaskFullName(*list.tail), std::string_view("README."));
}

TEST(AddFileMaskTest, ShortHeapIsRefusedWithStatus8AndNothingLeaks) {
  ResetArchiveUnit();
  // Measured outside the block, so the comparison at the end also covers what the list frees when
  // it is destroyed.
  std::size_t before = HeapInUse();
  {
    FileMaskList list;
    ASSERT_TRUE(AddFileMask("*.PAS", list));
    SetHeapLimit(HeapInUse() + 4);  // room for a directory text, not for a record
    EXPECT_FALSE(AddFileMask("C:\\KELP\\*.PAS", list));
    EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory);
    EXPECT_EQ(list.size(), 1);
    SetHeapLimit(0);
  }
  EXPECT_EQ(HeapInUse(), before);
  ResetArchiveUnit();
}

TEST(SortFileMaskListTest, OrdersByDirectoryThenNameThenExtension) {
  FileMaskList list;
  for (const char* name :
       {"B\\0001.PAS", "0002.PAS", "0001.TXT", "A\\0009.PAS", "0001.PAS", "0002.PAS"})
    ASSERT_TRUE(AddFileName(name, list));
  // Names without a directory come first, and the two equal names both stay.
  SortFileMaskList(list);
  std::vector<std::string> order;
  for (FileMask* m = list.head; m != nullptr; m = m->next)
    order.push_back(FileMaskFullName(*m).str());
  EXPECT_EQ(order, (std::vector<std::string>{"0001.PAS", "0001.TXT", "0002.PAS", "0002.PAS",
                                             "A\\0009.PAS", "B\\0001.PAS"}));
  // After the sort the tail must again be the last record, with no link to an old neighbour.
  EXPECT_EQ(list.tail->next, nullptr);
}

class ExpandFileMasksTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetArchiveUnit(); }
  void TearDown() override { ResetArchiveUnit(); }

  // Adds the masks, expands them and sorts the result, so the expected order does not depend on
  // the order in which the drive lists its files. The status is left for the test to read.
  std::vector<std::string> Expand(std::initializer_list<const char*> specs) {
    FileMaskList masks;
    for (const char* s : specs) EXPECT_TRUE(AddFileMask(s, masks));
    FileMaskList files;
    ExpandFileMasks(masks, files);
    SortFileMaskList(files);
    std::vector<std::string> names;
    for (FileMask* m = files.head; m != nullptr; m = m->next)
      names.push_back(FileMaskFullName(*m).str());
    return names;
  }

  PathText CurrentDirectory() {
    PathText dir;
    EXPECT_EQ(dos::GetCurrentDirectory(0, &dir), kOk);
    return dir;
  }

  testing::TempDrive drive_;
};

// README. is an exact mask with an empty extension: find first gives the file
// README and nothing else, and its full name is "README.".
TEST_F(ExpandFileMasksTest, ExactMaskWithAnEmptyExtensionFindsTheFileWithoutOne) {
  drive_.WriteFile("readme", "x");
  drive_.WriteFile("readme.txt", "y");
  EXPECT_EQ(Expand({"README."}), std::vector<std::string>{"README."});
  EXPECT_EQ(ArchiveStatus(), kOk);
  // Without the dot the extension pattern is three question marks, which also fit a file that has
  // no extension.
  EXPECT_EQ(Expand({"README"}), (std::vector<std::string>{"README.", "README.TXT"}));
  EXPECT_EQ(Expand({"NONE."}), std::vector<std::string>{});
  EXPECT_EQ(ArchiveStatus(), kFileNotFound);
}

TEST_F(ExpandFileMasksTest, ExactNameYieldsOneRecordWithEmptyDirectory) {
  drive_.WriteFile("0042.PAS", "x");
  FileMaskList masks;
  ASSERT_TRUE(AddFileMask("0042.PAS", masks));
  FileMaskList files;
  ExpandFileMasks(masks, files);
  ASSERT_EQ(ArchiveStatus(), kOk);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.head->Directory(), std::string_view(""));
  EXPECT_EQ(files.head->name_pattern, std::string_view("0042"));
  EXPECT_EQ(files.head->ext_pattern, std::string_view("PAS"));
}

TEST_F(ExpandFileMasksTest, FindsOrdinaryFilesInTheMaskDirectoryAndComesBack) {
  drive_.WriteFile("kelp/0002.pas", "b");
  drive_.WriteFile("kelp/0001.PAS", "a");
  drive_.WriteFile("kelp/notes.txt", "c");
  // A directory whose name fits the mask; it must not appear among the files.
  std::filesystem::create_directories(drive_.Host("kelp/dir.pas"));
  PathText before = CurrentDirectory();
  EXPECT_EQ(Expand({"C:\\KELP\\*.PAS"}),
            (std::vector<std::string>{"C:\\KELP\\0001.PAS", "C:\\KELP\\0002.PAS"}));
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(ExpandFileMasksTest, RelativeDirectoryNamesFilesFromTheCurrentDirectory) {
  drive_.WriteFile("sub/0007.PAS", "a");
  // The directory stays relative in the result and is not completed with the drive and root.
  EXPECT_EQ(Expand({"sub\\*.*"}), (std::vector<std::string>{"SUB\\0007.PAS"}));
  EXPECT_EQ(ArchiveStatus(), kOk);
}

TEST_F(ExpandFileMasksTest, MaskWithoutFilesEndsWithStatus2AndComesBack) {
  drive_.WriteFile("kelp/0001.PAS", "a");
  PathText before = CurrentDirectory();
  // The first mask finds a file and the second none; the status after the call is that of the
  // failed mask.
  Expand({"C:\\KELP\\*.PAS", "C:\\KELP\\*.TXT"});
  EXPECT_EQ(ArchiveStatus(), kFileNotFound);
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(ExpandFileMasksTest, MissingDirectoryEndsWithStatus3) {
  PathText before = CurrentDirectory();
  Expand({"C:\\NOWHERE\\*.PAS"});
  EXPECT_EQ(ArchiveStatus(), kPathNotFound);
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(ExpandFileMasksTest, ShortHeapFreesTheFoundFilesAndGivesStatus8) {
  for (int i = 0; i < 20; ++i) drive_.WriteFile("f" + std::to_string(i) + ".pas", "x");
  FileMaskList masks;
  ASSERT_TRUE(AddFileMask("*.PAS", masks));
  std::size_t before = HeapInUse();
  // Room for five records while twenty files match, so the heap runs out in the middle of the
  // expansion. The value of before already counts the mask list, which has to survive.
  SetHeapLimit(before + 5 * (sizeof(FileMask) + 1));
  FileMaskList files;
  ExpandFileMasks(masks, files);
  SetHeapLimit(0);
  EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory);
  // The records found so far are freed; the caller gets an empty list and not a partial one.
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(HeapInUse(), before);
}

}  // namespace
}  // namespace kelp
