// Marked directories: made with mkdir, marked and locked with flock, put
// under their name with a rename that replaces nothing, and removed through
// directory descriptors (openat, unlinkat) so that no link is ever followed.
#include "platform/marked_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace {

using namespace detail;

// How deep a removal goes below the directory it starts from.
constexpr int kMaxDepth = 8;

// The names in the directory open as fd, "." and ".." left out.
std::vector<std::string> NamesIn(int fd) {
  std::vector<std::string> names;
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  // The copy shares its reading position with fd: from the start.
  rewinddir(d);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// The mount of the directory open as fd (0 when the host cannot tell), so
// that a bind mount of the same file system is told from the tree itself.
std::uint64_t MountOf(int fd) {
  struct statx stx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 || (stx.stx_mask & STATX_MNT_ID) == 0)
    return 0;
  return stx.stx_mnt_id;
}

// Empties the directory open as fd: files and links are unlinked,
// subdirectories of owner on device dev and mount mnt emptied and removed;
// anything else stays, and so does the name keep at the top. True when
// nothing else is left.
bool EmptyTree(int fd, dev_t dev, std::uint64_t mnt, uid_t owner, int depth,
               const std::string& keep = std::string()) {
  bool empty = true;
  for (const std::string& name : NamesIn(fd)) {
    if (depth == 0 && name == keep) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(fd, name.c_str(), 0) != 0) empty = false;
      continue;
    }
    if (st.st_dev != dev || st.st_uid != owner || depth >= kMaxDepth) {
      empty = false;
      continue;
    }
    const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      empty = false;
      continue;
    }
    struct stat opened;
    const bool same = fstat(sub, &opened) == 0 && opened.st_dev == st.st_dev &&
                      opened.st_ino == st.st_ino && MountOf(sub) == mnt;
    const bool emptied = same && EmptyTree(sub, dev, mnt, owner, depth + 1);
    ::close(sub);
    if (!emptied || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) empty = false;
  }
  return empty;
}

// True when name in the directory open as parent is the directory with status dir_st.
bool StillNamed(int parent, const std::string& name, const struct stat& dir_st) {
  struct stat st;
  return fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
         st.st_dev == dir_st.st_dev && st.st_ino == dir_st.st_ino;
}

// Renames from to to within the directory open as dir, replacing nothing.
int RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: only a name that is free is taken.
  struct stat st;
  if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(dir, from.c_str(), dir, to.c_str());
}

}  // namespace

MarkedDirectory::~MarkedDirectory() {
  if (mark_fd_ >= 0) ::close(mark_fd_);
  if (dir_fd_ >= 0) {
    LetGoDirectory(host_);
    ::close(dir_fd_);
  }
}

