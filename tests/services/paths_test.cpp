/*
 * Checks the DOS path helpers against real host directories that are mapped as drive letters. The
 * first tests cover taking paths apart, joining them and expanding them; the next ask the disk
 * about files, drives and directories and search a directory list or PATH. The last group walks a
 * directory tree: ResetDirectoryWalk picks the root, StartDirectoryWalk records the directories,
 * and NextDirectory steps through them until the current path is empty. Expected results are in
 * DOS form, mostly upper case, although the host names are created in lower case.
 */
#include "services/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "services/memory.h"
#include "support/scoped_env.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using kelp::testing::TempDrive;

using kelp::testing::ScopedEnv;

struct Case {
  std::string in;
  std::string out;
};

// PATH is emptied so that searches cannot hit files of the host; a test that needs PATH sets its
// own. The directory made here appears as C:\DATA and so turns up in the walk results further
// down.
class PathsTest : public ::testing::Test {
 protected:
  PathsTest() : path_("PATH", "") { fs::create_directories(drive_.Host("data")); }
  TempDrive drive_;
  ScopedEnv path_;
};

// The roots "\" and "C:\" keep their backslash, because without it they would name something else.
TEST_F(PathsTest, AddAndStripTrailingBackslash) {
  const Case add[] = {{"", ""}, {"C:", "C:"}, {"C:\\DATA", "C:\\DATA\\"}, {"\\", "\\"}};
  for (const auto& c : add) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
  const Case strip[] = {
      {"\\", "\\"}, {"C:\\", "C:\\"},  {"C:\\DATA\\", "C:\\DATA"}, {"C:\\DATA", "C:\\DATA"},
      {"", ""},     {"DATA\\", "DATA"}};
  for (const auto& c : strip) EXPECT_EQ(StripTrailingBackslash(c.in), c.out) << c.in;
}

