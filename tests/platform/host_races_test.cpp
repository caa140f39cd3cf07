// The host layer against another process that changes a directory between
// two steps: every swap is made by the test at the exact moment between the
// step that checked a name and the step that acts on it, so each case is
// deterministic. What must hold: nothing outside the directory acted in is
// changed, and a lost race is an error, never a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/marked_directory.h"
#include "support/temp_drive.h"
#include "support/unprivileged.h"

namespace kelp::dos {
namespace {

namespace fs = std::filesystem;
using kelp::testing::kNobody;
using kelp::testing::TempDrive;

struct HostState {
  bool exists = false;
  bool link = false;
  unsigned mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string bytes;
  bool operator==(const HostState&) const = default;
};

HostState StateOf(const fs::path& p) {
  HostState s;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.link = S_ISLNK(st.st_mode);
  s.mode = st.st_mode & 07777;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(p, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  return s;
}

// Every entry below dir with its state.
std::map<std::string, HostState> TreeOf(const fs::path& dir) {
  std::map<std::string, HostState> out;
  out["."] = StateOf(dir);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = StateOf(e.path());
  return out;
}

void WriteHost(const fs::path& p, const std::string& bytes, unsigned mode) {
  std::ofstream(p, std::ios::binary) << bytes;
  chmod(p.c_str(), mode);
}

// A rewrite's new archive, made and marked as a rewrite makes it, then closed.
void MakeRewriteFile(const PathText& name, const std::string& bytes) {
  File f;
  ASSERT_EQ(f.CreateNew(name, kRewriteFileMode), kOk);
  ASSERT_EQ(MarkAsRewriteFile(f), kOk);
  ASSERT_EQ(f.WriteExact(bytes.data(), static_cast<std::uint32_t>(bytes.size())), kOk);
  ASSERT_EQ(f.Close(), kOk);
}

class HostRaces : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_.Host("coll"));
    fs::create_directories(drive_.Host("private"));
    chmod(drive_.Host("private").c_str(), 0700);
    WriteHost(drive_.Host("private/SECRET.KLP"), "root's own archive", 0600);
  }
  TempDrive drive_;
};

