/*
 * Runs the DOS file layer against real directories and checks both sides of each operation: the
 * DOS status or value a call returns, and what then lies on the host. The DosFilesTest cases work
 * on one temporary drive that answers to C:, while the DosDrivesTest cases map several drives or
 * use the host's own file systems. The drive map, the current directory, the environment and the
 * injected write failures belong to the whole process, so a change that outlives its test would
 * reach the next one. Cases that depend on a mount, a second file system or an unset variable skip
 * themselves where the host does not offer it.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/small_tmpfs.h"
#include "support/temp_drive.h"
#include "support/unprivileged.h"

namespace kelp::dos {
namespace {

namespace fs = std::filesystem;
using kelp::testing::TempDrive;

// Gives the contents as one string so that a table can compare them directly. A failed open gives
// a marker text that no test writes into a file, and at most 1000 bytes are read, so the contents
// compared through it must stay shorter.
std::string ReadAll(const PathText& path) {
  File f;
  if (f.Open(path, OpenMode::kRead) != kOk) return "<open failed>";
  std::string out(1000, '\0');
  std::uint32_t got = 0;
  f.Read(out.data(), 1000, &got);
  out.resize(got);
  return out;
}

// Names FindFirst/FindNext give for a pattern and mask, in their order.
std::vector<std::string> Find(const PathText& pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  SearchRec rec;
  // The loop ends on any status but kOk, so a directory that does not exist and a pattern without
  // a match both give an empty list. Tests that must tell kPathNotFound from kNoMoreFiles call
  // FindFirst themselves.
  for (StatusCode e = FindFirst(pattern, mask, &rec); e == kOk; e = FindNext(&rec))
    names.push_back(rec.name.str());
  return names;
}

class DosFilesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with its own drive
  // and sees no files of another.
  TempDrive drive_;
};

TEST_F(DosFilesTest, LowerCaseHostTreeOpensUnderItsDosName) {
  drive_.WriteFile("kelp/files/crc.klp", "archive bytes");
  EXPECT_EQ(ReadAll("C:\\KELP\\FILES\\CRC.KLP"), "archive bytes");
  EXPECT_EQ(ReadAll("c:/Kelp/Files/Crc.Klp"), "archive bytes");
  EXPECT_EQ(*HostPath("C:\\KELP\\FILES\\CRC.KLP"), drive_.Host("kelp/files/crc.klp").string());
}

TEST_F(DosFilesTest, CreatedFileKeepsTheNameAsGivenInsideTheResolvedDirectory) {
  fs::create_directories(drive_.Host("kelp"));
  File f;
  ASSERT_EQ(f.Create("C:\\KELP\\NEW.KLP"), kOk);
  ASSERT_EQ(f.WriteExact("xyz", 3), kOk);
  f.Close();
  // The directory part takes the spelling found on the host, "kelp", while the new last part keeps
  // the spelling of the call, "NEW.KLP". A second KELP directory would show that the lookup of the
  // parent had failed.
  EXPECT_TRUE(fs::exists(drive_.Host("kelp/NEW.KLP")));
  EXPECT_FALSE(fs::exists(drive_.Host("KELP")));
  // Creating it again under another spelling empties the same file.
  ASSERT_EQ(f.Create("c:\\kelp\\new.klp"), kOk);
  f.Close();
  EXPECT_EQ(drive_.ReadFile("kelp/NEW.KLP"), "");
  EXPECT_FALSE(fs::exists(drive_.Host("kelp/new.klp")));
}

// Needs a host file system that tells upper from lower case, since the three names must be three
// files. DOS sees one name here, so the layer needs a fixed order of choice: the exact spelling
// first, then the lowest name in byte order.
TEST_F(DosFilesTest, ExactHostNameWinsOverOtherSpellings) {
  drive_.WriteFile("Data.txt", "mixed");
  drive_.WriteFile("DATA.TXT", "upper");
  drive_.WriteFile("data.txt", "lower");
  const struct {
    const char* dos;
    const char* content;
  } cases[] = {
      {"C:\\Data.txt", "mixed"},
      {"C:\\DATA.TXT", "upper"},
      {"C:\\data.txt", "lower"},
      // No exact match: the first in byte order ("DATA.TXT" < "Data.txt" < "data.txt").
      {"C:\\dATA.txt", "upper"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.dos), c.content) << c.dos;
}

TEST_F(DosFilesTest, ExactHostNameWinsForDirectoriesOnTheWayAndInAnyOrderOfLookups) {
  drive_.WriteFile("Sub/f.txt", "mixed");
  drive_.WriteFile("SUB/f.txt", "upper");
  drive_.WriteFile("sub/f.txt", "lower");
  drive_.WriteFile("sub/Deep/F.TXT", "deep");
  const struct {
    const char* dos;
    const char* content;
  } cases[] = {
      {"C:\\sub\\f.txt", "lower"}, {"C:\\Sub\\F.TXT", "mixed"}, {"C:\\SUB\\f.txt", "upper"},
      {"C:\\sUB\\f.txt", "upper"},  // no exact match: the first in byte order
      {"C:\\sub\\DEEP\\f.txt", "deep"}, {"C:\\sub\\Deep\\..\\f.txt", "lower"},
      {"C:\\sub\\.\\Deep\\F.TXT", "deep"},
  };
  // Twice: the second time the directories' listings are cached.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) EXPECT_EQ(ReadAll(c.dos), c.content) << c.dos << " " << round;
  // A directory as the last part of the path follows the same choice as one on the way. A file in
  // the place of a directory, as f.txt is in the path below, counts as a path that does not exist.
  std::uint8_t attr = 0;
  ASSERT_EQ(GetAttributes("C:\\sUB", &attr), kOk);
  EXPECT_NE(attr & kAttrDirectory, 0);
  EXPECT_EQ(GetAttributes("C:\\sub\\f.txt\\x", &attr), kPathNotFound);
}

TEST_F(DosFilesTest, DotComponentsAndBothSeparatorsResolve) {
  drive_.WriteFile("a/b/f.txt", "F");
  fs::create_directories(drive_.Host("a/c"));
  // The paths without a leading backslash start at the current directory, which is the drive's
  // root here, so they reach the same file. In the last path each ".." at the root stays at the
  // root.
  const char* paths[] = {"C:\\A\\B\\F.TXT",        "C:/A/B/F.TXT",           "C:\\A\\.\\B\\F.TXT",
                         "C:\\A\\C\\..\\B\\F.TXT", "\\A\\B\\F.TXT",          "A\\B\\F.TXT",
                         "C:A\\B\\F.TXT",          "C:\\..\\..\\A\\B\\F.TXT"};
  for (const char* p : paths) EXPECT_EQ(ReadAll(p), "F") << p;
}

// The status tells where the lookup stopped: kFileNotFound when just the last part is missing,
// kPathNotFound when a part before it is missing or is a file. A caller can tell from this whether
// creating the file could succeed.
TEST_F(DosFilesTest, MissingPartsGiveTheirDosErrors) {
  drive_.WriteFile("kelp/x.txt", "");
  const struct {
    const char* path;
    StatusCode error;
  } cases[] = {
      {"C:\\KELP\\NONE.TXT", kFileNotFound},
      {"C:\\NONE\\X.TXT", kPathNotFound},
      {"C:\\KELP\\X.TXT\\Y.TXT", kPathNotFound},
      {"Q:\\X.TXT", kInvalidDrive},
      {"C:\\KELP", kAccessDenied},  // a directory is no file to open
  };
  for (const auto& c : cases) {
    File f;
    EXPECT_EQ(f.Open(c.path, OpenMode::kRead), c.error) << c.path;
    EXPECT_FALSE(f.IsOpen());
  }
  StatusCode e = 0;
  EXPECT_FALSE(HostPath("Q:\\X", false, &e));
  EXPECT_EQ(e, kInvalidDrive);
}

TEST_F(DosFilesTest, HostNamesCodePage437CannotExpressAreInvisible) {
  // U+20AC (euro) has no code page 437 code; "CAF?" patterns must not find it
  // and no spelling may open it.
  drive_.WriteFile("caf\xE2\x82\xAC.txt", "euro");
  // A backslash is an ordinary character in a host file name but a separator in a DOS path. The
  // name therefore cannot be reached: "C:\BACK\SLASH.TXT" looks for a directory BACK and gives
  // kPathNotFound.
  drive_.WriteFile("back\\slash.txt", "slash");
  drive_.WriteFile("caf\xC3\xA9.txt", "e-acute");  // U+00E9, code 82h
  EXPECT_EQ(Find("C:\\*.*", kAttrAnyFile), std::vector<std::string>{"caf\x82.txt"});
  EXPECT_EQ(ReadAll("C:\\CAF\x82.TXT"), "e-acute");
  File f;
  // Opening takes no wildcards, so the '?' neither matches the e-acute file nor stands in for the
  // euro sign.
  EXPECT_EQ(f.Open("C:\\CAF?.TXT", OpenMode::kRead), kFileNotFound);
  EXPECT_EQ(f.Open("C:\\BACK\\SLASH.TXT", OpenMode::kRead), kPathNotFound);
  EXPECT_FALSE(DosPathOf(drive_.Host("caf\xE2\x82\xAC.txt").string()));
}

TEST_F(DosFilesTest, ReadWriteSeekSizeAndTruncateWorkTogether) {
  File f;
  ASSERT_EQ(f.Create("C:\\RW.BIN"), kOk);
  ASSERT_EQ(f.WriteExact("0123456789", 10), kOk);
  std::uint32_t pos = 0, size = 0;
  // The ten bytes leave the position at 10, so 4 back is 6 and the next two bytes are "67".
  ASSERT_EQ(f.Seek(-4, SeekOrigin::kCurrent, &pos), kOk);
  EXPECT_EQ(pos, 6u);
  char buf[8] = {};
  ASSERT_EQ(f.ReadExact(buf, 2), kOk);
  EXPECT_EQ(std::string(buf, 2), "67");
  ASSERT_EQ(f.Seek(3, SeekOrigin::kStart), kOk);
  ASSERT_EQ(f.Truncate(), kOk);
  ASSERT_EQ(f.Size(&size), kOk);
  EXPECT_EQ(size, 3u);
  ASSERT_EQ(f.Seek(-1, SeekOrigin::kEnd, &pos), kOk);
  EXPECT_EQ(pos, 2u);
  // One byte is left behind position 2. ReadExact reports the shortage but has consumed that byte,
  // which is why the position is 3 further down; the refused seek in between does not move it.
  EXPECT_EQ(f.ReadExact(buf, 2), kReadBeyondEnd);
  EXPECT_EQ(f.Seek(-10, SeekOrigin::kStart), kInvalidParameter);
  ASSERT_EQ(f.Position(&pos), kOk);
  EXPECT_EQ(pos, 3u);
  ASSERT_EQ(f.Flush(), kOk);
  ASSERT_EQ(f.Close(), kOk);
  EXPECT_EQ(f.Close(), kInvalidHandle);
  EXPECT_EQ(drive_.ReadFile("RW.BIN"), "012");
  std::uint32_t got = 1;
  EXPECT_EQ(f.Read(buf, 1, &got), kInvalidHandle);
}

TEST_F(DosFilesTest, InjectedFullDiskWritesNothingAndReportsAShortWrite) {
  File f;
  ASSERT_EQ(f.Create("C:\\FULL.BIN"), kOk);
  // Every third write fails, and Write and WriteExact share the count: a and b pass, c fails, d
  // and e pass, f fails. Write reports the full disk as kOk with a count of 0, as DOS does, so its
  // callers must compare the count; WriteExact turns the same case into kDiskWriteError.
  InjectWriteFailureEvery(3);
  std::uint32_t written = 0;
  EXPECT_EQ(f.Write("a", 1, &written), kOk);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(f.WriteExact("b", 1), kOk);
  EXPECT_EQ(f.Write("c", 1, &written), kOk);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(f.WriteExact("d", 1), kOk);
  EXPECT_EQ(f.WriteExact("e", 1), kOk);
  EXPECT_EQ(f.WriteExact("f", 1), kDiskWriteError);
  // The setting is not tied to one File, so it must be switched off here or it would go on failing
  // writes in later tests.
  InjectWriteFailureEvery(0);
  EXPECT_EQ(f.WriteExact("g", 1), kOk);
  f.Close();
  EXPECT_EQ(drive_.ReadFile("FULL.BIN"), "abdeg");
}

TEST_F(DosFilesTest, CreateNewRefusesAnExistingFileInAnySpelling) {
  drive_.WriteFile("old.txt", "keep");
  File f;
  EXPECT_EQ(f.CreateNew("C:\\OLD.TXT"), kFileExists);
  EXPECT_EQ(drive_.ReadFile("old.txt"), "keep");
  EXPECT_EQ(f.CreateNew("C:\\NEW.TXT"), kOk);
}

TEST_F(DosFilesTest, RenameNeverReplacesAnotherFile) {
  drive_.WriteFile("a.txt", "A");
  drive_.WriteFile("b.txt", "B");
  // The host's own rename would silently replace b.txt, so the layer has to refuse an existing
  // target itself. The check of the contents below shows that the refusal came before any change.
  EXPECT_EQ(RenameFile("C:\\A.TXT", "C:\\B.TXT"), kAccessDenied);
  EXPECT_EQ(drive_.ReadFile("b.txt"), "B");
  fs::create_directories(drive_.Host("sub"));
  ASSERT_EQ(RenameFile("C:\\A.TXT", "C:\\SUB\\C.TXT"), kOk);
  EXPECT_EQ(drive_.ReadFile("sub/C.TXT"), "A");
  EXPECT_EQ(RenameFile("C:\\A.TXT", "C:\\D.TXT"), kFileNotFound);
  // A new spelling of the same name renames the file to it.
  ASSERT_EQ(RenameFile("C:\\B.TXT", "C:\\B.txt"), kOk);
  EXPECT_TRUE(fs::exists(drive_.Host("B.txt")));
  EXPECT_FALSE(fs::exists(drive_.Host("b.txt")));
}

TEST_F(DosFilesTest, ReplaceTakesTheOldNameAndItsPermissions) {
  drive_.WriteFile("topic.klp", "old");
  drive_.WriteFile("TOPIC.)2(", "new");
  // The old file gets mode 0640 so that the result can be told from a file with default
  // permissions. ReplaceFile has to carry this mode over to the new contents, or replacing a file
  // would change who may read it.
  fs::permissions(drive_.Host("topic.klp"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(ReplaceFile("C:\\TOPIC.)2(", "C:\\TOPIC.KLP"), kOk);
  EXPECT_EQ(drive_.ReadFile("topic.klp"), "new");  // the existing host name is kept
  EXPECT_FALSE(fs::exists(drive_.Host("TOPIC.)2(")));
  EXPECT_EQ(fs::status(drive_.Host("topic.klp")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Without a file to replace it is a plain rename; a missing source changes nothing.
  drive_.WriteFile("A.TMP", "a");
  ASSERT_EQ(ReplaceFile("C:\\A.TMP", "C:\\FRESH.KLP"), kOk);
  EXPECT_EQ(drive_.ReadFile("FRESH.KLP"), "a");
  // The source is looked up before the target is touched, so a failed replace leaves the old file
  // with its contents.
  EXPECT_EQ(ReplaceFile("C:\\GONE.TMP", "C:\\TOPIC.KLP"), kFileNotFound);
  EXPECT_EQ(drive_.ReadFile("topic.klp"), "new");
}

TEST_F(DosFilesTest, LinkGivesASecondNameAndRefusesAnExistingOne) {
  drive_.WriteFile("a.txt", "A");
  drive_.WriteFile("b.txt", "B");
  EXPECT_EQ(LinkFile("C:\\A.TXT", "C:\\B.TXT"), kFileExists);
  ASSERT_EQ(LinkFile("C:\\A.TXT", "C:\\C.TXT"), kOk);
  EXPECT_EQ(drive_.ReadFile("C.TXT"), "A");
  // Deleting the first name must leave the contents under the second, which tells a link or a copy
  // from a mere reference to the old name.
  ASSERT_EQ(DeleteFile("C:\\A.TXT"), kOk);
  EXPECT_EQ(drive_.ReadFile("C.TXT"), "A");
  EXPECT_EQ(DeleteFile("C:\\A.TXT"), kFileNotFound);
}

TEST_F(DosFilesTest, DirectoriesAreMadeAndRemovedButNotDeletedAsFiles) {
  ASSERT_EQ(MakeDirectory("C:\\NEWDIR"), kOk);
  EXPECT_TRUE(fs::is_directory(drive_.Host("NEWDIR")));
  EXPECT_EQ(MakeDirectory("C:\\newdir"), kAccessDenied);
  EXPECT_EQ(MakeDirectory("C:\\NONE\\SUB"), kPathNotFound);
  EXPECT_EQ(DeleteFile("C:\\NEWDIR"), kAccessDenied);
  drive_.WriteFile("NEWDIR/f", "");
  // A directory with an entry is refused with the same status as an attempt to delete it as a
  // file. Once the entry is gone the same call succeeds.
  EXPECT_EQ(RemoveDirectory("C:\\NEWDIR"), kAccessDenied);
  fs::remove(drive_.Host("NEWDIR/f"));
  EXPECT_EQ(RemoveDirectory("C:\\NEWDIR"), kOk);
  EXPECT_FALSE(fs::exists(drive_.Host("NEWDIR")));
  EXPECT_EQ(SyncDirectoryOf("C:\\ANY.TXT"), kOk);
}

TEST_F(DosFilesTest, AttributesFollowTheHostEntry) {
  drive_.WriteFile("plain.txt", "");
  drive_.WriteFile(".hidden", "");
  fs::create_directories(drive_.Host("dir"));
  fs::create_directories(drive_.Host(".dotdir"));
  const struct {
    const char* path;
    std::uint8_t attr;
  } cases[] = {
      {"C:\\PLAIN.TXT", kAttrArchive},
      {"C:\\.HIDDEN", kAttrArchive | kAttrHidden},
      {"C:\\DIR", kAttrDirectory},
      {"C:\\.DOTDIR", kAttrDirectory | kAttrHidden},
  };
  for (const auto& c : cases) {
    // The start value 0xFF matches no expected attribute, so a call that returned kOk without
    // storing a result would be noticed.
    std::uint8_t attr = 0xFF;
    ASSERT_EQ(GetAttributes(c.path, &attr), kOk) << c.path;
    EXPECT_EQ(attr, c.attr) << c.path;
  }
  std::uint8_t attr = 0xFF;
  EXPECT_EQ(GetAttributes("C:\\NONE", &attr), kFileNotFound);
  fs::permissions(drive_.Host("plain.txt"), fs::perms::owner_read);
  // Root may write to a file whatever its permission bits say, so the read-only case has to run
  // without privileges. The one returned code carries the whole outcome: an error of
  // GetAttributes, or 1000h plus a wrong attribute (1020h if only the archive bit were set), or at
  // last the result of DeleteFile.
  StatusCode code = kelp::testing::RunWithoutPrivileges(drive_.root(), [] {
    std::uint8_t a = 0xFF;
    if (StatusCode e = GetAttributes("C:\\PLAIN.TXT", &a)) return e;
    if (a != (kAttrArchive | kAttrReadOnly)) return static_cast<StatusCode>(0x1000u | a);
    return DeleteFile("C:\\PLAIN.TXT");
  });
  EXPECT_EQ(code, kAccessDenied);  // read-only (01h), so it is not deleted
  EXPECT_TRUE(fs::exists(drive_.Host("plain.txt")));
}

TEST_F(DosFilesTest, FindFirstUsesDosWildcardsAndAttributeMask) {
  for (const char* n : {"a.pas", "b.pas", "readme", "long_name.markdown", "x.tar.gz", ".profile"})
    drive_.WriteFile(n, "");
  fs::create_directories(drive_.Host("sub.dir"));
  fs::create_directories(drive_.Host("sub2"));
  fs::create_directories(drive_.Host(".cache"));
  // Names are compared as ordered lists, so the search must also deliver them in byte order:
  // "sub.dir" comes before "sub2" because '.' is 2Eh and '2' is 32h. The mask adds hidden entries
  // and directories to the ordinary files, but a mask of just the volume label finds nothing at
  // all.
  const struct {
    const char* pattern;
    std::uint8_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\*.*", 0, {"a.pas", "b.pas", "long_name.markdown", "readme", "x.tar.gz"}},
      {"C:\\*.*",
       kAttrDirectory,
       {"a.pas", "b.pas", "long_name.markdown", "readme", "sub.dir", "sub2", "x.tar.gz"}},
      {"C:\\*.*",
       kAttrAnyFile,
       {".cache", ".profile", "a.pas", "b.pas", "long_name.markdown", "readme", "sub.dir", "sub2",
        "x.tar.gz"}},
      // A hidden directory needs both bits; ordinary files come with any mask.
      {"C:\\*.*",
       kAttrHidden,
       {".profile", "a.pas", "b.pas", "long_name.markdown", "readme", "x.tar.gz"}},
      {"C:\\.*", kAttrHidden | kAttrDirectory, {".cache", ".profile"}},
      {"C:\\A*B.PAS", 0, {"a.pas"}},  // what follows '*' in a field is ignored
      {"C:\\?.P?S", 0, {"a.pas", "b.pas"}},
      // The extension starts at the last dot: "x.tar" is the name of x.tar.gz.
      {"C:\\??????.*", 0, {"a.pas", "b.pas", "readme", "x.tar.gz"}},
      {"C:\\????.*", 0, {"a.pas", "b.pas"}},
      {"C:\\*.PAS", 0, {"a.pas", "b.pas"}},
      {"C:\\?.PAS", 0, {"a.pas", "b.pas"}},
      {"C:\\A?.PAS", 0, {"a.pas"}},  // '?' also matches nothing at the end of a field
      {"C:\\*.", kAttrDirectory, {"readme", "sub2"}},
      {"C:\\*", kAttrDirectory, {"readme", "sub2"}},
      {"C:\\README", 0, {"readme"}},
      {"C:\\README.", 0, {"readme"}},  // an empty extension, as DOS reads the dot
      {"C:\\*.GZ", 0, {"x.tar.gz"}},
      {"C:\\*.MARK*", 0, {"long_name.markdown"}},
      {"C:\\LONG_NAME.MARKDOWN", 0, {"long_name.markdown"}},
      {"C:\\S*", kAttrDirectory, {"sub2"}},
      {"C:\\S*.*", kAttrDirectory, {"sub.dir", "sub2"}},
      {"C:\\S*.*", 0, {}},
      {"C:\\*.*", kAttrVolumeLabel, {}},
      {"C:\\Z*.*", kAttrAnyFile, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.pattern, c.mask), c.names) << c.pattern;
  SearchRec rec;
  // The first call fails because the directory does not exist, the second because nothing in an
  // existing one matches. After a failed FindFirst the record can still be handed to FindNext,
  // which reports the end again.
  EXPECT_EQ(FindFirst("C:\\NONE\\*.*", kAttrAnyFile, &rec), kPathNotFound);
  EXPECT_EQ(FindFirst("C:\\Z*.*", kAttrAnyFile, &rec), kNoMoreFiles);
  EXPECT_EQ(FindNext(&rec), kNoMoreFiles);
}

// DOS reads a name that ends in a dot as the name with an empty extension:
// "README." is the file README for every operation, and creates README.
TEST_F(DosFilesTest, NameEndingInADotMeansTheNameWithoutAnExtension) {
  drive_.WriteFile("readme", "no extension");
  drive_.WriteFile("readme.txt", "text");
  SearchRec rec;
  // The pattern "README." must find the file without an extension and leave out readme.txt, and
  // the following FindNext proves that it was the sole match.
  ASSERT_EQ(FindFirst("C:\\README.", kAttrAnyFile, &rec), kOk);
  EXPECT_EQ(rec.name.str(), "readme");
  EXPECT_EQ(FindNext(&rec), kNoMoreFiles);
  EXPECT_EQ(ReadAll("C:\\README."), "no extension");
  EXPECT_EQ(*HostPath("README."), drive_.Host("readme").string());
  EXPECT_EQ(FindFirst("C:\\NONE.", kAttrAnyFile, &rec), kNoMoreFiles);
  // Names with another dot, and "." and "..", keep their dots.
  EXPECT_EQ(FindFirst("C:\\README.TXT.", kAttrAnyFile, &rec), kNoMoreFiles);
  EXPECT_EQ(FindFirst("C:\\.", kAttrAnyFile, &rec), kOk);
  // A new name ending in a dot is created without it.
  File f;
  ASSERT_EQ(f.Create("C:\\NEW."), kOk);
  f.Close();
  EXPECT_TRUE(fs::exists(drive_.Host("NEW")));
  EXPECT_FALSE(fs::exists(drive_.Host("NEW.")));
  // Renamed to another spelling of itself, a file takes the name without the dot.
  ASSERT_EQ(RenameFile("C:\\README", "C:\\Readme."), kOk);
  EXPECT_TRUE(fs::exists(drive_.Host("Readme")));
  EXPECT_FALSE(fs::exists(drive_.Host("Readme.")));
}

TEST_F(DosFilesTest, FindReportsSizeTimeAndAttributes) {
  drive_.WriteFile("sized.dat", std::string(1234, 'x'));
  struct tm tm {};
  tm.tm_year = 97;
  tm.tm_mon = 7;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 30;
  // A value of -1 lets mktime work out whether daylight saving time applies. The host stores UTC
  // while the DOS time is local, so a wrong guess would shift the hour by one.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, drive_.Host("sized.dat").c_str(), times, 0), 0);
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\SIZED.DAT", kAttrAnyFile, &rec), kOk);
  EXPECT_EQ(rec.size, 1234u);
  EXPECT_EQ(rec.attr, kAttrArchive);
  // A DOS time holds the date in the upper 16 bits and the time in the lower. The year counts from
  // 1980, so 1997 is 17; the month counts from 1, so tm_mon 7 becomes 8; and the seconds are
  // halved, so 30 is stored as 15.
  const std::uint32_t expected = ((17u << 9 | 8u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);
  EXPECT_EQ(rec.time, expected);
  File f;
  ASSERT_EQ(f.Open("C:\\SIZED.DAT", OpenMode::kReadWrite), kOk);
  std::uint32_t dos_time = 0;
  ASSERT_EQ(f.GetTime(&dos_time), kOk);
  EXPECT_EQ(dos_time, expected);
  // This is 2 January 1999, 03:04:10, as the seconds field of 5 stands for 10. An even number of
  // seconds survives the trip through the host exactly; an odd one has no DOS form.
  const std::uint32_t later = ((19u << 9 | 1u << 5 | 2u) << 16) | (3u << 11 | 4u << 5 | 5u);
  ASSERT_EQ(f.SetTime(later), kOk);
  ASSERT_EQ(f.GetTime(&dos_time), kOk);
  EXPECT_EQ(dos_time, later);
  EXPECT_EQ(f.SetTime(0x00000000), kInvalidParameter);  // month 0
  // 30 February 2000 names no day: refused, not moved to 1 March.
  EXPECT_EQ(f.SetTime((20u << 9 | 2u << 5 | 30u) << 16), kInvalidParameter);
  // Both refused values must leave the time set before in place.
  ASSERT_EQ(f.GetTime(&dos_time), kOk);
  EXPECT_EQ(dos_time, later);
}

TEST_F(DosFilesTest, CurrentDirectoryFollowsChangeDirectory) {
  fs::create_directories(drive_.Host("kelp/files"));
  PathText dir;
  // Two ways of counting drives meet here. GetCurrentDirectory takes 0 for the current drive and 1
  // for A:, so C: is 3, while GetCurrentDrive counts from A: as 0, so C: is 2.
  ASSERT_EQ(GetCurrentDirectory(0, &dir), kOk);
  EXPECT_EQ(dir, "C:\\");
  EXPECT_EQ(GetCurrentDrive(), 2);
  ASSERT_EQ(ChangeDirectory("\\KELP\\FILES"), kOk);
  ASSERT_EQ(GetCurrentDirectory(3, &dir), kOk);
  // The directory comes back in the host's spelling, not in the upper case that was passed to
  // ChangeDirectory.
  EXPECT_EQ(dir, "C:\\kelp\\files");
  EXPECT_EQ(fs::current_path(), drive_.Host("kelp/files"));
  ASSERT_EQ(ChangeDirectory(".."), kOk);
  ASSERT_EQ(GetCurrentDirectory(0, &dir), kOk);
  EXPECT_EQ(dir, "C:\\kelp");
  EXPECT_EQ(ChangeDirectory("NONE"), kPathNotFound);
  EXPECT_EQ(GetCurrentDirectory(17, &dir), kInvalidDrive);
}

TEST(DosDrivesTest, TwoMappedDrivesKeepTheirOwnCurrentDirectories) {
  TempDrive c('C');
  TempDrive d('D');  // now the current drive: its root is the cwd
  fs::create_directories(d.Host("sub"));
  fs::create_directories(c.Host("other"));
  EXPECT_EQ(GetCurrentDrive(), 3);
  EXPECT_TRUE(DriveMapped(2));
  EXPECT_TRUE(DriveMapped(3));
  EXPECT_FALSE(DriveMapped(4));
  EXPECT_EQ(ChangeDirectory("C:\\OTHER"), kOk);  // another drive: the cwd stays
  EXPECT_EQ(fs::current_path(), d.root());
  // Selecting C: moves the process to the directory C: was given while D: was current, so the
  // layer must remember one directory for each drive. The returned 4 does not tell success from
  // failure: the call for the unmapped drive 9 gives it too, and GetCurrentDrive has to be asked
  // afterwards.
  EXPECT_EQ(SetCurrentDrive(2), 4);
  EXPECT_EQ(GetCurrentDrive(), 2);
  EXPECT_EQ(fs::current_path(), c.Host("other"));
  PathText dir;
  ASSERT_EQ(GetCurrentDirectory(4, &dir), kOk);
  EXPECT_EQ(dir, "D:\\");
  EXPECT_EQ(SetCurrentDrive(9), 4);  // unmapped: nothing changes
  EXPECT_EQ(GetCurrentDrive(), 2);
}

TEST(DosDrivesTest, CwdOutsideEveryDriveIsTheRootOfC) {
  TempDrive c('C');
  char tmpl[] = "/tmp/kelp-outside-XXXXXX";
  std::string outside = mkdtemp(tmpl);
  fs::current_path(outside);
  EXPECT_EQ(GetCurrentDrive(), 2);
  PathText dir;
  ASSERT_EQ(GetCurrentDirectory(0, &dir), kOk);
  EXPECT_EQ(dir, "C:\\");
  // The process leaves the directory before it is removed; otherwise its current directory would
  // no longer exist and later relative lookups would fail.
  fs::current_path(c.root());
  fs::remove_all(outside);
}

TEST(DosDrivesTest, FreeSpaceOfARealFileSystemIsPositiveAndClamped) {
  TempDrive c('C');
  // The result is a signed 32-bit number, so larger amounts have to be clamped to 2147483647.
  // Merely cutting off the upper bits would turn 3221225472 free bytes into -1073741824, below the
  // -1 that stands for an invalid drive.
  std::int32_t free_bytes = DiskFree(3);
  EXPECT_GT(free_bytes, 0);
  EXPECT_LE(free_bytes, 2147483647);
  EXPECT_EQ(DiskFree(0), free_bytes);
  EXPECT_EQ(DiskFree(17), -1);
}

TEST(DosDrivesTest, FreeSpaceIsThatOfTheCurrentDirectorysFileSystem) {
  // The drive root on one file system, a directory of it on a small one of
  // its own: the free space of the drive is where its current directory is.
  TempDrive c('C');
  kelp::testing::SmallTmpfs small(c.Host("small"), 256 * 1024);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted: " << small.error();
  fs::create_directories(c.Host("small/sub"));
  const std::int32_t at_root = DiskFree(0);
  // The root must have clearly more room than the 256 KB of the small file system, or the limits
  // checked below could not tell which of the two was measured.
  ASSERT_GT(at_root, 1024 * 1024);
  ASSERT_EQ(ChangeDirectory("C:\\SMALL\\SUB"), kOk);
  const struct {
    std::uint8_t drive;
    const char* what;
  } cases[] = {{0, "the current drive"}, {3, "drive C: by its letter"}};
  for (const auto& c_case : cases) {
    const std::int32_t here = DiskFree(c_case.drive);
    EXPECT_GT(here, 0) << c_case.what;
    EXPECT_LE(here, 256 * 1024) << c_case.what;
  }
  // Another drive counts from its own current directory: the root here.
  TempDrive d('D', false);
  EXPECT_GT(DiskFree(4), 1024 * 1024);
  // Steps off the small file system while it is still mounted, since a current directory on it
  // would keep the mount busy.
  fs::current_path(c.root());
}

}  // namespace
}  // namespace kelp::dos

namespace kelp::dos {
namespace {

using kelp::testing::ScopedEnv;

TEST_F(DosFilesTest, CodePageLettersFoldThroughTheUpperCaseTableOfTheFileMasks) {
  // The literals with "ber" are split because a hex escape takes in every hex digit that follows
  // it, and b and e are hex digits.
  drive_.WriteFile("caf\xC3\xA9.txt", "cafe");  // é (82h) folds to É (90h)
  drive_.WriteFile(
      "\xC3\xBC"
      "ber",
      "uber");                                    // ü (81h) folds to Ü (9Ah)
  drive_.WriteFile("\xC2\xAA.txt", "ordinal a");  // ª (A6h) folds to A
  drive_.WriteFile("n\xC2\xBA", "ordinal o");     // º (A7h) folds to O
  const struct {
    const char* dos;
    const char* content;
  } cases[] = {
      {"C:\\CAF\x90.TXT", "cafe"},
      {"C:\\CAF\x82.TXT", "cafe"},
      {"C:\\\x9A"
       "BER",
       "uber"},
      {"C:\\\x81"
       "ber",
       "uber"},
      {"C:\\A.TXT", "ordinal a"},
      {"C:\\\xA6.TXT", "ordinal a"},
      {"C:\\NO", "ordinal o"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.dos), c.content) << c.dos;
  // The masks' table has no E for é: a plain E is another letter.
  File f;
  EXPECT_EQ(f.Open("C:\\CAFE.TXT", OpenMode::kRead), kFileNotFound);
  // Wildcard searches fold with the same table.
  EXPECT_EQ(Find("C:\\CAF\x90*.*", kAttrAnyFile), std::vector<std::string>{"caf\x82.txt"});
  // The search folds the ordinal signs to A and O for matching but returns the names with their
  // own codes, A6h and A7h. The pattern "A.*" in the loop below thus finds the same file as
  // "?.TXT" does here.
  EXPECT_EQ(Find("C:\\?.TXT", kAttrAnyFile), std::vector<std::string>{"\xA6.txt"});
  EXPECT_EQ(Find("C:\\N?", kAttrAnyFile), std::vector<std::string>{"n\xA7"});
  for (const char* pattern : {"C:\\A.*", "C:\\NO"})
    EXPECT_EQ(Find(pattern, kAttrAnyFile).size(), 1u) << pattern;
}

TEST_F(DosFilesTest, LongPathsAreCutAndNothingIsWrittenOutsideTheDrive) {
  File f;
  ASSERT_EQ(f.Create("C:\\..\\..\\ESCAPE.TXT"), kOk);
  f.Close();
  EXPECT_TRUE(fs::exists(drive_.Host("ESCAPE.TXT")));
  EXPECT_FALSE(fs::exists(drive_.root().parent_path() / "ESCAPE.TXT"));
  // A 100-character path names the entry its first 79 characters name.
  std::string name(96, 'L');
  ASSERT_EQ(f.Create(PathText("C:\\" + name)), kOk);
  f.Close();
  // A path holds 79 characters. "C:\" takes 3 of them, which leaves 76 of the 96 letters for the
  // name.
  EXPECT_TRUE(fs::exists(drive_.Host(std::string(76, 'L'))));
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_.root()), fs::directory_iterator()), 2);
  // Names that cannot be new DOS names are refused, not created.
  for (const char* bad : {"C:\\A*.TXT", "C:\\A?.TXT", "C:\\A:B"}) {
    EXPECT_EQ(f.Create(bad), kPathNotFound) << bad;
    EXPECT_EQ(MakeDirectory(bad), kPathNotFound) << bad;
  }
  // The count is still 2, the escape file and the long name, so none of the refused names left an
  // entry behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_.root()), fs::directory_iterator()), 2);
}

TEST_F(DosFilesTest, EnvironmentValuesAreGivenInDosForm) {
  fs::create_directories(drive_.Host("bin"));
  ScopedEnv path("PATH", drive_.Host("bin").string() + ":/kelp-nowhere-outside:" +
                             drive_.Host("sub/../tools").string() + "::");
  ScopedEnv kelp("KELP_TEST_DIR", drive_.Host("kelp").string());
  ScopedEnv word("KELP_TEST_WORD", "caf\xC3\xA9 au lait");
  ScopedEnv euro("KELP_TEST_EURO", "5\xE2\x82\xAC");
  unsetenv("KELP_TEST_UNSET");
  // The separator changes from ':' to ';', and each directory is rewritten by itself. The one
  // outside every drive and the empty entries at the end are dropped, and "sub/../tools" is
  // reduced to "tools" although neither directory exists.
  EXPECT_EQ(GetEnv("PATH"), "C:\\bin;C:\\tools");
  EXPECT_EQ(GetEnv("KELP_TEST_DIR"), "C:\\kelp");
  EXPECT_EQ(GetEnv("KELP_TEST_WORD"), "caf\x82 au lait");
  // One character without a code empties the whole value, so to the caller it looks the same as a
  // variable that is not set.
  EXPECT_EQ(GetEnv("KELP_TEST_EURO"), "");
  EXPECT_EQ(GetEnv("KELP_TEST_UNSET"), "");
}

TEST_F(DosFilesTest, PathOverTheTextLimitKeepsOnlyWholeDirectories) {
  std::string host_path;
  std::string first = drive_.Host(std::string(70, 'p')).string();
  for (int i = 0; i < 5; ++i) host_path += first + std::to_string(i) + ":";
  ScopedEnv path("PATH", host_path);
  // With three entries the value has 3 * 74 + 2 = 224 characters. A fourth would need another 75
  // and reach 299, over the limit of 255, so it is left out whole instead of being cut into the
  // name of some other directory.
  Text value = GetEnv("PATH");
  // Each entry is "C:\" + 71 characters; three fit in 255 with their separators.
  EXPECT_EQ(value.size(), 3u * 74 + 2);
  EXPECT_TRUE(value.ends_with(std::string(70, 'p') + "2"));
}

TEST(DosDrivesTest, TheInnermostDriveNamesAHostPath) {
  TempDrive c('C');
  fs::create_directories(c.Host("inner/x"));
  MapDrive('E', c.Host("inner").string());
  // Both C: and E: contain this path, and the drive with the deeper root wins. Once E: is unmapped
  // by an empty host path, the same directory is named through C: again.
  EXPECT_EQ(*DosPathOf(c.Host("inner/x").string()), "E:\\x");
  EXPECT_EQ(*DosPathOf(c.Host("other/./y/../z").string()), "C:\\other\\z");
  EXPECT_EQ(*DosPathOf(c.root().string()), "C:\\");
  EXPECT_FALSE(DosPathOf("/kelp-nowhere-outside/x"));
  MapDrive('E', "");
  EXPECT_FALSE(DriveMapped(4));
  EXPECT_EQ(*DosPathOf(c.Host("inner/x").string()), "C:\\inner\\x");
}

TEST(DosDrivesTest, DrivesComeFromTheEnvironmentUntilMapped) {
  // The test expects C: to fall back to the host root, which holds as long as no variable names
  // another place for it.
  if (std::getenv("KELP_DRIVE_C") != nullptr) GTEST_SKIP() << "KELP_DRIVE_C is set";
  TempDrive c('C');
  fs::create_directories(c.Host("env"));
  {
    ScopedEnv drive("KELP_DRIVE_G", c.Host("env").string());
    // Drops the mappings made by hand, including the one of the temporary drive, so that the
    // drives are taken from the environment again.
    ResetDriveMap();
    EXPECT_TRUE(DriveMapped(6));
    EXPECT_EQ(*HostPath("C:\\"), "/");  // C: is the host root again
    EXPECT_EQ(*HostPath("G:\\"), c.Host("env").string());
  }
  // The variable for G: went away with the end of the block, but the map has to be reset once more
  // for the drive to disappear.
  ResetDriveMap();
  EXPECT_FALSE(DriveMapped(6));
  EXPECT_EQ(*HostPath("C:\\"), "/");
}

TEST(DosDrivesTest, ProgramPathNamesTheRunningProgram) {
  TempDrive c('C');
  EXPECT_EQ(ProgramPath(), "");  // the test program lies on no mapped drive
  MapDrive('C', "/");
  PathText self = ProgramPath();
  std::string host = fs::read_symlink("/proc/self/exe").string();
  // The DOS form is longer by the two characters of "C:", as the leading slash merely becomes a
  // backslash. A path over 79 characters would be cut and could not lead back to the program.
  if (host.size() + 2 > 79) GTEST_SKIP() << "the program's path is longer than a DOS path";
  EXPECT_TRUE(self.starts_with("C:\\"));
  EXPECT_EQ(*HostPath(self), host);
}

TEST(DosDrivesTest, RenameAcrossDrivesIsRefusedAndLinkCopiesAcrossFileSystems) {
  TempDrive c('C');
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system";
  char tmpl[] = "/dev/shm/kelp-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no second file system";
  std::string other = tmpl;
  MapDrive('D', other);
  c.WriteFile("a.txt", "contents");
  EXPECT_EQ(RenameFile("C:\\A.TXT", "D:\\A.TXT"), kNotSameDevice);
  EXPECT_EQ(LinkFile("C:\\A.TXT", "D:\\B.TXT"), kOk);  // EXDEV: copied
  EXPECT_EQ(ReadAll("D:\\B.TXT"), "contents");
  // After the original is deleted, the second name must still read the same, which shows that the
  // contents were really copied to the other file system.
  EXPECT_EQ(DeleteFile("C:\\A.TXT"), kOk);
  EXPECT_EQ(ReadAll("D:\\B.TXT"), "contents");
  fs::remove_all(other);
}

TEST(DosDrivesTest, RunningOutOfHandlesGivesTooManyOpenFiles) {
  TempDrive c('C');
  c.WriteFile("f", "");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // Lowers just the soft limit; the hard limit stays, so the process may raise the soft one again.
  // The 80 files exceed 64 in any case, and handles already open bring the failure earlier.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<File> files(80);
  StatusCode last = kOk;
  for (auto& f : files) {
    last = f.Open("C:\\F", OpenMode::kRead);
    if (last != kOk) break;
  }
  // Handles are released and the limit restored before the result is checked, so that a failing
  // check has file handles to work with and later tests are not affected.
  files.clear();
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(last, kTooManyOpenFiles);
}

TEST(DosDrivesTest, CurrentDirectoryCodePage437CannotNameShowsAsTheRoot) {
  TempDrive c('C');
  fs::create_directories(c.Host("euro\xE2\x82\xAC"));
  fs::current_path(c.Host("euro\xE2\x82\xAC"));
  PathText dir;
  ASSERT_EQ(GetCurrentDirectory(0, &dir), kOk);
  EXPECT_EQ(dir, "C:\\");
  // Leaves the directory by its host path, since its name has no DOS form that ChangeDirectory
  // could take.
  fs::current_path(c.root());
}

}  // namespace
}  // namespace kelp::dos

namespace kelp::dos {
namespace {

// Type of the file system mounted at mount_point, from the mount table.
std::string MountType(const std::string& mount_point) {
  std::ifstream in("/proc/self/mounts");
  std::string source, target, type, rest;
  std::string found;
  while (in >> source >> target >> type && std::getline(in, rest)) {
    // A later line for the same mount point replaces the earlier one, because a file system
    // mounted on top hides the one beneath it.
    if (target == mount_point) found = type;
  }
  return found;
}

TEST(DosPseudoFileSystemTest, KernelFileSystemsAreMarkedAndOrdinaryOnesAreNot) {
  TempDrive c('C');
  MapDrive('R', "/");
  const struct {
    const char* dos;
    const char* host;
  } pseudo[] = {{"R:\\PROC", "/proc"}, {"R:\\SYS", "/sys"}, {"R:\\DEV", "/dev"}};
  for (const auto& p : pseudo) {
    std::string type = MountType(p.host);
    // Containers often put another type in these places, such as a tmpfs on /dev. Such an entry is
    // skipped, as the mark is expected just for the types named here.
    if (type != "proc" && type != "sysfs" && type != "devtmpfs") continue;
    SearchRec rec;
    ASSERT_EQ(FindFirst(p.dos, kAttrDirectory, &rec), kOk) << p.dos;
    EXPECT_TRUE(rec.host_pseudo) << p.dos << " (" << type << ")";
    EXPECT_FALSE(rec.host_link) << p.dos;
  }
  fs::create_directories(c.Host("plain"));
  fs::create_directory_symlink(c.Host("plain"), c.Host("link"));
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\PLAIN", kAttrDirectory, &rec), kOk);
  EXPECT_FALSE(rec.host_pseudo);
  EXPECT_FALSE(rec.host_link);
  ASSERT_EQ(FindFirst("C:\\LINK", kAttrDirectory, &rec), kOk);
  // A link to a directory has the plain directory attribute, so code that walks a tree must look
  // at host_link to avoid following links, perhaps in a circle.
  EXPECT_EQ(rec.attr, kAttrDirectory);
  EXPECT_TRUE(rec.host_link);
}

TEST_F(DosFilesTest, DotEntriesOfAnExistingDirectoryAreFoundByName) {
  fs::create_directories(drive_.Host("data"));
  for (int pass = 0; pass < 2; ++pass) {  // before and after the directory is listed
    SearchRec rec;
    EXPECT_EQ(FindFirst("C:\\DATA\\.", kAttrAnyFile, &rec), kOk);
    EXPECT_EQ(FindFirst("C:\\NONE\\.", kAttrAnyFile, &rec), kPathNotFound);
    // The names found are not needed; the call makes the layer list the directory, so that the
    // second pass runs after a listing.
    Find("C:\\DATA\\*.*", kAttrAnyFile);
  }
}

}  // namespace
}  // namespace kelp::dos

namespace kelp::dos {
namespace {

// An empty name must not be taken for the current directory, or removing or changing to it would
// seem to work. The status depends on the role: a file to be opened, created or used as a source
// gives kFileNotFound, a target or a directory gives kPathNotFound, and a search ends with
// kNoMoreFiles.
TEST_F(DosFilesTest, EmptyNamesNameNothing) {
  drive_.WriteFile("keep.txt", "k");
  File f;
  EXPECT_EQ(f.Open("", OpenMode::kRead), kFileNotFound);
  EXPECT_EQ(f.Create(""), kFileNotFound);
  EXPECT_EQ(f.CreateNew(""), kFileNotFound);
  EXPECT_EQ(DeleteFile(""), kFileNotFound);
  EXPECT_EQ(RenameFile("", "C:\\X"), kFileNotFound);
  EXPECT_EQ(RenameFile("C:\\KEEP.TXT", ""), kPathNotFound);
  EXPECT_EQ(LinkFile("C:\\KEEP.TXT", ""), kPathNotFound);
  EXPECT_EQ(MakeDirectory(""), kPathNotFound);
  EXPECT_EQ(RemoveDirectory(""), kPathNotFound);
  EXPECT_EQ(ChangeDirectory(""), kPathNotFound);
  std::uint8_t attr = 0xFF;
  EXPECT_EQ(GetAttributes("", &attr), kFileNotFound);
  SearchRec rec;
  EXPECT_EQ(FindFirst("", kAttrAnyFile, &rec), kNoMoreFiles);
  // The one entry left is keep.txt, so none of the refused calls created, renamed or linked
  // anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_.root()), fs::directory_iterator()), 1);
  EXPECT_EQ(drive_.ReadFile("keep.txt"), "k");
}

}  // namespace
}  // namespace kelp::dos
