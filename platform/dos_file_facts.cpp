// Host facts about files: identity, type, full size, change times, the end
// of a chain of symbolic links, and the mark of a rewrite's new archive.
#include "platform/dos_file_facts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

constexpr mode_t kRewriteMark = kRewriteFileMode;
static_assert(kRewriteMark == (S_ISVTX | S_IRUSR | S_IWUSR));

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
  facts->rewrite_mark = S_ISREG(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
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
  if ((follow_links ? stat(r.host.c_str(), &st) : lstat(r.host.c_str(), &st)) != 0)
    return LastError();
  Fill(st, facts);
  return kOk;
}

StatusCode FinalPath(const PathText& path, PathText* final_path) {
  *final_path = path;
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0) return LastError();
  if (!S_ISLNK(st.st_mode)) return kOk;
  char* real = realpath(r.host.c_str(), nullptr);
  if (real == nullptr) return errno == ENOENT ? kFileNotFound : LastError();
  std::string host(real);
  std::free(real);
  std::optional<PathText> dos = DosPathOf(host);
  if (!dos) return kAccessDenied;
  *final_path = *dos;
  return kOk;
}

StatusCode MarkAsRewriteFile(File& file) {
  if (!file.IsOpen()) return kInvalidHandle;
  if (fchmod(file.fd(), kRewriteMark) != 0) return LastError();
  return kOk;
}

StatusCode ReplaceWithRewriteFile(const PathText& from, const PathText& to) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (a.drive != b.drive) return kNotSameDevice;
  mode_t bits = 0666 & ~CurrentUmask();
  struct stat old_st;
  if (b.exists && stat(b.host.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode))
    bits = old_st.st_mode & 0777;
  if (chmod(a.host.c_str(), bits | S_ISVTX) != 0) return LastError();
  if (rename(a.host.c_str(), b.host.c_str()) != 0) return LastError();
  Changed(a.host);
  Changed(b.host);
  // Under the archive's name the mark has no meaning; a failure here leaves
  // only a meaningless sticky bit, which the next rewrite drops.
  chmod(b.host.c_str(), bits);
  return kOk;
}

StatusCode PlaceRewriteFile(const PathText& from, const PathText& to) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (a.drive != b.drive) return kNotSameDevice;
  if (b.exists) return kFileExists;
  const mode_t bits = 0666 & ~CurrentUmask();
  if (chmod(a.host.c_str(), bits | S_ISVTX) != 0) return LastError();
  if (renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kFileExists : LastError();
    // A file system without the flag: a second name, which is refused when
    // the name is taken, then the first one goes.
    if (link(a.host.c_str(), b.host.c_str()) != 0)
      return errno == EEXIST ? kFileExists : LastError();
    unlink(a.host.c_str());
  }
  Changed(a.host);
  Changed(b.host);
  chmod(b.host.c_str(), bits);
  return kOk;
}

bool SameContents(const PathText& a, const PathText& b) {
  File fa, fb;
  if (fa.Open(a, OpenMode::kRead) != kOk || fb.Open(b, OpenMode::kRead) != kOk) return false;
  FileFacts xa, xb;
  if (FactsOf(fa, &xa) != kOk || FactsOf(fb, &xb) != kOk) return false;
  if (!xa.regular || !xb.regular || xa.size != xb.size) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    ssize_t na = ::read(fa.fd(), ba.data(), ba.size());
    if (na < 0) return false;
    if (na == 0) return ::read(fb.fd(), bb.data(), 1) == 0;
    ssize_t got = 0;
    while (got < na) {
      ssize_t nb = ::read(fb.fd(), bb.data() + got, static_cast<std::size_t>(na - got));
      if (nb <= 0) return false;
      got += nb;
    }
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
  }
}

NameKind KindOfName(const PathText& path) {
  Resolved r;
  const StatusCode e = ResolveNamed(path.view(), true, &r);
  if (e == kPathNotFound || e == kInvalidDrive) return NameKind::kNoDirectory;
  if (e != kOk) return NameKind::kMissing;
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0) return NameKind::kMissing;
  if (S_ISLNK(st.st_mode) && stat(r.host.c_str(), &st) != 0)
    return errno == ELOOP ? NameKind::kLinkLoop : NameKind::kDanglingLink;
  if (S_ISDIR(st.st_mode)) return NameKind::kDirectory;
  return S_ISREG(st.st_mode) ? NameKind::kFile : NameKind::kSpecial;
}

bool MayWrite(const PathText& path) {
  Resolved r;
  if (ResolveNamed(path.view(), false, &r) != kOk) return false;
  if (access(r.host.c_str(), W_OK) != 0) return false;
  // An append-only or immutable file or directory lets no name go or change,
  // whatever its permissions say.
  const int fd = open(r.host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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