// The new archive's temporary name is swapped for a link to a file of
// root's between its making and its commit: the commit refuses, the file
// keeps its mode and bytes, and the archive's name never becomes a link.
TEST_F(HostRaces, ASwappedRewriteFileIsRefusedAndTheFileItLeadsToIsLeftAlone) {
  const struct {
    const char* what;
    bool archive_exists;
  } cases[] = {{"replacing an archive", true}, {"placing a new archive", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(drive_.Host("coll"), ec);
    fs::create_directories(drive_.Host("coll"));
    if (c.archive_exists) WriteHost(drive_.Host("coll/X.KLP"), "old archive", 0644);
    MakeRewriteFile("C:\\COLL\\X.)2(", "new archive");
    // The other process's swap.
    fs::rename(drive_.Host("coll/X.)2("), drive_.Host("coll/MOVED"));
    fs::create_symlink(drive_.Host("private/SECRET.KLP"), drive_.Host("coll/X.)2("));
    const auto secret = StateOf(drive_.Host("private/SECRET.KLP"));
    const StatusCode e = c.archive_exists ? ReplaceWithRewriteFile("C:\\COLL\\X.)2(", "C:\\COLL\\X.KLP")
                                          : PlaceRewriteFile("C:\\COLL\\X.)2(", "C:\\COLL\\X.KLP");
    EXPECT_NE(e, kOk);
    EXPECT_EQ(StateOf(drive_.Host("private/SECRET.KLP")), secret);
    EXPECT_FALSE(StateOf(drive_.Host("coll/X.KLP")).link);
    if (c.archive_exists) {
      EXPECT_EQ(StateOf(drive_.Host("coll/X.KLP")).bytes, "old archive");
    }
  }
}

// The run's work directory is swapped for a link to a directory of root's:
// files made, written, opened and erased in it by its DOS name stay in the
// directory the run made, and the other directory is left as it was.
TEST_F(HostRaces, ASwappedWorkDirectoryLeadsNoStepIntoTheDirectoryItLinksTo) {
  fs::create_directories(drive_.Host("rootdir"));
  for (const char* name : {"0001.PAS", "0002.PAS", "0003.PAS"})
    WriteHost(drive_.Host("rootdir") / name, std::string("root's ") + name, 0644);
  const auto before = TreeOf(drive_.Host("rootdir"));
  {
    MarkedDirectory work;
    ASSERT_EQ(work.Make("KU000001.NEW", "KU000001.TMP", "KELPUPD.RUN"), kOk);
    fs::rename(drive_.Host("KU000001.TMP"), drive_.Host("moved"));
    fs::create_symlink(drive_.Host("rootdir"), drive_.Host("KU000001.TMP"));

    File made;
    EXPECT_EQ(made.CreateNew("KU000001.TMP\\0001.PAS", 0600), kOk);
    made.Close();
    File written;
    if (written.Create("KU000001.TMP\\0002.PAS") == kOk) {
      written.WriteExact("run's", 5);
      written.Close();
    }
    EXPECT_NE(DeleteFile("KU000001.TMP\\0003.PAS"), kOk);
    File read;
    EXPECT_NE(read.Open("KU000001.TMP\\0003.PAS", OpenMode::kRead), kOk);
    FileFacts facts;
    EXPECT_NE(FactsOfName("KU000001.TMP\\0003.PAS", &facts), kOk);
    EXPECT_TRUE(fs::exists(drive_.Host("moved/0001.PAS")));
    work.Remove();
  }
  EXPECT_EQ(TreeOf(drive_.Host("rootdir")), before);
  // The link is not the run's to remove.
  EXPECT_TRUE(fs::is_symlink(drive_.Host("KU000001.TMP")));
}

// Links in a directory another user can write are followed only when they
// are the running user's (or root's): one planted by another user in a
// shared sticky directory or in that user's own directory leads nowhere.
TEST_F(HostRaces, ALinkPlantedByAnotherUserIsNotFollowedToItsTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const struct {
    const char* what;
    unsigned dir_mode;
    uid_t dir_owner;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"the runner's link in a shared sticky directory", 01777, 0, 0, true},
      {"another user's link in a shared sticky directory", 01777, 0, kNobody, false},
      {"another user's link in that user's directory", 0755, kNobody, kNobody, false},
      {"the runner's link in the runner's directory", 0755, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = drive_.Host("shared");
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    chmod(dir.c_str(), c.dir_mode);
    ASSERT_EQ(chown(dir.c_str(), c.dir_owner, c.dir_owner), 0);
    fs::create_symlink(drive_.Host("private/SECRET.KLP"), dir / "A.KLP");
    ASSERT_EQ(lchown((dir / "A.KLP").c_str(), c.link_owner, c.link_owner), 0);
    PathText final_path;
    const StatusCode e = FinalPath("C:\\SHARED\\A.KLP", &final_path);
    if (c.followed) {
      EXPECT_EQ(e, kOk);
      EXPECT_EQ(final_path, "C:\\private\\SECRET.KLP");
    } else {
      EXPECT_NE(e, kOk);
      EXPECT_NE(final_path, "C:\\private\\SECRET.KLP");
    }
  }
}

// The same owner rule holds for a link wherever it stands on the way: as a
// directory of the path asked for, or as a directory of the path another
// link leads to. A link that is not followed is named with the reason.
TEST_F(HostRaces, ALinkPlantedAsADirectoryOnTheWayIsNotFollowedEither) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const struct {
    const char* what;
    unsigned dir_mode;
    uid_t dir_owner;
    uid_t link_owner;
    bool followed;
  } owners[] = {
      {"the runner's link in a shared sticky directory", 01777, 0, 0, true},
      {"another user's link in a shared sticky directory", 01777, 0, kNobody, false},
      {"another user's link in that user's directory", 0755, kNobody, kNobody, false},
  };
  const struct {
    const char* what;
    const char* asked;  // the DOS path given to FinalPath
    bool through_root_link;  // A.KLP is a link of root's into the planted directory
  } places[] = {
      {"the path's own directory", "C:\\SHARED\\SUB\\SECRET.KLP", false},
      {"a directory of the path a link leads to", "C:\\SHARED\\A.KLP", true},
  };
  for (const auto& o : owners) {
    for (const auto& w : places) {
      SCOPED_TRACE(std::string(o.what) + ", as " + w.what);
      const fs::path dir = drive_.Host("shared");
      std::error_code ec;
      fs::remove_all(dir, ec);
      fs::create_directories(dir);
      chmod(dir.c_str(), o.dir_mode);
      ASSERT_EQ(chown(dir.c_str(), o.dir_owner, o.dir_owner), 0);
      fs::create_directory_symlink(drive_.Host("private"), dir / "SUB");
      ASSERT_EQ(lchown((dir / "SUB").c_str(), o.link_owner, o.link_owner), 0);
      if (w.through_root_link) fs::create_symlink("SUB/SECRET.KLP", dir / "A.KLP");
      PathText final_path;
      std::string why;
      const StatusCode e = FinalPath(w.asked, &final_path, &why);
      if (o.followed) {
        EXPECT_EQ(e, kOk) << why;
        EXPECT_EQ(final_path, "C:\\private\\SECRET.KLP");
        EXPECT_EQ(why, "");
      } else {
        EXPECT_EQ(e, kAccessDenied);
        EXPECT_NE(final_path, "C:\\private\\SECRET.KLP");
        EXPECT_EQ(why, (dir / "SUB").string() + " is a symbolic link of user 65534, which another "
                        "user could have planted to lead this run to a file elsewhere; it is not "
                        "followed");
      }
    }
  }
}

