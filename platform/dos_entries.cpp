// Names in directories: rename, replace, link and erase files, make and
// remove directories, sync a directory, and DOS attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/work_meter.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace {

using namespace detail;

// DOS attributes of a host entry with the given stat and DOS name.
std::uint8_t AttributesOf(const std::string& host, const struct stat& st,
                          std::string_view dos_name) {
  std::uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  const HostAt at(host);
  if (faccessat(at.dir(), at.name(), W_OK, 0) != 0) attr |= kAttrReadOnly;
  if (!dos_name.empty() && dos_name[0] == '.') attr |= kAttrHidden;
  return attr;
}

}  // namespace

using namespace detail;

StatusCode RenameFile(const PathText& from, const PathText& to) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (a.drive != b.drive) return kNotSameDevice;
  std::string target = b.host;
  if (b.exists) {
    if (b.host != a.host) return kAccessDenied;  // DOS never renames over a file
    // Same file under another spelling: give it the name as written.
    target = ParentOf(b.host) + "/" + HostNameOf(b.last_name);
    if (target == a.host) return kOk;
  }
  const HostAt from_at(a.host), to_at(target);
  if (renameat2(from_at.dir(), from_at.name(), to_at.dir(), to_at.name(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kAccessDenied : LastError();
    struct stat st;
    if (fstatat(to_at.dir(), to_at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
    if (renameat(from_at.dir(), from_at.name(), to_at.dir(), to_at.name()) != 0)
      return LastError();
  }
  NameRemoved(a.host);
  NameAdded(target);
  return kOk;
}

StatusCode ReplaceFile(const PathText& from, const PathText& to, Inherit inherit) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (a.drive != b.drive) return kNotSameDevice;
  // The new file takes over the permission bits of the one it replaces, and
  // only those: a setuid bit never passes to other bytes.
  // Both are looked at without following a link: a link under `to` is
  // replaced, and a link under `from` is never changed through.
  const HostAt from_at(a.host), to_at(b.host);
  struct stat old_st;
  if (inherit == Inherit::kPermissions && b.exists &&
      fstatat(to_at.dir(), to_at.name(), &old_st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old_st.st_mode)) {
    const int fd = openat(from_at.dir(), from_at.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat new_st;
    if (fd >= 0 && fstat(fd, &new_st) == 0 && S_ISREG(new_st.st_mode))
      fchmod(fd, old_st.st_mode & 0777);
    if (fd >= 0) ::close(fd);
  }
  if (renameat(from_at.dir(), from_at.name(), to_at.dir(), to_at.name()) != 0) return LastError();
  NameRemoved(a.host);
  NameAdded(b.host);
  return kOk;
}

namespace {

// A second name `to` of `from`; where links are refused, a copy with the
// mode of `from`, or with the rewrite's mark when marked.
StatusCode LinkOrCopy(const PathText& from, const PathText& to, bool marked) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (b.exists) return kFileExists;
  struct stat st;
  const HostAt from_at(a.host), to_at(b.host);
  if (fstatat(from_at.dir(), from_at.name(), &st, 0) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (linkat(from_at.dir(), from_at.name(), to_at.dir(), to_at.name(), 0) == 0) {
    NameAdded(b.host);
    return kOk;
  }
  if (errno == EEXIST) return kFileExists;
  if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
    return LastError();
  // The file system refuses links: copy, and leave no partial copy behind.
  int in = ::openat(from_at.dir(), from_at.name(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastError();
  const mode_t mode = marked ? static_cast<mode_t>(kRewriteFileMode) : (st.st_mode & 0777);
  int out = ::openat(to_at.dir(), to_at.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     mode);
  if (out < 0) {
    StatusCode e = LastError();
    ::close(in);
    return e;
  }
  StatusCode result = kOk;
  // The mark is whole from the start, whatever the umask took: a copy cut
  // off half way is still known for the rewrite's own.
  if (marked && fchmod(out, mode) != 0) result = LastError();
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = LastError();
      break;
    }
    if (n == 0) break;
    ssize_t off = 0;
    while (off < n) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result = w < 0 && errno != ENOSPC ? LastError() : kDiskWriteError;
        break;
      }
      off += w;
    }
    if (result != kOk) break;
  }
  if (result == kOk) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  if (::close(out) != 0 && result == kOk) result = LastError();
  ::close(in);
  if (result != kOk) unlinkat(to_at.dir(), to_at.name(), 0);
  Changed(b.host);
  return result;
}

}  // namespace

StatusCode LinkFile(const PathText& from, const PathText& to) {
  return LinkOrCopy(from, to, false);
}

StatusCode LinkOrMarkedCopy(const PathText& from, const PathText& to) {
  return LinkOrCopy(from, to, true);
}

StatusCode DeleteFile(const PathText& path) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  const HostAt at(r.host);
  if (fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // DOS refuses to erase a read-only file.
  if (!S_ISLNK(st.st_mode) && faccessat(at.dir(), at.name(), W_OK, 0) != 0) return kAccessDenied;
  if (unlinkat(at.dir(), at.name(), 0) != 0) return LastError();
  NameRemoved(r.host);
  return kOk;
}

StatusCode MakeDirectory(const PathText& path) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), true, &r))
    return e == kFileNotFound ? kPathNotFound : e;
  if (r.exists) return kAccessDenied;
  const HostAt at(r.host);
  if (mkdirat(at.dir(), at.name(), 0777) != 0) return errno == EEXIST ? kAccessDenied : LastError();
  NameAdded(r.host);
  return kOk;
}

StatusCode RemoveDirectory(const PathText& path) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r))
    return e == kFileNotFound ? kPathNotFound : e;
  struct stat st;
  const HostAt at(r.host);
  if (fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return kPathNotFound;
  if (r.host == HostCwd()) return kAccessDenied;  // DOS keeps the current directory
  if (unlinkat(at.dir(), at.name(), AT_REMOVEDIR) != 0) return LastError();
  NameRemoved(r.host);
  return kOk;
}

StatusCode SyncDirectoryOf(const PathText& path) {
  Resolved r;
  if (StatusCode e = Resolve(path.view(), true, &r)) return e;
  int fd = OpenDirectoryFd(ParentOf(r.host));
  if (fd < 0) return LastError();
  MeterScope meter(Meter().flush_ns);
  ++Meter().flushes;
  StatusCode e = fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? kOk : LastError();
  ::close(fd);
  return e;
}

StatusCode GetAttributes(const PathText& path, std::uint8_t* attr) {
  *attr = 0;
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  if (r.has_status) {
    st = r.status;
  } else if (StatHost(r.host, &st) != 0) {
    if (StatHost(r.host, &st, false) != 0) return LastError();
    st.st_mode = S_IFREG | (st.st_mode & 07777);
  }
  std::string dos_name;
  if (auto n = DosNameOf(BaseName(r.host))) dos_name = *n;
  *attr = AttributesOf(r.host, st, dos_name);
  return kOk;
}

}  // namespace kelp::dos
