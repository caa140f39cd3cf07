// The run's private directory: fresh and marked, removed with its contents,
// and the marked leftovers of stopped runs cleared while everything else stays.
#include "driver/work_directory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelp::testing
