/*
 * Checks which directory FindCollectionDir proposes as the home of the archives. The sources tried
 * here are the kelp_dir setting, the KELP variable, the current directory, the PATH entries and a
 * walk over the whole drive, with the current directory as the last resort. Each test sets up
 * directories, environment and settings so that one source decides, then reads the answer through
 * Proposal. A directory that was found ends in a backslash, while the last resort comes without
 * one.
 */
#include "collection/collection_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collection/collection_fixture.h"
#include "platform/dos_files.h"

namespace kelp::testing {
namespace {

using DiscoveryTest = CollectionTest;

PathText Proposal() {
  PathText dir;
  FindCollectionDir(dir);
  return dir;
}

TEST_F(DiscoveryTest, GetEnvValueGivesTheValueOrEmpty) {
  ScopedEnv set("KELP_TEST_VALUE", "some value");
  EXPECT_EQ(GetEnvValue("KELP_TEST_VALUE"), "some value");
  unsetenv("KELP_TEST_UNSET_VALUE");
  EXPECT_EQ(GetEnvValue("KELP_TEST_UNSET_VALUE"), "");
}

TEST_F(DiscoveryTest, KelpVariableNamingADirectoryIsProposedWithABackslash) {
  std::filesystem::create_directories(drive_.Host("MY/KELP"));
  {
    // The value is given in lower case and without a backslash; the proposal has both put right.
    ScopedEnv kelp("KELP", "c:\\my\\kelp");
    EXPECT_EQ(Proposal(), "C:\\MY\\KELP\\");
  }
  {
    // A host path works as well as a DOS one.
    ScopedEnv kelp("KELP", drive_.Host("MY/KELP").string());
    EXPECT_EQ(Proposal(), "C:\\MY\\KELP\\");
  }
}

TEST_F(DiscoveryTest, KelpVariableNamingNoDirectoryIsIgnored) {
  drive_.WriteFile("WORK/README", "x");
  std::filesystem::create_directories(drive_.Host("WORK"));
  ASSERT_EQ(dos::ChangeDirectory("C:\\WORK"), kOk);
  // A directory of 78 characters (79 with its backslash), and one below it:
  // the longer path cut to 79 characters would name the upper one.
  const std::string long_name(75, 'L');
  std::filesystem::create_directories(drive_.Host(long_name + "/SUB"));
  // 3 + 75 + 4 gives 82 characters. Cut to 79 it would be the upper directory with its backslash,
  // which exists, so a silent cut would propose the wrong place.
  const std::string too_long = "C:\\" + long_name + "\\SUB";
  ASSERT_GT(too_long.size(), 79u);
  for (const std::string& value :
       {std::string("C:\\WORK\\README"), std::string("C:\\NOWHERE"), too_long}) {
    ScopedEnv kelp("KELP", value);
    EXPECT_EQ(KelpVariableDir(), "") << value;
    EXPECT_EQ(Proposal(), "C:\\WORK") << value;
  }
  // The longest value that still fits: 78 characters, and the added backslash makes 79.
  ScopedEnv kelp("KELP", "C:\\" + long_name);
  EXPECT_EQ(KelpVariableDir(), "C:\\" + long_name + "\\");
}

TEST_F(DiscoveryTest, KelpDirHoldingCrtWinsOverTheVariable) {
  drive_.WriteFile("SET/CRT.KLP", "x");
  std::filesystem::create_directories(drive_.Host("OTHER"));
  ScopedEnv kelp("KELP", "C:\\OTHER");
  Settings().kelp_dir = "C:\\SET";
  EXPECT_EQ(Proposal(), "C:\\SET\\");
  // OTHER holds no CRT.KLP, and the variable names the same directory, so both sources lead to one
  // answer.
  Settings().kelp_dir = "C:\\OTHER";
  EXPECT_EQ(Proposal(), "C:\\OTHER\\");
}

TEST_F(DiscoveryTest, NothingFoundProposesTheCurrentDirectory) {
  std::filesystem::create_directories(drive_.Host("HOME/ME"));
  ASSERT_EQ(dos::ChangeDirectory("C:\\HOME\\ME"), kOk);
  EXPECT_EQ(Proposal(), "C:\\HOME\\ME");
  PathText cwd;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &cwd), kOk);
  EXPECT_EQ(cwd, "C:\\HOME\\ME");
}

TEST_F(DiscoveryTest, ArchivesInTheCurrentDirectoryOrAlongPathAreProposed) {
  drive_.WriteFile("HERE/BASICS.KLP", "x");
  ASSERT_EQ(dos::ChangeDirectory("C:\\HERE"), kOk);
  EXPECT_EQ(Proposal(), "C:\\HERE\\");
  std::filesystem::create_directories(drive_.Host("EMPTY"));
  ASSERT_EQ(dos::ChangeDirectory("C:\\EMPTY"), kOk);
  drive_.WriteFile("ALONG/PATH/DOS.KLP", "x");
  // The first PATH entry does not exist, and the search goes on to the second.
  ScopedEnv path("PATH", "C:\\NOPE;C:\\ALONG\\PATH");
  EXPECT_EQ(Proposal(), "C:\\ALONG\\PATH\\");
}

// Does without the fixture and maps drive C: to a root of its own. KELP and PATH are empty and the
// current directory holds no archive, so only the walk can reach SNIPPETS.
TEST(DriveWalkDiscoveryTest, ACollectionFoundOnlyByTheWholeDriveWalkIsProposed) {
  char tmpl[] = "/tmp/kelp-walk-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::create_directories(root / "USERS/ME");
  std::filesystem::create_directories(root / "DATA/OLD/SNIPPETS");
  std::ofstream(root / "DATA/OLD/SNIPPETS/CRT.KLP") << "x";
  {
    ScopedEnv drive("KELP_DRIVE_C", root.string());
    ScopedEnv kelp("KELP", "");
    ScopedEnv path("PATH", "");
    // The map has to be reset after KELP_DRIVE_C is set, so that C: is looked up anew.
    dos::ResetDriveMap();
    std::filesystem::current_path(root / "USERS/ME");
    ResetReaderSettings();
    PathText dir;
    FindCollectionDir(dir);
    EXPECT_EQ(dir, "C:\\DATA\\OLD\\SNIPPETS\\");
    // The walk leaves the directory where it was.
    EXPECT_EQ(std::filesystem::current_path(), root / "USERS/ME");
  }
  // Leaves the temporary tree before it is deleted. The scoped variables have ended by now, so the
  // reset drops the mapping to this root.
  std::filesystem::current_path(old_cwd);
  dos::ResetDriveMap();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kelp::testing