// A single upper-case letter becomes a drive with an empty name: "C" gives "C:" and "".
TEST_F(PathsTest, SplitDirFileSeparatesDirectoryAndLastComponent) {
  const struct {
    std::string in, dir, name;
  } cases[] = {
      {"C:\\DATA\\FILE.TXT", "C:\\DATA", "FILE.TXT"},
      {"C:\\FILE.TXT", "C:\\", "FILE.TXT"},
      {"FILE.TXT", "", "FILE.TXT"},
      {"C", "C:", ""},
      {"c", "", "c"},  // only an upper-case letter is taken for a drive
      {"C:FILE.TXT", "C:", "FILE.TXT"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // The path goes in whole and comes back as the directory. The junk in name shows that the
    // result is overwritten even when it is empty.
    PathText path(c.in), name("junk");
    SplitDirFile(&path, &name);
    EXPECT_EQ(path, c.dir) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
}

// The last component is dropped when it holds a wildcard, names an existing file, or has an
// extension without being an existing directory. Otherwise it is taken for a directory, so the
// missing C:\DATA\NOFILE stays. A result that is not empty ends in a backslash.
TEST_F(PathsTest, DirectoryOfDropsOnlyAFileLikeLastComponent) {
  fs::create_directories(drive_.Host("a.b"));
  drive_.WriteFile("data/readme", "");
  const Case cases[] = {
      {"C:\\DATA\\PROG.EXE", "C:\\DATA\\"},
      {"C:\\DATA", "C:\\DATA\\"},        // exists
      {"C:\\NOWHERE", "C:\\NOWHERE\\"},  // does not exist: the same rule
      {"c", "c:\\"},
      {"C:\\A.B", "C:\\A.B\\"},  // an existing directory with a dot stays
      {"C:\\DATA\\*.KLP", "C:\\DATA\\"},
      {"C:\\DATA\\FILE?", "C:\\DATA\\"},
      {"C:\\DATA\\README", "C:\\DATA\\"},  // an existing file without an extension
      {"C:\\DATA\\NOFILE", "C:\\DATA\\NOFILE\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.in), c.out) << c.in;
  // The same rule without the closing backslash, except at a drive root.
  EXPECT_EQ(BareDirectoryOf("C:\\DATA\\PROG.EXE"), "C:\\DATA");
  EXPECT_EQ(BareDirectoryOf("C:\\PROG.EXE"), "C:\\");
}

// A name with a dot loses its drive and directories, so "\SUB\FILE.TXT" adds only FILE.TXT;
// without a dot it is kept and just its leading backslash goes. The directory may itself end in a
// file name, which is dropped: C:\DATA\PROG.EXE counts as C:\DATA. Blanks around both parts are
// removed.
TEST_F(PathsTest, JoinPathUsesOnlyNameAndExtensionOfADottedName) {
  const struct {
    std::string dir, name, out;
  } cases[] = {
      {"C:\\DATA", "file.txt", "C:\\DATA\\FILE.TXT"},
      {"C:\\DATA\\", "\\SUB\\FILE.TXT", "C:\\DATA\\FILE.TXT"},
      {"C:\\DATA", "\\SUB", "C:\\DATA\\SUB"},
      {"C:\\DATA\\PROG.EXE", "READER.INI", "C:\\DATA\\READER.INI"},
      {"  C:\\DATA", "  x.y  ", "C:\\DATA\\X.Y"},
      {"C:\\DATA", "D:FILE.TXT", "C:\\DATA\\FILE.TXT"},
      {"data", "f.txt", "C:\\DATA\\F.TXT"},  // relative to the current directory
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.out) << c.dir << " + " << c.name;
}

// The limits are 67 characters for the directory, 8 for the name and 4 for the extension with its
// dot. The name ends at its first dot, so ARC.TAR.GZ gives ARC and .TAR and loses .GZ. In the last
// row the directory of 3 + 70 + 1 characters is cut to 67, which also takes its closing backslash.
TEST_F(PathsTest, SplitPathCutsEachPartAtItsLimit) {
  const struct {
    std::string in, dir, name, ext;
  } cases[] = {
      {"C:\\DATA\\UPDATE97.DAT", "C:\\DATA\\", "UPDATE97", ".DAT"},
      {"C:FILE.TXT", "C:", "FILE", ".TXT"},
      {"LONGERNAME.TEXT", "", "LONGERNA", ".TEX"},
      {"ARC.TAR.GZ", "", "ARC", ".TAR"},
      {"NOEXT", "", "NOEXT", ""},
      {"C:\\" + std::string(70, 'D') + "\\F", "C:\\" + std::string(64, 'D'), "F", ""},
  };
  for (const auto& c : cases) {
    PathText dir;
    Text name, ext;
    SplitPath(c.in, &dir, &name, &ext);
    EXPECT_EQ(dir, c.dir) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
    EXPECT_EQ(ext, c.ext) << c.in;
  }
  EXPECT_EQ(NameOf("C:\\DATA\\UPDATE97.DAT"), "UPDATE97");
  EXPECT_EQ(NameOf("C:\\DATA\\UPDATE1997.DAT"), "UPDATE19");
  EXPECT_EQ(NameExtOf("C:\\DATA\\UPDATE97.DAT"), "UPDATE97.DAT");
  EXPECT_EQ(DirPartOf("C:\\DATA\\UPDATE97.DAT"), "C:\\DATA\\");
}

TEST_F(PathsTest, FullPathAddsDriveAndDirectoryAndResolvesDots) {
  // The relative rows depend on this directory: "..\x" climbs from C:\DATA to C:\X.
  ASSERT_EQ(dos::ChangeDirectory("C:\\DATA"), kOk);
  const Case cases[] = {
      {"file.txt", "C:\\DATA\\FILE.TXT"},
      {"..\\x", "C:\\X"},
      {"\\a\\.\\b\\..\\c", "C:\\A\\C"},
      {".", "C:\\DATA"},
      {".\\", "C:\\DATA\\"},
      {"\\.", "C:\\"},
      {"C:", "C:\\DATA"},
      {"c:sub", "C:\\DATA\\SUB"},
      {"..\\..\\..", "C:\\"},
      {"C:/A/B", "C:\\A\\B"},
      {"Q:\\X\\..\\Y", "Q:\\Y"},
      {"Q:FILE", "Q:\\FILE"},
  };
  // Surplus ".." steps stop at the root. A trailing backslash survives, so "." and ".\" give
  // different results. A drive that is not mapped is still expanded, with its root as the current
  // directory: "Q:FILE" becomes Q:\FILE.
  for (const auto& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
  // Long results are cut to 79 characters.
  EXPECT_EQ(FullPath("\\" + std::string(100, 'a')).size(), 79u);
}

// FileExists rejects directories and AnyEntryExists accepts them, along with wildcards. FileSizeOf
// gives 0 for a missing file, so its result alone cannot tell that from an empty one.
TEST_F(PathsTest, FileTestsTellFilesFromDirectoriesAndNothing) {
  drive_.WriteFile("data/file.txt", "12345");
  EXPECT_TRUE(FileExists("C:\\DATA\\FILE.TXT"));
  EXPECT_FALSE(FileExists("C:\\DATA"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("C:\\DATA\\NONE.TXT"));
  EXPECT_TRUE(AnyEntryExists("C:\\DATA"));
  EXPECT_TRUE(AnyEntryExists("C:\\DATA\\*.TXT"));
  EXPECT_FALSE(AnyEntryExists(""));
  EXPECT_FALSE(AnyEntryExists("C:\\DATA\\*.KLP"));
  EXPECT_EQ(FileSizeOf("C:\\DATA\\FILE.TXT"), 5u);
  EXPECT_EQ(FileSizeOf("C:\\DATA\\F*.*"), 5u);
  EXPECT_EQ(FileSizeOf("C:\\DATA\\NONE"), 0u);
  EXPECT_EQ(FileSizeOf(""), 0u);
}

TEST_F(PathsTest, EraseFileDeletesOnlyWhatItCanOpenForWriting) {
  drive_.WriteFile("data/gone.txt", "x");
  EXPECT_TRUE(EraseFile("C:\\DATA\\GONE.TXT"));
  EXPECT_FALSE(fs::exists(drive_.Host("data/gone.txt")));
  EXPECT_FALSE(EraseFile("C:\\DATA\\GONE.TXT"));
  EXPECT_FALSE(EraseFile("C:\\DATA"));
  EXPECT_TRUE(fs::is_directory(drive_.Host("data")));
  EXPECT_FALSE(EraseFile(""));
  // The superuser can open a read-only file for writing, so this part would fail when run as root.
  // For other users the host would still allow the deletion, as that depends on the directory's
  // permissions; the refusal comes from the attempt to open the file.
  if (geteuid() != 0) {
    drive_.WriteFile("data/ro.txt", "x");
    fs::permissions(drive_.Host("data/ro.txt"), fs::perms::owner_read);
    EXPECT_FALSE(EraseFile("C:\\DATA\\RO.TXT"));
    EXPECT_TRUE(fs::exists(drive_.Host("data/ro.txt")));
  }
}

// An empty entry between two semicolons is skipped, and a directory that already ends in a
// backslash does not get a second one. C:\DATA is not accepted for "DATA", because it is a
// directory.
TEST_F(PathsTest, SearchDirListTriesTheNameThenEachDirectoryInOrder) {
  drive_.WriteFile("one/t.klp", "");
  drive_.WriteFile("two/t.klp", "");
  drive_.WriteFile("two/u.klp", "");
  fs::create_directories(drive_.Host("three/v.klp"));  // a directory is no match
  const struct {
    std::string name, list, out;
  } cases[] = {
      {"T.KLP", "C:\\ONE;C:\\TWO", "C:\\ONE\\T.KLP"},
      {"U.KLP", "C:\\ONE;;C:\\TWO\\", "C:\\TWO\\U.KLP"},
      {"V.KLP", "C:\\THREE", ""},
      {"T.KLP", "", ""},
      {"", "C:\\ONE", ""},
      {"DATA", "C:\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchDirList(c.name, c.list), c.out) << c.name;
  // The file now exists under the bare name, so that name is returned unchanged and the list is
  // not used.
  drive_.WriteFile("here.klp", "");
  EXPECT_EQ(SearchDirList("HERE.KLP", "C:\\ONE"), "HERE.KLP");  // as built, not expanded
}

TEST_F(PathsTest, LocateFileLooksAsGivenThenAlongThePath) {
  drive_.WriteFile("tools/reader.ini", "");
  // PATH is in host form, with slashes and colons, while the result comes back as a DOS path.
  ScopedEnv path("PATH", drive_.Host("tools").string() + ":/nonexistent");
  PathText found;
  EXPECT_TRUE(LocateFile("READER.INI", &found));
  EXPECT_EQ(found, "C:\\TOOLS\\READER.INI");
  // A file in the current directory wins over the one in C:\TOOLS found just before.
  drive_.WriteFile("reader.ini", "");
  EXPECT_TRUE(LocateFile("reader.ini", &found));
  EXPECT_EQ(found, "C:\\READER.INI");
  // On failure the result holds the name as given, not upper-cased and not expanded, so callers
  // have to check the return value.
  EXPECT_FALSE(LocateFile("none.ini", &found));
  EXPECT_EQ(found, "none.ini");
  EXPECT_FALSE(LocateFile("", &found));
  EXPECT_EQ(found, "");
}

// The mapped drives are C and R, so Q lies below the last drive without existing, and Z lies above
// it. DriveValid and IsDirectory reject Q, but DirExists accepts its bare root. With a directory
// behind the letter, as in Q:\DATA, the disk is asked and the answer is false.
TEST(PathsDrivesTest, BareDrivesUpToTheLastOneExistWithoutBeingAsked) {
  TempDrive c('C');
  TempDrive r('R', false);
  fs::create_directories(c.Host("data"));
  fs::create_directories(r.Host("files"));
  c.WriteFile("data/f.txt", "");
  EXPECT_EQ(LastDrive(), 'R');
  const struct {
    char letter;
    bool valid;
  } drives[] = {{'C', true}, {'R', true}, {'Q', false}, {'Z', false}, {'A', false}};
  for (const auto& d : drives) EXPECT_EQ(DriveValid(d.letter), d.valid) << d.letter;
  const struct {
    const char* path;
    bool dir_exists, is_directory;
  } cases[] = {
      {"C:\\", true, true},
      {"c:", true, true},
      {"R:\\FILES", true, true},
      {"r:\\files\\", true, true},
      {"Q:\\", true, false},  // below the last drive: true untouched, but no drive
      {"Q:", true, false},
      {"Z:\\", false, false},
      {"Q:\\DATA", false, false},
      {"C:\\DATA", true, true},
      {"C:\\DATA\\F.TXT", true, false},  // DirExists tests a file's directory
      {"C:\\NONE", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirExists(c.path), c.dir_exists) << c.path;
    EXPECT_EQ(IsDirectory(c.path), c.is_directory) << c.path;
  }
}

// The directories a walk hands out, in order.
std::vector<std::string> WalkOrder() {
  std::vector<std::string> order;
  DirectoryWalk walk;
  // The reset sets current to the root of the current drive, and StartDirectoryWalk records the
  // tree below current, so the order of the two calls matters.
  ResetDirectoryWalk(&walk);
  StartDirectoryWalk(&walk);
  while (!walk.current.empty()) {
    order.push_back(walk.current.str());
    NextDirectory(&walk);
  }
  return order;
}

// Builds a tree with the cases a walk must handle: nesting, names that sort close together,
// excluded names and links that lead back up. The base fixture has already made the data
// directory.
class DirectoryWalkTest : public PathsTest {
 protected:
  DirectoryWalkTest() {
    for (const char* d : {"b/deep/er", "a", "ab", "a/z", "a$$fm$$/inside", "x/$$FM$$y/inside",
                          ".hidden/inside", "loop"})
      fs::create_directories(drive_.Host(d));
    // The link points to the directory that holds it, so a walk that followed it would go round in
    // circles.
    fs::create_directory_symlink(drive_.Host("loop"), drive_.Host("loop/again"));
    // The link leads from b to the root of the drive, another circle if followed.
    fs::create_directory_symlink("..", drive_.Host("b/up"));
  }
};

TEST_F(DirectoryWalkTest, WalkRecordsRootFirstThenAscendingPathsSkippingExcludedAndLinks) {
  // Byte order: '\\' sorts after the letters, so C:\\AB\\ comes before C:\\A\\.
  const std::vector<std::string> expected = {
      "C:\\",          "C:\\AB\\",          "C:\\A\\",    "C:\\A\\Z\\", "C:\\B\\",
      "C:\\B\\DEEP\\", "C:\\B\\DEEP\\ER\\", "C:\\DATA\\", "C:\\LOOP\\", "C:\\X\\"};
  EXPECT_EQ(WalkOrder(), expected);
}

TEST_F(DirectoryWalkTest, FindFileAnywhereTakesTheFirstDirectoryInWalkOrder) {
  drive_.WriteFile("b/deep/er/target.klp", "");
  drive_.WriteFile("a/z/target.klp", "");
  drive_.WriteFile("a$$fm$$/inside/only.klp", "");
  drive_.WriteFile(".hidden/inside/only.klp", "");
  drive_.WriteFile("loop/deep.klp", "");
  drive_.WriteFile("data/cwd.klp", "");
  const Case cases[] = {
      {"TARGET.KLP", "C:\\A\\Z\\TARGET.KLP"},
      {"target.klp", "C:\\A\\Z\\target.klp"},
      {"DEEP.KLP", "C:\\LOOP\\DEEP.KLP"},
      {"ONLY.KLP", ""},  // only inside excluded directories
      {"NONE.KLP", ""},
      {"", ""},
      {"\\DATA\\CWD.KLP", "C:\\DATA\\CWD.KLP"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFileAnywhere(c.in), c.out) << c.in;
  // From here the file is found in the current directory, and that result is a full path in upper
  // case, unlike a hit from the walk.
  ASSERT_EQ(dos::ChangeDirectory("C:\\DATA"), kOk);
  EXPECT_EQ(FindFileAnywhere("cwd.klp"), "C:\\DATA\\CWD.KLP");
}

TEST_F(DirectoryWalkTest, FindFileAnywhereSearchesThePathBeforeTheDrive) {
  drive_.WriteFile("a/z/t.klp", "");
  drive_.WriteFile("x/t.klp", "");
  ScopedEnv path("PATH", drive_.Host("x").string());
  EXPECT_EQ(FindFileAnywhere("T.KLP"), "C:\\X\\T.KLP");
}

TEST_F(DirectoryWalkTest, ResetLeavesTheRootOfTheCurrentDriveAndAnEmptyList) {
  DirectoryWalk walk;
  ResetDirectoryWalk(&walk);
  EXPECT_EQ(walk.current, "C:\\");
  StartDirectoryWalk(&walk);
  // The ten entries are those of the expected list above. The first is already current after the
  // start, so one NextDirectory leads to the second.
  EXPECT_EQ(walk.found, 10);
  EXPECT_EQ(walk.current, "C:\\");
  NextDirectory(&walk);
  EXPECT_EQ(walk.current, "C:\\AB\\");
  ResetDirectoryWalk(&walk);
  EXPECT_EQ(walk.found, 0);
  EXPECT_TRUE(walk.list.empty());
  // The recorded paths live on the counted heap, and the reset has to give them back.
  EXPECT_EQ(HeapInUse(), 0u);
  // Stepping through an empty list empties current, which is what ends the walk loops.
  NextDirectory(&walk);
  EXPECT_TRUE(walk.current.empty());
}

TEST_F(DirectoryWalkTest, WalkFromASubdirectoryCoversOnlyItsTree) {
  DirectoryWalk walk;
  // Setting current by hand instead of resetting picks another starting directory, which is itself
  // the first entry.
  walk.current = "C:\\B\\";
  StartDirectoryWalk(&walk);
  std::vector<std::string> order;
  while (!walk.current.empty()) {
    order.push_back(walk.current.str());
    NextDirectory(&walk);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"C:\\B\\", "C:\\B\\DEEP\\", "C:\\B\\DEEP\\ER\\"}));
}

TEST_F(DirectoryWalkTest, ShortMemoryLeavesDirectoriesOutAndTheWalkGoesOn) {
  // The ten paths have only 70 characters together, so a count of 3 shows that room is reckoned at
  // 80 bytes a path and not by its real length.
  SetHeapLimit(1024 + 80 * 3);  // room for three recorded paths above the reserve
  DirectoryWalk walk;
  ResetDirectoryWalk(&walk);
  StartDirectoryWalk(&walk);
  EXPECT_EQ(walk.found, 3);
  ResetDirectoryWalk(&walk);
  // The limit outlives the test, so it is lifted for those that follow.
  SetHeapLimit(0);
}

TEST_F(DirectoryWalkTest, DirectoriesWhosePathDoesNotFitAreNeitherRecordedNorEntered) {
  // Each name is 30 characters: C:\ + 2 * 31 fits, a third level does not.
  std::string n(30, 'n');
  // Two levels make 3 + 31 + 31 = 65 characters; a third would make 96, above the 79 that a path
  // can hold.
  fs::create_directories(drive_.Host(n + "/" + n + "/" + n));
  drive_.WriteFile(n + "/" + n + "/" + n + "/x", "");
  auto order = WalkOrder();
  std::string two = "C:\\" + std::string(30, 'N') + "\\" + std::string(30, 'N') + "\\";
  EXPECT_NE(std::find(order.begin(), order.end(), two), order.end());
  for (const auto& p : order) EXPECT_LE(p.size(), 79u) << p;
  // The ten directories of the fixture and the two levels that fit.
  EXPECT_EQ(order.size(), 12u);
}

}  // namespace
}  // namespace kelp

namespace kelp {
namespace {

// Walks the real file system of the host, where link circles and kernel directories could keep a
// walk from ending. What the host holds is unknown, so the test checks properties of the list:
// ascending order, no excluded names, and nothing from below /proc or /sys.
TEST(RealRootWalkTest, WholeDriveWalkOfTheHostRootEndsAndStaysOutOfKernelFileSystems) {
  TempDrive c('C');
  // Points C at the host root in place of the temporary directory.
  dos::MapDrive('C', "/");
  ASSERT_EQ(dos::ChangeDirectory("C:\\"), kOk);
  DirectoryWalk walk;
  ResetDirectoryWalk(&walk);
  StartDirectoryWalk(&walk);
  ASSERT_GT(walk.found, 1);
  EXPECT_EQ(WalkEntry(walk, 0), "C:\\");
  bool saw_tmp = false;
  for (std::size_t i = 0; i < walk.list.size(); ++i) {
    PathText p = WalkEntry(walk, i);
    if (i > 0) {
      // Equal neighbours are allowed; only a step backwards in the order fails.
      EXPECT_LE(WalkEntry(walk, i - 1).view(), p.view());
    }
    EXPECT_FALSE(p.starts_with("C:\\PROC\\")) << p.str();
    EXPECT_FALSE(p.starts_with("C:\\SYS\\")) << p.str();
    EXPECT_FALSE(p.contains("$$FM$$")) << p.str();
    EXPECT_FALSE(p.contains("\\.")) << p.str();
    // Reaching /tmp shows that the walk covered ordinary directories and did not pass merely by
    // leaving too much out.
    if (p == "C:\\TMP\\") saw_tmp = true;
  }
  EXPECT_TRUE(saw_tmp);
  ResetDirectoryWalk(&walk);
  EXPECT_EQ(HeapInUse(), 0u);
}

}  // namespace
}  // namespace kelp

namespace kelp {
namespace {

// Sets a trap for cut paths: C:\, 71 letters, a backslash and ABCDEFGH.TXT make 87 characters, and
// the first 79 of them name the existing file ABCD.
class LongPathsTest : public PathsTest {
 protected:
  // A directory whose DOS path is 74 characters: "C:\" and 71 letters.
  LongPathsTest() : long_dir_(std::string(71, 'd')) {
    fs::create_directories(drive_.Host(long_dir_));
    // What the 79-character cut of LONG\ABCDEFGH.TXT would name.
    drive_.WriteFile(long_dir_ + "/ABCD", "wrong file");
  }
  std::string long_dir_;
};

// The limit depends on the helper: JoinPath and FullPath cut at 79, AddBackslash at 255, and the
// directory part from SplitPath at 67.
TEST_F(LongPathsTest, ResultsAreCutTo79Characters) {
  std::string dos_dir = "C:\\" + std::string(71, 'D');
  EXPECT_EQ(JoinPath(dos_dir, "ABCDEFGH.TXT"), (dos_dir + "\\ABCD"));
  EXPECT_EQ(FullPath(std::string(300, 'x')).size(), 79u);
  EXPECT_EQ(AddBackslash(std::string(300, 'x')).size(), 255u);
  PathText dir;
  Text name, ext;
  SplitPath(std::string(300, '\\'), &dir, &name, &ext);
  EXPECT_EQ(dir.size(), 67u);
}

// Taking the cut path would find the wrong file ABCD, so a candidate that does not fit has to be
// skipped. With the name ABCD the path has 74 + 1 + 4 = 79 characters and just fits.
TEST_F(LongPathsTest, ACandidatePathThatWouldBeCutIsNeverTaken) {
  std::string dos_dir = "C:\\" + std::string(71, 'D');
  EXPECT_EQ(SearchDirList("ABCDEFGH.TXT", dos_dir), "");
  EXPECT_EQ(FindFileAnywhere("ABCDEFGH.TXT"), "");
  // Short enough names are found there.
  EXPECT_EQ(SearchDirList("ABCD", dos_dir), dos_dir + "\\ABCD");
  EXPECT_EQ(FindFileAnywhere("ABCD"), dos_dir + "\\ABCD");
}

}  // namespace
}  // namespace kelp

namespace kelp {
namespace {

TEST(LocateFileTest, FindsAFileBesideTheRunningProgram) {
  // The program's directory on the host root as C:.
  TempDrive c('C');
  dos::MapDrive('C', "/");
  std::string program = fs::read_symlink("/proc/self/exe").string();
  // A long program path would not fit the 79 characters of a DOS path once the file name is added.
  if (program.size() > 60) GTEST_SKIP() << "the program's path is too long for a DOS path";
  // With PATH empty and the current directory moved away below, only the program's own directory
  // can supply the file.
  ScopedEnv path("PATH", "");
  std::string beside = (fs::path(program).parent_path() / "klocate.ini").string();
  { std::ofstream(beside) << "x"; }
  // C is the host root now, so the temporary directory is reached by its full host path turned
  // into DOS form.
  ASSERT_EQ(dos::ChangeDirectory(PathText(*dos::DosPathOf(c.root().string()))), kOk);
  PathText found;
  bool ok = LocateFile("KLOCATE.INI", &found);
  // Removed before the checks, so that the file does not stay beside the program when one of them
  // fails.
  fs::remove(beside);
  EXPECT_TRUE(ok);
  EXPECT_EQ(found, FullPath(*dos::DosPathOf(beside)));
}

}  // namespace
}  // namespace kelp
