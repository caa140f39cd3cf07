// Open files: the DOS file handle (open, create, read, write, seek, time
// stamp) and the test hook that makes writes fail as a full disk does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "platform/dos_files.h"
#include "common/work_meter.h"
#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace {

using namespace detail;

// ---------------------------------------------------------------------------
// Write failure injection (tests).

std::uint32_t g_fail_every = 0;
std::uint32_t g_write_count = 0;

bool InjectedFailure() {
  if (g_fail_every == 0) return false;
  ++g_write_count;
  return g_write_count % g_fail_every == 0;
}

}  // namespace

using namespace detail;

// ---------------------------------------------------------------------------
// File.

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

StatusCode File::Open(const PathText& path, OpenMode mode) {
  if (fd_ >= 0) Close();
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  // Opening never waits: a FIFO without a writer or a device that is not
  // ready would block here; the caller checks what it opened.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  flags |= mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  const HostAt at(r.host);
  int fd = ::openat(at.dir(), at.name(), flags);
  if (fd < 0) return LastError();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  // F_SETFL takes only the status flags; the access mode and the open flags in flags are ignored.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return kOk;
}

static StatusCode CreateFile(const PathText& path, bool must_be_new, int* out,
                             unsigned host_mode = 0666) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), true, &r)) return e;
  if (r.exists && must_be_new) return kFileExists;
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (must_be_new ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  const HostAt at(r.host);
  int fd = ::openat(at.dir(), at.name(), flags, static_cast<mode_t>(host_mode));
  if (fd < 0) return LastError();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  if (!r.exists) NameAdded(r.host);
  *out = fd;
  return kOk;
}

StatusCode File::Create(const PathText& path) {
  if (fd_ >= 0) Close();
  return CreateFile(path, false, &fd_);
}

StatusCode File::CreateNew(const PathText& path, unsigned host_mode) {
  if (fd_ >= 0) Close();
  return CreateFile(path, true, &fd_, host_mode);
}

StatusCode File::Close() {
  if (fd_ < 0) return kInvalidHandle;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? kOk : LastError();
}

StatusCode File::Read(void* buffer, std::uint32_t count, std::uint32_t* got) {
  *got = 0;
  if (fd_ < 0) return kInvalidHandle;
  auto* p = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = ::read(fd_, p + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    *got += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

StatusCode File::ReadExact(void* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  if (StatusCode e = Read(buffer, count, &got)) return e;
  return got < count ? kReadBeyondEnd : kOk;
}

StatusCode File::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
  *written = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (count == 0) return kOk;
  if (InjectedFailure()) return kOk;  // a full disk: nothing written
  auto* p = static_cast<const char*>(buffer);
  while (*written < count) {
    ssize_t n = ::write(fd_, p + *written, count - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is a short write, not an error, as DOS reports it.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kOk;
      return LastError();
    }
    if (n == 0) break;
    *written += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

StatusCode File::WriteExact(const void* buffer, std::uint32_t count) {
  std::uint32_t written = 0;
  if (StatusCode e = Write(buffer, count, &written)) return e;
  return written < count ? kDiskWriteError : kOk;
}

namespace {

// Bytes moved per step where the kernel cannot copy file to file.
constexpr std::size_t kCopyStep = 1 << 20;

// Copies through memory from offset on; the outcome of File::CopyFrom.
StatusCode CopyThroughMemory(int in, int out, off_t offset, std::uint32_t count,
                             std::uint32_t* copied) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyStep]);
  if (buffer == nullptr) return kNotEnoughMemory;
  while (*copied < count) {
    std::size_t want = std::min<std::size_t>(kCopyStep, count - *copied);
    ssize_t n = ::pread(in, buffer.get(), want, offset + *copied);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return kReadBeyondEnd;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kOk;
        return LastError();
      }
      if (w == 0) return kOk;
      done += w;
      *copied += static_cast<std::uint32_t>(w);
    }
  }
  return kOk;
}

}  // namespace

StatusCode File::CopyFrom(File& from, std::uint32_t offset, std::uint32_t count,
                          std::uint32_t* copied) {
  *copied = 0;
  if (fd_ < 0 || from.fd_ < 0) return kInvalidHandle;
  if (count == 0) return kOk;
  if (InjectedFailure()) return kOk;  // a full disk: nothing written
  loff_t in_at = offset;
  while (*copied < count) {
    ssize_t n = ::copy_file_range(from.fd_, &in_at, fd_, nullptr, count - *copied, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kOk;
      // No file-to-file copy between these two files: move the rest through memory.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF || errno == EPERM || errno == ETXTBSY)
        break;
      return LastError();
    }
    // 0 is the end of the source, or a file whose size the kernel does not
    // know (proc and the like): reading it through memory tells which.
    if (n == 0) break;
    *copied += static_cast<std::uint32_t>(n);
  }
  if (*copied == count) return kOk;
  std::uint32_t rest = 0;
  StatusCode e = CopyThroughMemory(from.fd_, fd_, static_cast<off_t>(offset) + *copied,
                                   count - *copied, &rest);
  *copied += rest;
  return e;
}

StatusCode File::Seek(std::int64_t distance, SeekOrigin origin, std::uint32_t* position) {
  if (fd_ < 0) return kInvalidHandle;
  int whence = origin == SeekOrigin::kStart     ? SEEK_SET
               : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                : SEEK_END;
  // The current position is asked for only where the seek is relative to it.
  off_t base = whence == SEEK_CUR ? ::lseek(fd_, 0, SEEK_CUR) : 0;
  if (whence == SEEK_END) {
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastError();
    base = st.st_size;
  }
  std::int64_t target = base + distance;
  if (target < 0 || target > 0xFFFFFFFFll) return kInvalidParameter;
  off_t pos = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  if (pos < 0) return LastError();
  if (position) *position = static_cast<std::uint32_t>(pos);
  return kOk;
}

StatusCode File::Position(std::uint32_t* position) {
  if (fd_ < 0) return kInvalidHandle;
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return LastError();
  *position = Clamp32(pos);
  return kOk;
}

StatusCode File::Size(std::uint32_t* size) {
  if (fd_ < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return LastError();
  *size = Clamp32(st.st_size);
  return kOk;
}

StatusCode File::Truncate() {
  if (fd_ < 0) return kInvalidHandle;
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return LastError();
  if (ftruncate(fd_, pos) != 0) return LastError();
  return kOk;
}

StatusCode File::Flush() {
  if (fd_ < 0) return kInvalidHandle;
  MeterScope meter(Meter().flush_ns);
  ++Meter().flushes;
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return LastError();
  return kOk;
}

StatusCode File::GetTime(std::uint32_t* dos_time) {
  if (fd_ < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return LastError();
  *dos_time = DosTimeOf(st.st_mtim.tv_sec);
  return kOk;
}

StatusCode File::SetTime(std::uint32_t dos_time) {
  if (fd_ < 0) return kInvalidHandle;
  time_t t;
  if (!HostTimeOf(dos_time, &t)) return kInvalidParameter;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  if (futimens(fd_, times) != 0) return LastError();
  return kOk;
}

void InjectWriteFailureEvery(std::uint32_t k) {
  g_fail_every = k;
  g_write_count = 0;
}

}  // namespace kelp::dos
