// A disk that fills up in the middle of a rewrite: the add or delete ends
// with 101, the archive is byte for byte as before and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_rewrite.h"
#include "archive/archive_delete.h"
#include "archive/rewrite_fixture.h"
#include "support/small_tmpfs.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::NumberedEntries;
using testing::PascalSource;

class FullDiskTest : public testing::RewriteUnitTest {
 protected:
  void TearDown() override {
    dos::InjectWriteFailureEvery(0);
    RewriteUnitTest::TearDown();
  }

  // An archive with stored entries, a title, and a packed entry made by an add.
  void MakeArchive(const std::string& dir) {
    std::string title = "FULL DISK";
    std::vector<testing::FixtureEntry> entries = NumberedEntries(6);
    for (auto& e : entries) e.data += std::string(40000, 'x');  // several gathered writes
    drive_.WriteFile(dir + "/test.klp", ArchiveBytes(entries, &title));
  }

  testing::TempDrive drive_;
};

// Every k-th write fails, for every k up to the number of writes the
// operation makes: each failing run leaves the archive untouched.
TEST_F(FullDiskTest, EveryInjectedWriteFailureLeavesTheArchiveUntouched) {
  for (bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "add" : "delete");
    int failures = 0;
    bool succeeded = false;
    for (std::uint32_t k = 1; k < 1000 && !succeeded; ++k) {
      MakeArchive("kelp");
      drive_.WriteFile("kelp/0004.PAS", PascalSource(4, 20000));  // packed: replaces an entry
      drive_.WriteFile("kelp/0009.PAS", std::string(1, 'A'));     // stored: packing would grow it
      std::string before = drive_.ReadFile("kelp/test.klp");
      OpenArchive("C:\\KELP\\TEST.KLP");
      ArchiveHeader header;
      ReadArchiveHeader(header);
      ASSERT_EQ(ArchiveStatus(), kOk);
      SetRewriteTrailer(header);
      SetArchiveOption(kStripDirectories);
      dos::InjectWriteFailureEvery(k);
      if (adding) {
        AddFiles("C:\\KELP\\0*.PAS");
      } else {
        // Two entries apart: the staying ones are copied in three runs.
        FileMaskList masks;
        ASSERT_TRUE(AddFileMask("0002.PAS", masks));
        ASSERT_TRUE(AddFileMask("0004.PAS", masks));
        DeleteEntries(masks);
      }
      dos::InjectWriteFailureEvery(0);
      StatusCode status = ArchiveStatus();
      CloseArchive();
      ASSERT_FALSE(testing::HasTemporaryFiles(drive_.Host("kelp"))) << "k = " << k;
      if (status == kOk) {
        succeeded = true;
        auto c = testing::ReadArchive("C:\\KELP\\TEST.KLP");
        EXPECT_TRUE(c.Sound());
        EXPECT_EQ(c.entries.size(), adding ? 7u : 4u);
        break;
      }
      ++failures;
      ASSERT_EQ(status, kDiskWriteError) << "k = " << k;
      ASSERT_EQ(drive_.ReadFile("kelp/test.klp"), before) << "k = " << k;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GE(failures, 4) << "the operation makes more writes than that";
  }
}

// Fills the file system until fewer than `left` bytes are free.
void FillUpTo(const std::filesystem::path& dir, std::size_t left) {
  std::ofstream out(dir / "filler.bin", std::ios::binary);
  std::string block(1024, '\xEE');
  while (std::filesystem::space(dir).available > left) {
    out.write(block.data(), block.size());
    out.flush();
    if (!out) break;
  }
}

TEST_F(FullDiskTest, RealFullFileSystemEndsTheAddWith101AndKeepsTheArchive) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root; the test runs as uid " << geteuid();
  testing::SmallTmpfs fs(drive_.Host("small"), 512 * 1024);
  if (!fs.mounted()) GTEST_SKIP() << "could not mount a tmpfs: " << fs.error();
  MakeArchive("small");
  drive_.WriteFile("src/0007.PAS", PascalSource(7, 60000));
  std::string before = drive_.ReadFile("small/test.klp");
  // Room for part of the new archive only.
  FillUpTo(drive_.Host("small"), before.size() / 2);

  OpenArchive("C:\\SMALL\\TEST.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  SetArchiveOption(kStripDirectories);
  AddFiles("C:\\SRC\\0007.PAS");
  EXPECT_EQ(ArchiveStatus(), kDiskWriteError);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_EQ(drive_.ReadFile("small/test.klp"), before);
  EXPECT_FALSE(testing::HasTemporaryFiles(drive_.Host("small")));

  // With the space back the same add succeeds.
  std::filesystem::remove(drive_.Host("small/filler.bin"));
  OpenArchive("C:\\SMALL\\TEST.KLP");
  AddFiles("C:\\SRC\\0007.PAS");
  EXPECT_EQ(ArchiveStatus(), kOk);
  auto c = testing::ReadArchive("C:\\SMALL\\TEST.KLP");
  EXPECT_TRUE(c.Sound());
  EXPECT_EQ(c.entries.size(), 7u);
}

}  // namespace
}  // namespace kelp
