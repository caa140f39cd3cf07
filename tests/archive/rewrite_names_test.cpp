// The files a rewrite works with beside the archive: what it may erase as its
// own leftovers, what it must refuse to touch, archives reached through links,
// files that are no archives, and files that are the archive itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_delete.h"
#include "archive/rewrite_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveBytes;
using testing::NumberedEntries;
using testing::ReadArchive;

// Runs adds and deletes on small archives in a temporary drive, with awkward files placed beside
// the archive or under its name. The fixture clears the global archive state around tests and
// supplies directory checks. Parameterized cases plant a file through prepare, then run an add
// followed by a delete on the same archive, judging both by status, entry names and a snapshot of
// the drive's root. Separate tests cover an empty archive with a second name, symbolic links,
// FIFOs and devices, and wildcards that match the archive itself.
class RewriteNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetArchiveUnit();
    ClearArchiveOptions();
    // Files are added as C:\SRC\0003.PAS but expected in the archive as plain 0003.PAS, so the
    // name checks below depend on this option.
    SetArchiveOption(kStripDirectories);
    ClearHeaderFiller();
  }
  void TearDown() override {
    ResetArchiveUnit();
    ClearArchiveOptions();
  }

  // Every file of the drive's root with its bytes.
  std::vector<std::pair<std::string, std::string>> Snapshot() {
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& e : fs::directory_iterator(drive_.root()))
      if (e.is_regular_file())
        files.emplace_back(e.path().filename().string(),
                           drive_.ReadFile(e.path().filename().string()));
    // Directory iteration has no fixed order, so two snapshots of the same files compare equal
    // only after sorting.
    std::sort(files.begin(), files.end());
    return files;
  }
  // Looks at one directory without descending, so a test whose archive lives in a subdirectory
  // must check that directory too. The stem is ignored: test.)1( and TEST.)1( both count.
  bool TemporaryFilesLeft(const fs::path& dir) {
    for (auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (n.find(".)1(") != std::string::npos || n.find(".)2(") != std::string::npos) return true;
    }
    return false;
  }

  testing::TempDrive drive_;
};

struct NamesCase {
  const char* what;
  const char* archive;  // host name of the archive
  // Puts files beside the archive.
  std::function<void(testing::TempDrive&)> prepare;
  bool refused;  // true: the rewrite must leave every file as it was
};

class TemporaryNamesTest : public RewriteNamesTest,
                           public ::testing::WithParamInterface<NamesCase> {};

// The add comes first and the delete works on its result: two entries become 0001 to 0003, then
// 0001 goes, leaving 0002 and 0003. In a refused case neither changes anything, so both passes
// start from the same files.
TEST_P(TemporaryNamesTest, OnlyTheRewritesOwnLeftoversAreErased) {
  const NamesCase& c = GetParam();
  std::string archive_bytes = ArchiveBytes(NumberedEntries(2));
  drive_.WriteFile(c.archive, archive_bytes);
  // Must follow the writing of the archive, because several cases link to it or copy it.
  c.prepare(drive_);
  drive_.WriteFile("src/0003.PAS", "three");
  const PathText archive = PathText(std::string("C:\\") + c.archive);
  for (bool add : {true, false}) {
    SCOPED_TRACE(add ? "add" : "delete");
    // Taken after the planted files are in place and before the archive is opened, so it covers
    // the leftover as well as the archive.
    auto before = Snapshot();
    OpenArchive(archive);
    // Opening succeeds even in the refused cases; the refusal has to come from the add or the
    // delete.
    ASSERT_EQ(ArchiveStatus(), kOk) << c.what;
    if (add) {
      AddFiles("C:\\SRC\\0003.PAS");
    } else {
      FileMaskList masks;
      ASSERT_TRUE(AddFileMask("0001.PAS", masks));
      DeleteEntries(masks);
    }
    if (c.refused) {
      EXPECT_EQ(ArchiveStatus(), kAccessDenied) << c.what;
      EXPECT_EQ(Snapshot(), before) << c.what << ": a file was changed or erased";
      continue;
    }
    ASSERT_EQ(ArchiveStatus(), kOk) << c.what;
    std::vector<std::string> names = ReadArchive(archive).Names();
    EXPECT_EQ(names, add ? (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"})
                         : (std::vector<std::string>{"0002.PAS", "0003.PAS"}))
        << c.what;
    EXPECT_FALSE(TemporaryFilesLeft(drive_.root())) << c.what;
    // Links and copies are made afresh from the archive the add has just written. Creating them
    // throws if the name still exists, so this relies on the add having erased the earlier
    // leftover.
    c.prepare(drive_);  // the same leftover again for the delete
  }
}

// GoogleTest finds this by argument-dependent lookup and shows the case's description instead of
// the raw bytes of the struct.
void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.what;
}

