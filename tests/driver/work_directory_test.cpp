// The run's private directory: fresh and marked, removed with its contents,
// and the marked leftovers of stopped runs cleared while everything else stays.
#include "driver/work_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "driver/driver_fixture.h"

namespace kelp::testing {
namespace {

class WorkDirectoryTest : public DriverTest {};

TEST_F(WorkDirectoryTest, MadeFreshAndRemovedWithWhatItHolds) {
  PathText dir;
  ASSERT_TRUE(MakeWorkDirectory(&dir));
  EXPECT_EQ(dir, WorkDirectory());
  EXPECT_TRUE(std::filesystem::is_directory(drive_.Host(dir.str())));
  drive_.WriteFile(dir.str() + "/0001.PAS", "x");
  drive_.WriteFile(dir.str() + "/C/CRC.KLP", "y");
  RemoveWorkDirectory();
  EXPECT_FALSE(std::filesystem::exists(drive_.Host(dir.str())));
  EXPECT_TRUE(WorkDirectory().empty());
}

TEST_F(WorkDirectoryTest, LeftoversOfStoppedRunsGoAndOtherDirectoriesStay) {
  // Two marked leftovers, one with a dry run's copies.
  drive_.WriteFile("KU00AB12.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KU00AB12.TMP/0019.PAS", "partial");
  drive_.WriteFile("KUFFFFFF.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KUFFFFFF.TMP/C/CRC.KLP", "copy");
  // A user's directories: no mark, or a name that is not a work directory's.
  drive_.WriteFile("KU123456.TMP/NOTES.TXT", "the user's");
  drive_.WriteFile("KUXYZ123.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KU1234567.TMP/KELPUPD.RUN", "");
  PathText dir;
  ASSERT_TRUE(MakeWorkDirectory(&dir));
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("KU00AB12.TMP")));
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("KUFFFFFF.TMP")));
  EXPECT_EQ(drive_.ReadFile("KU123456.TMP/NOTES.TXT"), "the user's");
  EXPECT_TRUE(std::filesystem::exists(drive_.Host("KUXYZ123.TMP/KELPUPD.RUN")));
  EXPECT_TRUE(std::filesystem::exists(drive_.Host("KU1234567.TMP/KELPUPD.RUN")));
  EXPECT_TRUE(std::filesystem::is_directory(drive_.Host(dir.str())));
}