StatusCode MarkedDirectory::Make(const PathText& staging, const PathText& name,
                                 std::string_view mark) {
  if (Made()) return kAccessDenied;
  Resolved first, final_name;
  if (StatusCode e = ResolveNamed(staging.view(), true, &first)) return e;
  if (StatusCode e = ResolveNamed(name.view(), true, &final_name)) return e;
  if (first.exists || final_name.exists) return kFileExists;
  if (ParentOf(first.host) != ParentOf(final_name.host)) return kNotSameDevice;
  const int parent = ::open(ParentOf(first.host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return LastError();
  const std::string staged(BaseName(first.host));
  const std::string named(BaseName(final_name.host));
  StatusCode status = kOk;
  if (mkdirat(parent, staged.c_str(), 0700) != 0) {
    status = errno == EEXIST ? kFileExists : LastError();
    ::close(parent);
    return status;
  }
  const std::string mark_name(mark);
  const int dir = openat(parent, staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Held from the start: the directory of a run that dies before marking it
  // is told from a living run's by its lock alone. One that another run's
  // clean-up holds or removed meanwhile is given up for another name.
  struct stat dir_st;
  if (dir < 0 || flock(dir, LOCK_EX | LOCK_NB) != 0 || fstat(dir, &dir_st) != 0 ||
      !StillNamed(parent, staged, dir_st)) {
    if (dir >= 0) ::close(dir);
    ::close(parent);
    return kFileExists;
  }
  int fd = openat(dir, mark_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || RenameNoReplace(parent, staged, named) != 0) {
    status = errno == EEXIST ? kFileExists : LastError();
    if (fd >= 0) {
      unlinkat(dir, mark_name.c_str(), 0);
      ::close(fd);
    }
    unlinkat(parent, staged.c_str(), AT_REMOVEDIR);
    fd = -1;
  }
  ::close(parent);
  if (fd < 0) {
    ::close(dir);
    return status;
  }
  mark_fd_ = fd;
  dir_fd_ = dir;
  host_ = final_name.host;
  staging_ = staged;
  mark_ = mark_name;
  HoldDirectory(host_, dir_fd_);
  NameAdded(host_);
  return kOk;
}

void MarkedDirectory::Remove() {
  if (!Made()) return;
  LetGoDirectory(host_);
  const std::string parent_host = ParentOf(host_);
  const int parent = OpenDirectoryFd(parent_host);
  std::string base(BaseName(host_));
  struct stat st;
  if (fstat(dir_fd_, &st) == 0) {
    // Back under its first name: a run stopped from here on leaves a
    // leftover of the kind a later run removes.
    const bool named = parent >= 0 && StillNamed(parent, base, st);
    if (named && RenameNoReplace(parent, base, staging_) == 0) {
      NameRemoved(host_);
      base = staging_;
    }
    if (EmptyTree(dir_fd_, st.st_dev, MountOf(dir_fd_), geteuid(), 0, mark_) &&
        unlinkat(dir_fd_, mark_.c_str(), 0) == 0 && parent >= 0 && StillNamed(parent, base, st))
      unlinkat(parent, base.c_str(), AT_REMOVEDIR);
  }
  if (parent >= 0) ::close(parent);
  ::close(mark_fd_);
  ::close(dir_fd_);
  mark_fd_ = dir_fd_ = -1;
  Changed(host_);
  host_.clear();
}

bool RemoveAbandonedDirectory(const PathText& name, std::string_view mark, bool unmarked_if_empty,
                              const PathText& first_name) {
  Resolved r, first;
  if (ResolveNamed(name.view(), false, &r) != kOk) return false;
  const bool rename_first = !first_name.empty() &&
                            ResolveNamed(first_name.view(), true, &first) == kOk && !first.exists &&
                            ParentOf(first.host) == ParentOf(r.host);
  const int parent = OpenDirectoryFd(ParentOf(r.host));
  if (parent < 0) return false;
  std::string base(BaseName(r.host));
  const uid_t me = geteuid();
  bool removed = false;
  struct stat st, opened;
  const int dir = openat(parent, base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0 && fstat(dir, &opened) == 0 && opened.st_uid == me &&
      fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      st.st_ino == opened.st_ino && st.st_dev == opened.st_dev &&
      flock(dir, LOCK_EX | LOCK_NB) == 0) {
    // The run that made the directory holds it from its making to its
    // removal: one nobody holds is a dead run's, and this hold keeps a new
    // run from taking it up until it is gone.
    const std::string mark_name(mark);
    struct stat m;
    const int fd = openat(dir, mark_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // The lock is kept until the directory is gone.
      // The mark goes last, so that a removal cut off half way leaves a
      // leftover still.
      // Under its first name first, as the run's own removal does.
      if (fstat(fd, &m) == 0 && S_ISREG(m.st_mode) && m.st_uid == me &&
          flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::string first_base(BaseName(first.host));
        if (rename_first && RenameNoReplace(parent, base, first_base) == 0) {
          NameRemoved(r.host);
          base = first_base;
          r.host = first.host;
        }
        if (EmptyTree(dir, opened.st_dev, MountOf(dir), me, 0, mark_name) &&
            unlinkat(dir, mark_name.c_str(), 0) == 0 && StillNamed(parent, base, opened))
          removed = unlinkat(parent, base.c_str(), AT_REMOVEDIR) == 0;
      }
      ::close(fd);
    } else if (errno == ENOENT && unmarked_if_empty && StillNamed(parent, base, opened)) {
      removed = unlinkat(parent, base.c_str(), AT_REMOVEDIR) == 0;
    }
  }
  if (dir >= 0) ::close(dir);
  ::close(parent);
  if (removed) NameRemoved(r.host);
  return removed;
}

}  // namespace kelp::dos