// For cases where the archive's own name is the conflict and no further file is needed.
void Nothing(testing::TempDrive&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryNamesTest,
    ::testing::Values(
        NamesCase{"archive named like the old copy", "test.)1(", Nothing, true},
        NamesCase{"archive named like the new archive", "TEST.)2(", Nothing, true},
        NamesCase{"a user's file under the old copy's name", "test.klp",
                  [](testing::TempDrive& d) { d.WriteFile("test.)1(", "my notes"); }, true},
        NamesCase{"a user's file under the new archive's name", "test.klp",
                  [](testing::TempDrive& d) { d.WriteFile("test.)2(", "my notes"); }, true},
        NamesCase{"a user's file under another spelling of a temporary name", "test.klp",
                  [](testing::TempDrive& d) { d.WriteFile("TEST.)2(", "my notes"); }, true},
        NamesCase{"an older archive under the old copy's name", "test.klp",
                  [](testing::TempDrive& d) {
                    // A valid archive with other contents: being readable as an archive does not
                    // make a file a leftover.
                    d.WriteFile("test.)1(", ArchiveBytes(NumberedEntries(5)));
                  },
                  true},
        NamesCase{"a symbolic link under the old copy's name", "test.klp",
                  [](testing::TempDrive& d) {
                    fs::remove(d.Host("test.)1("));
                    // The relative target resolves in the link's own directory, so this name leads
                    // to the archive itself and is still refused, unlike the hard link in the next
                    // case.
                    fs::create_symlink("test.klp", d.Host("test.)1("));
                  },
                  true},
        NamesCase{"the old copy as a second name of the archive", "test.klp",
                  [](testing::TempDrive& d) {
                    // Both names refer to the same file, so erasing this one loses no data.
                    fs::create_hard_link(d.Host("test.klp"), d.Host("test.)1("));
                  },
                  false},
        // Where the file system refuses links, a rewrite's old copy is a copy
        // that carries the rewrite's mark from its making on.
        NamesCase{"the old copy as a copy a rewrite made where links are refused", "test.klp",
                  [](testing::TempDrive& d) {
                    fs::copy_file(d.Host("test.klp"), d.Host("test.)1("));
                    // The mark is the sticky bit with owner read and write and nothing else, mode
                    // 01600.
                    chmod(d.Host("test.)1(").c_str(), S_ISVTX | S_IRUSR | S_IWUSR);
                  },
                  false},
        NamesCase{"half an old copy a rewrite made where links are refused", "test.klp",
                  [](testing::TempDrive& d) {
                    // Only the first 40 bytes, so the contents cannot match the archive and the
                    // mode alone identifies the leftover.
                    d.WriteFile("test.)1(", d.ReadFile("test.klp").substr(0, 40));
                    chmod(d.Host("test.)1(").c_str(), S_ISVTX | S_IRUSR | S_IWUSR);
                  },
                  false},
        NamesCase{"a user's copy of the archive, byte for byte, under the old copy's name",
                  "test.klp",
                  [](testing::TempDrive& d) {
                    fs::copy_file(d.Host("test.klp"), d.Host("test.)1("));
                  },
                  true},
        NamesCase{"a user's copy of the archive with the sticky bit among other bits",
                  "test.klp",
                  [](testing::TempDrive& d) {
                    fs::copy_file(d.Host("test.klp"), d.Host("test.)1("));
                    // Mode 01644 differs from 01600 by the read bits for group and others, which
                    // is enough for a refusal.
                    chmod(d.Host("test.)1(").c_str(), S_ISVTX | 0644);
                  },
                  true},
        NamesCase{"a new archive the rewrite made and never committed", "test.klp",
                  [](testing::TempDrive& d) {
                    d.WriteFile("test.)2(", "half a new archive");
                    chmod(d.Host("test.)2(").c_str(), S_ISVTX | S_IRUSR | S_IWUSR);
                  },
                  false}));

