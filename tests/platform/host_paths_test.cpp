// The host path adapter: any number of directories through the drive
// letters, held ones kept, and host paths on the drives as they are mapped.
#include "platform/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;

// Fixture whose directories and files live under the host directory of one temporary drive. The
// tests compare canonical host paths, so a symbolic link in the temporary path itself does not
// make equal directories look different.
class HostPaths : public ::testing::Test {
 protected:
  // Making a directory that already exists is no error here, so the same number can be asked for
  // again and gives the same path.
  std::string Dir(int i) {
    const fs::path p = drive_.Host("d" + std::to_string(i));
    fs::create_directories(p);
    return p.string();
  }
  // The host directory a DOS path of a directory names now.
  std::string Resolved(const PathText& dos_dir) {
    // A path with no host counterpart becomes "(none)", which no canonical path equals, so the
    // caller's comparison fails instead of an empty optional being read.
    std::optional<std::string> host = dos::HostPath(dos_dir);
    return host ? fs::canonical(*host).string() : std::string("(none)");
  }
  testing::TempDrive drive_;
};

// Sixty directories are more than the 26 drive letters, so letters have to be reused. Each path is
// therefore resolved right after its mapping, since a later call may give its letter to another
// directory.
TEST_F(HostPaths, AnyNumberOfDirectoriesAreMappedOneAfterTheOther) {
  std::string why;
  for (int i = 0; i < 60; ++i) {
    const std::optional<PathText> dos = host::DosPathOfDirectory(Dir(i), &why);
    ASSERT_TRUE(dos) << i << ": " << why;
    EXPECT_EQ(Resolved(*dos), fs::canonical(Dir(i)).string()) << i;
  }
  // A directory asked for again keeps its letter while it has it.
  const std::optional<PathText> a = host::DosPathOfDirectory(Dir(59), &why);
  // No other directory is mapped between the two calls, so nothing can have taken the letter away.
  const std::optional<PathText> b = host::DosPathOfDirectory(Dir(59), &why);
  EXPECT_EQ(*a, *b);
}

TEST_F(HostPaths, AHeldDirectoryKeepsItsLetterAndWhenAllAreHeldTheCauseIsGiven) {
  std::string why;
  // The last argument holds the mapping. The 59 directories mapped next would otherwise use up the
  // letters and could take this one.
  const std::optional<PathText> held = host::DosPathOfFile(Dir(0) + "/A.KLP", &why, true);
  ASSERT_TRUE(held) << why;
  for (int i = 1; i < 60; ++i) ASSERT_TRUE(host::DosPathOfDirectory(Dir(i), &why)) << why;
  std::optional<std::string> host = dos::HostPath(*held, true);
  ASSERT_TRUE(host);
  // A.KLP is never created, so only its parent can be put in canonical form and compared.
  EXPECT_EQ(fs::path(*host).parent_path(), fs::canonical(Dir(0)));
  // Hold every letter there is: the next directory is refused, with the reason.
  int held_count = 0;
  // Forty new directories, each held, are more than the alphabet has letters, so a refusal must
  // come before the loop runs out.
  for (int i = 100; i < 140; ++i) {
    if (!host::DosPathOfDirectory(Dir(i), &why, true)) break;
    ++held_count;
  }
  EXPECT_GT(held_count, 0);
  // This request does not ask to hold its letter and is refused all the same, because no mapping
  // is left that may be replaced.
  EXPECT_FALSE(host::DosPathOfDirectory(Dir(200), &why));
  EXPECT_NE(why.find("too many directories"), std::string::npos) << why;
}