// What may stand under a work directory's name in a shared directory. The
// clean-up removes only directories this program made and no run still
// uses, never follows a link, and stays inside the tree it starts from.
TEST_F(WorkDirectoryTest, TheCleanUpRemovesOnlyAbandonedDirectoriesOfItsOwnAndFollowsNoLink) {
  namespace fs = std::filesystem;
  const fs::path outside = drive_.Host("outside");
  drive_.WriteFile("outside/KELPUPD.RUN", "");
  drive_.WriteFile("outside/PRIVATE.TXT", "the user's secret");
  drive_.WriteFile("outside/sub/DEEP.TXT", "deeper");
  // A link under a work directory's name, to a marked directory elsewhere.
  fs::create_directory_symlink(outside, drive_.Host("KU000001.TMP"));
  // A marked directory of another user.
  drive_.WriteFile("KU000002.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KU000002.TMP/THEIRS.TXT", "another user's");
  ASSERT_EQ(lchown(drive_.Host("KU000002.TMP/KELPUPD.RUN").c_str(), 65534, 65534), 0);
  ASSERT_EQ(lchown(drive_.Host("KU000002.TMP").c_str(), 65534, 65534), 0);
  // A leftover of ours holding links out of it: the links go, not what they lead to.
  drive_.WriteFile("KU000003.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KU000003.TMP/C/CRC.KLP", "copy");
  fs::create_directory_symlink(outside, drive_.Host("KU000003.TMP/LINKDIR"));
  fs::create_directory_symlink(outside, drive_.Host("KU000003.TMP/C/LINKDIR"));
  fs::create_symlink(outside / "PRIVATE.TXT", drive_.Host("KU000003.TMP/0001.PAS"));
  // A mark that is a link is no mark.
  drive_.WriteFile("KU000004.TMP/NOTES.TXT", "kept");
  fs::create_symlink(outside / "KELPUPD.RUN", drive_.Host("KU000004.TMP/KELPUPD.RUN"));
  // The directory of a run still going: it holds its mark locked.
  drive_.WriteFile("KU000005.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KU000005.TMP/0007.PAS", "being installed");
  const int live = open(drive_.Host("KU000005.TMP/KELPUPD.RUN").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
  // A directory being made and marked under its first name: empty or
  // marked and held by nobody, it is a dead run's and goes, however fresh;
  // empty and held it is another run's about to be marked, and stays;
  // holding a user's file it stays.
  fs::create_directory(drive_.Host("KU000006.NEW"));
  fs::create_directory(drive_.Host("KU000009.NEW"));
  const int making =
      open(drive_.Host("KU000009.NEW").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(making, 0);
  ASSERT_EQ(flock(making, LOCK_EX | LOCK_NB), 0);
  drive_.WriteFile("KU000007.NEW/KELPUPD.RUN", "");
  drive_.WriteFile("KU000008.NEW/MINE.TXT", "kept");

  PathText dir;
  ASSERT_TRUE(MakeWorkDirectory(&dir));
  close(live);
  close(making);

  const struct {
    const char* path;
    bool stays;
  } cases[] = {
      {"outside/PRIVATE.TXT", true},   {"outside/KELPUPD.RUN", true},
      {"outside/sub/DEEP.TXT", true},  {"KU000001.TMP", true},
      {"KU000002.TMP/THEIRS.TXT", true}, {"KU000003.TMP", false},
      {"KU000004.TMP/NOTES.TXT", true}, {"KU000005.TMP/0007.PAS", true},
      {"KU000006.NEW", false},          {"KU000007.NEW", false},
      {"KU000008.NEW/MINE.TXT", true}, {"KU000009.NEW", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(drive_.Host(c.path))), c.stays) << c.path;
  }
  EXPECT_EQ(drive_.ReadFile("outside/PRIVATE.TXT"), "the user's secret");
  EXPECT_TRUE(fs::is_directory(drive_.Host(dir.str())));
}

// A clean-up that cannot finish (here a directory of another user's inside
// a leftover, which it does not enter) leaves a marked leftover under the
// first name, which a later clean-up removes: the mark goes last.
TEST_F(WorkDirectoryTest, ACleanUpCutOffHalfWayLeavesALeftoverALaterOneRemoves) {
  namespace fs = std::filesystem;
  drive_.WriteFile("KU000011.TMP/KELPUPD.RUN", "");
  drive_.WriteFile("KU000011.TMP/0001.PAS", "partial");
  drive_.WriteFile("KU000011.TMP/THEIRS/NOTES.TXT", "another user's");
  ASSERT_EQ(lchown(drive_.Host("KU000011.TMP/THEIRS").c_str(), 65534, 65534), 0);
  RemoveStaleWorkDirectories();
  EXPECT_FALSE(fs::exists(drive_.Host("KU000011.TMP/0001.PAS")));
  const bool marked = fs::exists(drive_.Host("KU000011.TMP/KELPUPD.RUN")) ||
                      fs::exists(drive_.Host("KU000011.NEW/KELPUPD.RUN"));
  EXPECT_TRUE(marked) << "the leftover lost its mark before it was gone";
  // The obstacle goes; the next clean-up finishes the work.
  for (const char* dir : {"KU000011.TMP", "KU000011.NEW"}) {
    std::error_code ec;
    fs::remove_all(drive_.Host(std::string(dir) + "/THEIRS"), ec);
  }
  RemoveStaleWorkDirectories();
  EXPECT_FALSE(fs::exists(drive_.Host("KU000011.TMP")));
  EXPECT_FALSE(fs::exists(drive_.Host("KU000011.NEW")));
}

}  // namespace
}  // namespace kelp::testing