TEST_F(RewriteNamesTest, EmptyArchiveWithItsOldCopyAsASecondNameTakesEntriesAgain) {
  CreateArchive("TEST.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  CloseArchive();
  fs::create_hard_link(drive_.Host("TEST.KLP"), drive_.Host("TEST.)1("));
  drive_.WriteFile("0001.PAS", "one");
  // As a tool finds it: an archive without entries, opened as just created.
  OpenArchive("TEST.KLP");
  // Sets by hand the state of a newly created archive, and clears whatever status the open left so
  // that it cannot affect the add.
  Archive().just_created = true;
  ArchiveStatus() = kOk;
  AddFiles("0001.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(ReadArchive("TEST.KLP").Names(), std::vector<std::string>{"0001.PAS"});
  EXPECT_FALSE(TemporaryFilesLeft(drive_.root()));
}

TEST_F(RewriteNamesTest, ArchiveReachedThroughALinkIsRewrittenWhereTheLinkPoints) {
  // "/absolute" is only a marker for the second pass, which links to the full host path of the
  // same file; the first pass stores a relative target.
  for (const char* target : {"data/real.klp", "/absolute"}) {
    SCOPED_TRACE(target);
    fs::remove_all(drive_.Host("data"));
    // Removes the link itself, not its target. Without this the second pass could not create its
    // link.
    fs::remove(drive_.Host("test.klp"));
    drive_.WriteFile("data/real.klp", ArchiveBytes(NumberedEntries(2)));
    fs::path to = std::string(target) == "/absolute" ? drive_.Host("data/real.klp")
                                                     : fs::path("data/real.klp");
    fs::create_symlink(to, drive_.Host("test.klp"));
    drive_.WriteFile("src/0003.PAS", "three");
    OpenArchive("TEST.KLP");
    ASSERT_EQ(ArchiveStatus(), kOk);
    AddFiles("C:\\SRC\\0003.PAS");
    ASSERT_EQ(ArchiveStatus(), kOk);
    EXPECT_TRUE(fs::is_symlink(drive_.Host("test.klp"))) << "the link is kept";
    EXPECT_EQ(fs::read_symlink(drive_.Host("test.klp")), to);
    EXPECT_EQ(ReadArchive("C:\\DATA\\REAL.KLP").Names(),
              (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
    // Both directories are checked, since temporary files could be left beside the link or beside
    // the real archive.
    EXPECT_FALSE(TemporaryFilesLeft(drive_.root()));
    EXPECT_FALSE(TemporaryFilesLeft(drive_.Host("data")));

    FileMaskList masks;
    ASSERT_TRUE(AddFileMask("0001.PAS", masks));
    OpenArchive("TEST.KLP");
    DeleteEntries(masks);
    ASSERT_EQ(ArchiveStatus(), kOk);
    EXPECT_TRUE(fs::is_symlink(drive_.Host("test.klp")));
    EXPECT_EQ(ReadArchive("C:\\DATA\\REAL.KLP").Names(),
              (std::vector<std::string>{"0002.PAS", "0003.PAS"}));
  }
}

TEST_F(RewriteNamesTest, FifoOrDeviceIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(drive_.Host("test.klp").c_str(), 0644), 0); }},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", drive_.Host("test.klp")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(drive_.Host("test.klp"));
    c.make();
    // Opening a FIFO for reading normally blocks until a writer appears, so both modes are tried.
    for (dos::OpenMode mode : {dos::OpenMode::kRead, dos::OpenMode::kReadWrite}) {
      // In a child that a timer ends, so that a blocking open fails the test instead of hanging it.
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The default action of SIGALRM kills the child, so a blocked open shows up in the parent
        // as WIFEXITED being false.
        alarm(10);
        OpenArchive("TEST.KLP", mode);
        bool refused = ArchiveStatus() == kAccessDenied && !ArchiveIsOpen();
        // Creating must not replace the FIFO or link either: the name counts as taken.
        CreateArchive("TEST.KLP");
        refused = refused && ArchiveStatus() == kArchiveExists;
        // Leaves without running the destructors and exit handlers the child inherited from the
        // test process.
        _exit(refused ? 0 : 1);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status)) << "the open blocked";
      EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused with 5";
    }
  }
}

TEST_F(RewriteNamesTest, WildcardAddNeverPacksTheArchiveOrItsTemporaryFilesIntoItself) {
  // A lower-case archive name, a second name of it, and a wildcard over all.
  drive_.WriteFile("crc.klp", ArchiveBytes(NumberedEntries(1)));
  // A hard link shares the archive's file but not its name, so comparing names would not recognize
  // it.
  fs::create_hard_link(drive_.Host("crc.klp"), drive_.Host("same.dat"));
  drive_.WriteFile("0002.PAS", "two");
  OpenArchive("CRC.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  AddFiles("*.*");
  ASSERT_EQ(ArchiveStatus(), kOk);
  // The wildcard also matches crc.klp and same.dat; only 0002.PAS may join the existing 0001.PAS.
  EXPECT_EQ(ReadArchive("CRC.KLP").Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  EXPECT_FALSE(TemporaryFilesLeft(drive_.root()));
}

}  // namespace
}  // namespace kelp