TEST_F(HostPaths, BadPathsGetTheirCause) {
  struct Case {
    std::string path;
    const char* cause;
  };
  // The file must exist, or its case would give "no such directory" instead of "not a directory".
  drive_.WriteFile("file.txt", "x");
  const Case cases[] = {
      {drive_.Host("missing").string(), "no such directory"},
      {drive_.Host("file.txt").string(), "not a directory"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case keeps the cause of one from satisfying the check of the next.
    std::string why;
    EXPECT_FALSE(host::DosPathOfDirectory(c.path, &why)) << c.path;
    EXPECT_NE(why.find(c.cause), std::string::npos) << c.path << ": " << why;
  }
  std::string why;
  EXPECT_FALSE(host::DosPathOfFile(drive_.Host("missing/A.KLP").string(), &why));
  EXPECT_NE(why.find("no such directory"), std::string::npos) << why;
  // The parent is the drive's own directory, which exists, so the refusal can only come from the
  // file name.
  EXPECT_FALSE(host::DosPathOfFile(drive_.Host("€.KLP").string(), &why));
  EXPECT_NE(why.find("DOS name"), std::string::npos) << why;
}

TEST_F(HostPaths, APathOnTheMappedDrivesIsNamedWithoutANewDrive) {
  fs::create_directories(drive_.Host("kelp/files"));
  // The trailing slash does not appear in the DOS path, and the answer uses C:, the letter the
  // drive already has.
  EXPECT_EQ(host::DosPathOnDrives(drive_.Host("kelp/files/").string()),
            std::optional<PathText>(PathText("C:\\kelp\\files")));
  // The step up and down again is folded away, so the result names the directory once.
  EXPECT_EQ(host::DosPathOnDrives(drive_.Host("kelp/../kelp").string()),
            std::optional<PathText>(PathText("C:\\kelp")));
}

TEST(HostFiles, PlaceNewFileReplacesOnlyWhenAskedAndLeavesNothingBehind) {
  char tmpl[] = "/tmp/kelp-place-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/index.json";
  std::string why;
  EXPECT_TRUE(host::PlaceNewFile(path, "one", false, &why)) << why;
  EXPECT_FALSE(host::PlaceNewFile(path, "two", false, &why));
  // The refused call must leave the first content whole.
  EXPECT_EQ(*host::ReadWholeFile(path, &why), "one");
  EXPECT_TRUE(host::PlaceNewFile(path, "three", true, &why)) << why;
  EXPECT_EQ(*host::ReadWholeFile(path, &why), "three");
  // One entry means that neither the refused nor the successful calls left a second file beside
  // index.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST_F(HostPaths, FileSizeIsARegularFilesOnly) {
  drive_.WriteFile("five", "12345");
  // The link is measured by the file it leads to, hence 5 bytes for both names, while a directory
  // has no size.
  fs::create_symlink(drive_.Host("five"), drive_.Host("link"));
  struct Case {
    const char* name;
    std::optional<std::uintmax_t> size;
  };
  const Case cases[] = {{"five", 5}, {"link", 5}, {"d", std::nullopt}, {"missing", std::nullopt}};
  fs::create_directories(drive_.Host("d"));
  for (const Case& c : cases)
    EXPECT_EQ(host::FileSize(drive_.Host(c.name).string()), c.size) << c.name;
}

TEST_F(HostPaths, MakeExecutableLikeTakesTheModelsModeWithTheOwnersExecute) {
  struct Case {
    fs::perms model;
    fs::perms made;
  };
  using P = fs::perms;
  // The expected mode is the model's with the owner's execute bit added: 0600 gives 0700, 0755
  // stays as it is, and 0400 gives 0500.
  const Case cases[] = {
      {P::owner_read | P::owner_write, P::owner_read | P::owner_write | P::owner_exec},
      {P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec,
       P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec},
      {P::owner_read, P::owner_read | P::owner_exec},
  };
  for (const Case& c : cases) {
    drive_.WriteFile("model", "m");
    drive_.WriteFile("made", "o");
    fs::permissions(drive_.Host("model"), c.model);
    // Each round starts the target at 0600. In the 0400 case the owner's write bit must then
    // disappear, which shows that the model's mode replaces the old one and is not merged into it.
    fs::permissions(drive_.Host("made"), P::owner_read | P::owner_write);
    std::string why;
    ASSERT_TRUE(host::MakeExecutableLike(drive_.Host("model").string(), drive_.Host("made").string(),
                                         &why))
        << why;
    EXPECT_EQ(fs::status(drive_.Host("made")).permissions(), c.made);
  }
  std::string why;
  // First the model is missing, then the target; either one must fail with a reason.
  EXPECT_FALSE(host::MakeExecutableLike(drive_.Host("none").string(), drive_.Host("made").string(),
                                        &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(host::MakeExecutableLike(drive_.Host("model").string(),
                                        drive_.Host("none/made").string(), &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace kelp
