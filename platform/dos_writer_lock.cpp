// The writers' lock: an exclusive flock on the archive's directory, counted
// within the process so that it nests.
#include "platform/dos_writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <map>
#include <string>
#include <utility>

#include "platform/break_key.h"
#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace {

using namespace detail;

struct HeldDirectory {
  int fd = -1;
  int count = 0;
  std::string host;  // the directory's host path, reached through fd while held
};

// The directories this process holds, by device and inode.
std::map<std::pair<std::uint64_t, std::uint64_t>, HeldDirectory>& HeldDirectories() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, HeldDirectory> held;
  return held;
}

}  // namespace

StatusCode WriterLock::Acquire(const PathText& path, const std::function<void()>& on_wait,
                               int timeout_ms) {
  Release();
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), true, &r)) return e;
  const std::string dir = ParentOf(r.host);
  int fd = OpenDirectoryFd(dir);
  if (fd < 0) return LastError();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    StatusCode e = LastError();
    ::close(fd);
    return e;
  }
  auto key = std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino));
  auto it = HeldDirectories().find(key);
  if (it != HeldDirectories().end()) {
    ::close(fd);
    ++it->second.count;
  } else {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        StatusCode e = LastError();
        ::close(fd);
        return e;
      }
      if (on_wait) on_wait();
      int rc;
      if (timeout_ms < 0) {
        // The break key ends a run that waits here: nothing is held yet.
        while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
          EndOnBreak();
        }
      } else {
        // Asked again every 20 ms until the time is over.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 &&
               (errno == EWOULDBLOCK || errno == EINTR)) {
          EndOnBreak();
          if (std::chrono::steady_clock::now() >= end) {
            ::close(fd);
            return kLockWaitOver;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      if (rc != 0) {
        StatusCode e = LastError();
        ::close(fd);
        return e;
      }
    }
    // While the lock is held, names in the directory are reached through it.
    HoldDirectory(dir, fd);
    HeldDirectories()[key] = HeldDirectory{fd, 1, dir};
  }
  held_ = true;
  device_ = key.first;
  inode_ = key.second;
  return kOk;
}

void WriterLock::Release() {
  if (!held_) return;
  held_ = false;
  auto it = HeldDirectories().find(std::make_pair(device_, inode_));
  if (it == HeldDirectories().end()) return;
  if (--it->second.count > 0) return;
  LetGoDirectory(it->second.host);
  ::close(it->second.fd);  // closing the last descriptor gives the flock up
  HeldDirectories().erase(it);
}

}  // namespace kelp::dos
