// Held directories: descriptors of directories this process checked, by
// host path, so that names inside them are reached relative to the
// descriptor (openat, fstatat, unlinkat ...) and not by their path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/dos_files_internal.h"

namespace kelp::dos::detail {
namespace {

struct Held {
  int fd = -1;
  int count = 0;
};

// Never destroyed: holders may let go from their own destructors at exit.
std::map<std::string, Held>& HeldTable() {
  static auto* table = new std::map<std::string, Held>;
  return *table;
}

}  // namespace

void HoldDirectory(const std::string& host_dir, int fd) {
  Held& h = HeldTable()[host_dir];
  if (h.count++ > 0) return;
  h.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (h.fd < 0) HeldTable().erase(host_dir);
}

void LetGoDirectory(const std::string& host_dir) {
  auto it = HeldTable().find(host_dir);
  if (it == HeldTable().end() || --it->second.count > 0) return;
  ::close(it->second.fd);
  HeldTable().erase(it);
}

int HeldDirectoryFd(const std::string& host_dir) {
  auto& table = HeldTable();
  if (table.empty()) return -1;
  auto it = table.find(host_dir);
  return it == table.end() ? -1 : it->second.fd;
}

HostAt::HostAt(const std::string& host) : host_(&host) {
  static_assert(kCwd == AT_FDCWD);
  if (HeldTable().empty()) return;
  const int fd = HeldDirectoryFd(ParentOf(host));
  if (fd < 0) return;
  dir_ = fd;
  name_ = std::string(BaseName(host));
}

int StatHost(const std::string& host, struct stat* st, bool follow) {
  if (const int fd = HeldDirectoryFd(host); fd >= 0) return fstat(fd, st);
  const HostAt at(host);
  return fstatat(at.dir(), at.name(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int OpenDirectoryFd(const std::string& host_dir) {
  // A new open of the held directory itself, with a reading position of its own.
  if (const int fd = HeldDirectoryFd(host_dir); fd >= 0)
    return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const HostAt at(host_dir);
  return openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace kelp::dos::detail
