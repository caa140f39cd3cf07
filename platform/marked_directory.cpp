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
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Empties the directory open as fd: files and links are unlinked,
// subdirectories of owner on device dev emptied and removed; anything else
// stays. True when it is empty afterwards.
bool EmptyTree(int fd, dev_t dev, uid_t owner, int depth) {
  bool empty = true;
  for (const std::string& name : NamesIn(fd)) {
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
    const bool same =
        fstat(sub, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    const bool emptied = same && EmptyTree(sub, dev, owner, depth + 1);
    ::close(sub);
    if (!emptied || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) empty = false;
  }
  return empty;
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
  int fd = dir < 0 ? -1
                   : openat(dir, mark_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || RenameNoReplace(parent, staged, named) != 0) {
    status = errno == EEXIST ? kFileExists : LastError();
    if (fd >= 0) {
      unlinkat(dir, mark_name.c_str(), 0);
      ::close(fd);
    }
    unlinkat(parent, staged.c_str(), AT_REMOVEDIR);
    fd = -1;
  }
  if (dir >= 0) ::close(dir);
  ::close(parent);
  if (fd < 0) return status;
  mark_fd_ = fd;
  host_ = final_name.host;
  NameAdded(host_);
  return kOk;
}

void MarkedDirectory::Remove() {
  if (!Made()) return;
  const int parent = ::open(ParentOf(host_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string base(BaseName(host_));
  if (parent >= 0) {
    struct stat st;
    const int dir = openat(parent, base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0 && fstat(dir, &st) == 0 && EmptyTree(dir, st.st_dev, geteuid(), 0))
      unlinkat(parent, base.c_str(), AT_REMOVEDIR);
    if (dir >= 0) ::close(dir);
    ::close(parent);
  }
  ::close(mark_fd_);
  mark_fd_ = -1;
  NameRemoved(host_);
  host_.clear();
}

bool RemoveAbandonedDirectory(const PathText& name, std::string_view mark, bool unmarked_if_empty) {
  Resolved r;
  if (ResolveNamed(name.view(), false, &r) != kOk) return false;
  const int parent = ::open(ParentOf(r.host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const std::string base(BaseName(r.host));
  const uid_t me = geteuid();
  bool removed = false;
  struct stat st, opened;
  const int dir = openat(parent, base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0 && fstat(dir, &opened) == 0 && opened.st_uid == me &&
      fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      st.st_ino == opened.st_ino && st.st_dev == opened.st_dev) {
    const std::string mark_name(mark);
    struct stat m;
    const int fd = openat(dir, mark_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // The lock is kept until the directory is gone.
      if (fstat(fd, &m) == 0 && S_ISREG(m.st_mode) && m.st_uid == me &&
          flock(fd, LOCK_EX | LOCK_NB) == 0 && EmptyTree(dir, opened.st_dev, me, 0))
        removed = unlinkat(parent, base.c_str(), AT_REMOVEDIR) == 0;
      ::close(fd);
    } else if (errno == ENOENT && unmarked_if_empty) {
      removed = unlinkat(parent, base.c_str(), AT_REMOVEDIR) == 0;
    }
  }
  if (dir >= 0) ::close(dir);
  ::close(parent);
  if (removed) NameRemoved(r.host);
  return removed;
}

}  // namespace kelp::dos
