// Host facts about files: identity, type, full size, change times, the end
// of a chain of symbolic links, and the mark of a rewrite's new archive.
#include "platform/dos_file_facts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace {

using namespace detail;

// Answers questions about files by resolving a DOS path to a host path and asking the host about
// it, with failures turned into DOS status codes. Fill is the one place where a host stat becomes
// FileFacts, for open files and for names alike. The two functions that give a rewrite's archive
// its final name share an order that must hold: set the final permissions plus the sticky bit,
// rename, drop the cached listings of both directories, then clear the sticky bit.
constexpr mode_t kRewriteMark = kRewriteFileMode;
static_assert(kRewriteMark == (S_ISVTX | S_IRUSR | S_IWUSR));

// The umask can only be read by setting it, so the second call puts the old value back.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Fill(const struct stat& st, FileFacts* facts) {
  facts->device = st.st_dev;
  facts->inode = st.st_ino;
  facts->regular = S_ISREG(st.st_mode);
  facts->link = S_ISLNK(st.st_mode);
  facts->size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  facts->links = static_cast<std::uint32_t>(st.st_nlink);
  facts->modified_ns = Nanoseconds(st.st_mtim);
  facts->changed_ns = Nanoseconds(st.st_ctim);
  facts->rewrite_mark = S_ISREG(st.st_mode) && (st.st_mode & 07777) == kRewriteMark &&
                        st.st_uid == geteuid() && st.st_nlink == 1;
}

}  // namespace

StatusCode FactsOf(const File& file, FileFacts* facts) {
  *facts = FileFacts{};
  if (!file.IsOpen()) return kInvalidHandle;
  struct stat st;
  if (fstat(file.fd(), &st) != 0) return LastError();
  Fill(st, facts);
  return kOk;
}

StatusCode FactsOfName(const PathText& path, FileFacts* facts, bool follow_links) {
  *facts = FileFacts{};
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  if (StatHost(r.host, &st, follow_links) != 0) return LastError();
  Fill(st, facts);
  return kOk;
}

// True when the running user may follow the link with status link_st that
// stands in the directory with status dir_st: a link of the user's own or
// root's; for a user other than root also one of the directory's owner in a
// directory that is not shared (sticky), as the kernel's protected links
// rule has it. Root follows no other user's link: that user could lead
// root's run to any file.
bool MayFollow(const struct stat& link_st, const struct stat& dir_st) {
  const uid_t me = geteuid();
  if (link_st.st_uid == me || link_st.st_uid == 0) return true;
  if (me == 0) return false;
  const bool shared = (dir_st.st_mode & S_ISVTX) != 0 && (dir_st.st_mode & S_IWOTH) != 0;
  return !shared || link_st.st_uid == dir_st.st_uid;
}

namespace {

// Why a link is not followed, naming it by its host path.
std::string RefusedLinkText(const std::string& link, const struct stat& link_st) {
  return link + " is a symbolic link of user " + std::to_string(link_st.st_uid) +
         ", which another user could have planted to lead this run to a file elsewhere; it is "
         "not followed";
}

// Follows every symbolic link on the way to the entry host names, in the
// directory part as well as at its end, one name at a time, each link checked
// by MayFollow in the directory it stands in: *final is then the host path
// without links. *met tells whether a link was met. 2 for a name that does
// not exist, 5 for a link that may not be followed (*why then says which and
// why) or a chain of more than 40 links.
StatusCode WalkLinks(const std::string& host, std::string* final, bool* met, std::string* why) {
  *met = false;
  why->clear();
  // The names still to walk, the next one last.
  std::vector<std::string> todo;
  const auto push = [&todo](const std::string& path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
      const std::size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) names.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    todo.insert(todo.end(), names.rbegin(), names.rend());
  };
  std::string done = "/";
  if (host.empty() || host[0] != '/') {
    std::vector<char> cwd(static_cast<std::size_t>(PATH_MAX) + 1);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return LastError();
    push(host);
    push(cwd.data());
  } else {
    push(host);
  }
  for (int hops = 0; !todo.empty();) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      done = ParentOf(done);  // what is walked holds no link
      continue;
    }
    const std::string next = done == "/" ? "/" + name : done + "/" + name;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : LastError();
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    *met = true;
    if (++hops > 40) return kAccessDenied;
    struct stat dir_st;
    if (stat(done.c_str(), &dir_st) != 0) return LastError();
    if (!MayFollow(st, dir_st)) {
      *why = RefusedLinkText(next, st);
      return kAccessDenied;
    }
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t n = readlink(next.c_str(), target.data(), target.size() - 1);
    if (n < 0) return LastError();
    if (n == 0) return kFileNotFound;
    if (target[0] == '/') done = "/";
    push(std::string(target.data(), static_cast<std::size_t>(n)));
  }
  *final = done;
  return kOk;
}

}  // namespace