// A rewrite by root of another user's archive keeps its owner, group and
// mode; a new archive in another user's directory is that user's.
TEST_F(HostRaces, ARewriteKeepsTheArchivesOwnerAndANewArchiveGetsTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act on another user's files";
  const fs::path dir = drive_.Host("coll");
  ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
  WriteHost(dir / "X.KLP", "old archive", 0640);
  ASSERT_EQ(chown((dir / "X.KLP").c_str(), kNobody, 100), 0);
  MakeRewriteFile("C:\\COLL\\X.)2(", "new archive");
  ASSERT_EQ(ReplaceWithRewriteFile("C:\\COLL\\X.)2(", "C:\\COLL\\X.KLP"), kOk);
  const HostState replaced = StateOf(dir / "X.KLP");
  EXPECT_EQ(replaced.bytes, "new archive");
  EXPECT_EQ(replaced.uid, kNobody);
  EXPECT_EQ(replaced.gid, 100u);
  EXPECT_EQ(replaced.mode, 0640u);

  MakeRewriteFile("C:\\COLL\\Y.)2(", "new archive");
  ASSERT_EQ(PlaceRewriteFile("C:\\COLL\\Y.)2(", "C:\\COLL\\Y.KLP"), kOk);
  const HostState placed = StateOf(dir / "Y.KLP");
  EXPECT_EQ(placed.uid, kNobody);
  EXPECT_EQ(placed.mode & 07000, 0u);
}