StatusCode FinalPath(const PathText& path, PathText* final_path, std::string* why) {
  *final_path = path;
  why->clear();
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  if (StatHost(r.host, &st, false) != 0) return LastError();
  std::string host;
  bool met = false;
  if (StatusCode e = WalkLinks(r.host, &host, &met, why)) return e;
  // A path without links stays as it was given.
  if (!met) return kOk;
  std::optional<PathText> dos = DosPathOf(host);
  if (!dos) return kAccessDenied;
  *final_path = *dos;
  return kOk;
}

StatusCode FinalPath(const PathText& path, PathText* final_path) {
  std::string why;
  return FinalPath(path, final_path, &why);
}

StatusCode FinalHostPath(const std::string& host_path, std::string* final_host, std::string* why) {
  bool met = false;
  return WalkLinks(host_path, final_host, &met, why);
}

StatusCode MarkAsRewriteFile(File& file) {
  if (!file.IsOpen()) return kInvalidHandle;
  if (fchmod(file.fd(), kRewriteMark) != 0) return LastError();
  return kOk;
}

namespace {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// The group a new file of user uid gets in the directory with status
// dir_st: the directory's own where it passes it on (setgid), else the
// user's primary group.
gid_t NewFileGroup(uid_t uid, const struct stat& dir_st) {
  if ((dir_st.st_mode & S_ISGID) != 0) return dir_st.st_gid;
  std::vector<char> buffer(16384);
  struct passwd pw, *found = nullptr;
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return pw.pw_gid;
  return dir_st.st_gid;
}

// Puts the rewrite's new archive `from` under the name `to` in the one
// directory that holds both, acting on what it checked: the new file is
// opened without following a link and must carry the mark; its mode and
// owner are set on that descriptor; the rename is made relative to the
// directory's descriptor, and afterwards `to` must be that very file.
// With must_be_free, `to` may not exist (80).
StatusCode PutRewriteFile(const PathText& from, const PathText& to, bool must_be_free) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (a.drive != b.drive) return kNotSameDevice;
  const std::string dir_host = ParentOf(a.host);
  if (ParentOf(b.host) != dir_host) return kNotSameDevice;
  const Fd dir(OpenDirectoryFd(dir_host));
  if (dir.fd < 0) return LastError();
  struct stat dir_st;
  if (fstat(dir.fd, &dir_st) != 0) return LastError();
  const std::string from_name(BaseName(a.host));
  const std::string to_name(BaseName(b.host));
  const Fd file(openat(dir.fd, from_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return errno == ELOOP ? kAccessDenied : LastError();
  struct stat mine;
  if (fstat(file.fd, &mine) != 0) return LastError();
  // What stands under the temporary name must be the rewrite's own file.
  if (!S_ISREG(mine.st_mode) || (mine.st_mode & S_ISVTX) == 0 || mine.st_uid != geteuid() ||
      mine.st_nlink != 1)
    return kAccessDenied;
  mode_t bits = 0666 & ~CurrentUmask();
  bool keep_owner = false;
  struct stat old_st;
  const bool taken = fstatat(dir.fd, to_name.c_str(), &old_st, AT_SYMLINK_NOFOLLOW) == 0;
  if (taken && must_be_free) return kFileExists;
  // An archive that still carries the mark is one a stopped commit left
  // before it got its bits: it takes those of a new file.
  if (taken && S_ISREG(old_st.st_mode)) {
    keep_owner = true;
    if ((old_st.st_mode & 07777) != kRewriteMark) bits = old_st.st_mode & 0777;
  }
  // The file keeps exactly the mark until it has the name.
  if (fchmod(file.fd, kRewriteMark) != 0) return LastError();
  if (must_be_free) {
    if (renameat2(dir.fd, from_name.c_str(), dir.fd, to_name.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kFileExists : LastError();
      // A file system without the flag: a second name, which is refused when
      // the name is taken, then the first one goes.
      if (linkat(dir.fd, from_name.c_str(), dir.fd, to_name.c_str(), 0) != 0)
        return errno == EEXIST ? kFileExists : LastError();
      unlinkat(dir.fd, from_name.c_str(), 0);
    }
  } else if (renameat(dir.fd, from_name.c_str(), dir.fd, to_name.c_str()) != 0) {
    return LastError();
  }
  Changed(a.host);
  Changed(b.host);
  // Another process may have put something else under the temporary name
  // between the check and the rename: then what now stands under `to` is
  // not this file, and the race is lost.
  struct stat placed;
  if (fstatat(dir.fd, to_name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
      placed.st_dev != mine.st_dev || placed.st_ino != mine.st_ino)
    return kAccessDenied;
  // Under the archive's name the mark has no meaning; a failure here leaves
  // the mark, which the next rewrite replaces with a new file's bits. A root
  // run gives the archive back to its owner, and a new archive in another
  // user's directory to that user, as their own run would have made it.
  fchmod(file.fd, bits);
  if (geteuid() == 0) {
    if (keep_owner) {
      if (fchown(file.fd, old_st.st_uid, old_st.st_gid) == 0) fchmod(file.fd, bits);
    } else if (dir_st.st_uid != 0) {
      if (fchown(file.fd, dir_st.st_uid, NewFileGroup(dir_st.st_uid, dir_st)) == 0)
        fchmod(file.fd, bits);
    }
  } else if (keep_owner && old_st.st_gid != mine.st_gid) {
    // The group where the user may give it; else the user's own.
    if (fchown(file.fd, static_cast<uid_t>(-1), old_st.st_gid) == 0) fchmod(file.fd, bits);
  }
  return kOk;
}

}  // namespace

StatusCode ReplaceWithRewriteFile(const PathText& from, const PathText& to) {
  return PutRewriteFile(from, to, false);
}

StatusCode PlaceRewriteFile(const PathText& from, const PathText& to) {
  return PutRewriteFile(from, to, true);
}

bool OpenToOtherUsers(const PathText& path, std::string* host_path, std::string* why) {
  host_path->clear();
  why->clear();
  if (geteuid() != 0) return false;
  Resolved r;
  if (ResolveNamed(path.view(), false, &r) != kOk) return false;
  char* real = realpath(r.host.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string dir(real);
  std::free(real);
  // From the directory itself up to the root: whoever may change an entry
  // on the way may put another directory in its place.
  bool below_is_root_owned = true;
  for (bool first = true;; first = false) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    const bool group_writes = (st.st_mode & S_IWGRP) != 0 && st.st_gid != 0;
    const bool others_write = (st.st_mode & S_IWOTH) != 0;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    std::string reason;
    if (st.st_uid != 0) {
      reason = "it belongs to user " + std::to_string(st.st_uid);
    } else if ((group_writes || others_write) && (first || !sticky || !below_is_root_owned)) {
      reason = others_write ? "every user may write it"
                            : "group " + std::to_string(st.st_gid) + " may write it";
    }
    if (!reason.empty()) {
      *host_path = dir;
      *why = reason;
      return true;
    }
    below_is_root_owned = st.st_uid == 0;
    if (dir == "/") return false;
    dir = ParentOf(dir);
  }
}

NameKind KindOfName(const PathText& path) {
  Resolved r;
  const StatusCode e = ResolveNamed(path.view(), true, &r);
  if (e == kPathNotFound || e == kInvalidDrive) return NameKind::kNoDirectory;
  if (e != kOk) return NameKind::kMissing;
  struct stat st;
  if (StatHost(r.host, &st, false) != 0) return NameKind::kMissing;
  if (S_ISLNK(st.st_mode) && StatHost(r.host, &st) != 0)
    return errno == ELOOP ? NameKind::kLinkLoop : NameKind::kDanglingLink;
  if (S_ISDIR(st.st_mode)) return NameKind::kDirectory;
  return S_ISREG(st.st_mode) ? NameKind::kFile : NameKind::kSpecial;
}

bool MayWrite(const PathText& path) {
  Resolved r;
  if (ResolveNamed(path.view(), false, &r) != kOk) return false;
  const HostAt at(r.host);
  if (faccessat(at.dir(), at.name(), W_OK, 0) != 0) return false;
  // An append-only or immutable file or directory lets no name go or change,
  // whatever its permissions say.
  const int fd = openat(at.dir(), at.name(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  int flags = 0;
  const bool fixed =
      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(fd);
  return !fixed;
}

std::int64_t FreeBytesAt(const PathText& path) {
  Resolved r;
  if (ResolveNamed(path.view(), false, &r) != kOk) return -1;
  struct statvfs vfs;
  if (statvfs(r.host.c_str(), &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace kelp::dos