// Only a file with exactly the mark's mode is a rewrite's leftover; a file
// of the user's with the sticky bit among other bits is not.
TEST_F(HostRaces, OnlyTheExactMarkMakesARewriteLeftover) {
  const struct {
    unsigned mode;
    bool mark;
  } cases[] = {{01600, true}, {01644, false}, {01700, false}, {0600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteHost(drive_.Host("coll/X.)2("), "bytes", c.mode);
    FileFacts facts;
    ASSERT_EQ(FactsOfName("C:\\COLL\\X.)2(", &facts), kOk);
    EXPECT_EQ(facts.rewrite_mark, c.mark);
  }
}

// The old copy of a rewrite is a second name of the archive; where the file
// system refuses one, it is a copy that carries the rewrite's mark from its
// making on, so that a later rewrite knows a leftover of it for its own.
TEST_F(HostRaces, AnOldCopyWhereLinksAreRefusedCarriesTheMark) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system at /dev/shm";
  char tmpl[] = "/dev/shm/kelp-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no directory can be made in /dev/shm";
  const std::string other = tmpl;
  struct stat a, b;
  if (stat(other.c_str(), &a) != 0 || stat(drive_.Host("coll").c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the drive's own file system";
  }
  MapDrive('D', other);
  WriteHost(drive_.Host("coll/X.KLP"), "the archive", 0644);
  FileFacts archive, copy, second;
  ASSERT_EQ(FactsOfName("C:\\COLL\\X.KLP", &archive), kOk);
  EXPECT_EQ(LinkOrMarkedCopy("C:\\COLL\\X.KLP", "D:\\X.)1("), kOk);
  ASSERT_EQ(FactsOfName("D:\\X.)1(", &copy), kOk);
  EXPECT_TRUE(copy.rewrite_mark);
  EXPECT_EQ(StateOf(fs::path(other) / "X.)1(").bytes, "the archive");
  EXPECT_EQ(LinkOrMarkedCopy("C:\\COLL\\X.KLP", "C:\\COLL\\X.)1("), kOk);
  ASSERT_EQ(FactsOfName("C:\\COLL\\X.)1(", &second), kOk);
  EXPECT_TRUE(second.SameFile(archive));
  EXPECT_EQ(StateOf(drive_.Host("coll/X.KLP")).mode, 0644u) << "the archive keeps its mode";
  EXPECT_EQ(LinkOrMarkedCopy("C:\\COLL\\X.KLP", "D:\\X.)1("), kFileExists);
  MapDrive('D', "");
  fs::remove_all(other);
}

// Another process changes a directory in the same tick as this process's
// own change (its time stamp is put back to make the tick the same): names
// it adds are found and names it removes are free.
TEST_F(HostRaces, AnotherProcesssChangeInTheSameTickIsSeen) {
  const fs::path dir = drive_.Host("coll");
  WriteHost(dir / "gone.klp", "x", 0644);
  // Both names are looked up once, so that the directory's listing is taken.
  FileFacts facts;
  ASSERT_EQ(FactsOfName("C:\\COLL\\GONE.KLP", &facts), kOk);
  ASSERT_NE(FactsOfName("C:\\COLL\\NEW.KLP", &facts), kOk);
  File own;
  ASSERT_EQ(own.CreateNew("C:\\COLL\\OWN.TMP"), kOk);
  own.Close();
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The other process.
  WriteHost(dir / "new.klp", "y", 0644);
  ASSERT_EQ(unlink((dir / "gone.klp").c_str()), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);

  File added;
  EXPECT_EQ(added.Open("C:\\COLL\\NEW.KLP", OpenMode::kRead), kOk);
  File again;
  EXPECT_EQ(again.CreateNew("C:\\COLL\\GONE.KLP"), kOk);
}

// A work directory under its first name that is empty may be another run's
// that is being made: it stays while that run holds it, and a dead run's
// (held by nobody) goes at once, however fresh.
TEST_F(HostRaces, AnUnmarkedWorkDirectoryGoesOnceNoRunHoldsIt) {
  fs::create_directories(drive_.Host("KU000002.NEW"));
  const int held =
      open(drive_.Host("KU000002.NEW").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(RemoveAbandonedDirectory("KU000002.NEW", "KELPUPD.RUN", true));
  EXPECT_TRUE(fs::is_directory(drive_.Host("KU000002.NEW")));
  // The run that held it dies.
  close(held);
  EXPECT_TRUE(RemoveAbandonedDirectory("KU000002.NEW", "KELPUPD.RUN", true));
  EXPECT_FALSE(fs::exists(drive_.Host("KU000002.NEW")));
}

// A marked directory whose maker holds the directory but not yet its mark
// (the moment between making the mark and locking it) is a living run's.
TEST_F(HostRaces, AMarkedWorkDirectoryHeldByItsMakerStays) {
  fs::create_directories(drive_.Host("KU000003.NEW"));
  WriteHost(drive_.Host("KU000003.NEW/KELPUPD.RUN"), "", 0600);
  const int held =
      open(drive_.Host("KU000003.NEW").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(RemoveAbandonedDirectory("KU000003.NEW", "KELPUPD.RUN", true));
  EXPECT_TRUE(fs::exists(drive_.Host("KU000003.NEW/KELPUPD.RUN")));
  close(held);
  EXPECT_TRUE(RemoveAbandonedDirectory("KU000003.NEW", "KELPUPD.RUN", true));
  EXPECT_FALSE(fs::exists(drive_.Host("KU000003.NEW")));
}

// The clean-up of a leftover work directory never descends into another
// mount, also a bind mount of the same file system (same device).
TEST_F(HostRaces, TheCleanUpLeavesABindMountInsideALeftoverAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  WriteHost(drive_.Host("private/KEPT.TXT"), "root's", 0600);
  fs::create_directories(drive_.Host("KU000010.TMP/mounted"));
  WriteHost(drive_.Host("KU000010.TMP/KELPUPD.RUN"), "", 0600);
  WriteHost(drive_.Host("KU000010.TMP/0001.PAS"), "left", 0600);
  if (mount(drive_.Host("private").c_str(), drive_.Host("KU000010.TMP/mounted").c_str(), nullptr,
            MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount can be made here: " << std::strerror(errno);
  const auto before = TreeOf(drive_.Host("private"));
  EXPECT_FALSE(RemoveAbandonedDirectory("KU000010.TMP", "KELPUPD.RUN"));
  EXPECT_EQ(TreeOf(drive_.Host("private")), before);
  EXPECT_FALSE(fs::exists(drive_.Host("KU000010.TMP/0001.PAS")));
  umount2(drive_.Host("KU000010.TMP/mounted").c_str(), MNT_DETACH);
}

// What makes a directory one that another user can change under a root
// run: its owner, its write bits, and those of the directories above it (a
// sticky one above matters only where the entry below it is not root's).
TEST_F(HostRaces, ADirectoryIsOpenToOtherUsersByItsOwnerItsModeOrADirectoryAboveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the question is asked of root runs only";
  const struct {
    const char* what;
    unsigned outer_mode;
    uid_t outer_owner;
    unsigned inner_mode;
    uid_t inner_owner;
    gid_t inner_group;
    bool open;
  } cases[] = {
      {"root's, in root's", 0755, 0, 0755, 0, 0, false},
      {"another user's", 0755, 0, 0755, kNobody, 0, true},
      {"writable by every user", 0755, 0, 0777, 0, 0, true},
      {"shared sticky itself", 0755, 0, 01777, 0, 0, true},
      {"writable by root's group", 0755, 0, 0775, 0, 0, false},
      {"writable by another group", 0755, 0, 0775, 0, 100, true},
      {"root's, in another user's", 0755, kNobody, 0755, 0, 0, true},
      {"root's, in a shared sticky one", 01777, 0, 0755, 0, 0, false},
      {"root's, in a shared one without the sticky bit", 0777, 0, 0755, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path outer = drive_.Host("outer");
    std::error_code ec;
    fs::remove_all(outer, ec);
    fs::create_directories(outer / "inner");
    chmod(outer.c_str(), c.outer_mode);
    ASSERT_EQ(chown(outer.c_str(), c.outer_owner, 0), 0);
    chmod((outer / "inner").c_str(), c.inner_mode);
    ASSERT_EQ(chown((outer / "inner").c_str(), c.inner_owner, c.inner_group), 0);
    std::string host, why;
    EXPECT_EQ(OpenToOtherUsers("C:\\OUTER\\INNER", &host, &why), c.open) << host << ": " << why;
    if (c.open) {
      EXPECT_FALSE(why.empty());
      EXPECT_NE(host.find("outer"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kelp::dos
