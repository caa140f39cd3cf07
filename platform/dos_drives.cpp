// Drives: the drive table (which host directory each drive letter names),
// the current drive and the current directory of each drive, and free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/one_thread.h"
#include "common/strings.h"
#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace detail {
namespace {

void LoadFromEnvironment(DriveTable& t) {
  t = DriveTable();
  t.loaded = true;
  t.root[2] = std::string(1, '/');  // g++ 12 misreads the assignment of "/" (-Wrestrict)
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    std::string name = std::string("KELP_DRIVE_") + letter;
    const char* v = std::getenv(name.c_str());
    if (v != nullptr && *v != '\0') t.root[letter - 'A'] = CanonicalDir(v);
  }
}

}  // namespace

// Host directory in the canonical form the cwd has (symbolic links resolved,
// no trailing '/'), or the text as given when it does not exist.
std::string CanonicalDir(const std::string& dir) {
  if (dir.empty()) return dir;
  char buf[PATH_MAX];
  std::string out = realpath(dir.c_str(), buf) != nullptr ? std::string(buf) : dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The drive table serves the caller's thread alone (workers get open files,
// never names); debug builds check it.
DriveTable& Drives() {
  static OneThreadCheck one_thread("the drive table");
  one_thread.Check();
  static DriveTable table;
  if (!table.loaded) LoadFromEnvironment(table);
  return table;
}

std::string HostCwd() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return std::string();
  return buf;
}

// Part of host path p below root, or nullopt when p is not inside root.
std::optional<std::string> RelativeTo(const std::string& root, const std::string& p) {
  if (root == "/") {
    if (p.empty() || p[0] != '/') return std::nullopt;
    return p.substr(1);
  }
  if (p == root) return std::string();
  if (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/')
    return p.substr(root.size() + 1);
  return std::nullopt;
}

// The drive whose root holds host path p (the innermost root when several
// do), with p's part below it.
int DriveOfHostPath(const std::string& p, std::string* rel) {
  auto& t = Drives();
  int best = -1;
  for (int d = 0; d < kDrives; ++d) {
    if (t.root[d].empty()) continue;
    auto r = RelativeTo(t.root[d], p);
    if (!r) continue;
    if (best < 0 || t.root[d].size() > t.root[best].size()) {
      best = d;
      if (rel) *rel = *r;
    }
  }
  return best;
}

// Current drive and directory from the process's working directory. A cwd
// outside every mapped drive counts as the root directory of drive C:.
CurrentPlace Current() {
  auto& t = Drives();
  std::string cwd = HostCwd();
  CurrentPlace place;
  if (!cwd.empty()) {
    if (t.selected >= 0 && cwd == t.selected_cwd && !t.root[t.selected].empty()) {
      if (auto r = RelativeTo(t.root[t.selected], cwd)) {
        place.drive = t.selected;
        place.rel = *r;
        return place;
      }
    }
    std::string rel;
    int d = DriveOfHostPath(cwd, &rel);
    if (d >= 0) {
      place.drive = d;
      place.rel = rel;
      return place;
    }
  }
  place.drive = 2;
  place.rel.clear();
  return place;
}

std::string JoinHost(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  if (root == "/") return "/" + rel;
  return root + "/" + rel;
}

}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Drives and current directories.

std::uint8_t GetCurrentDrive() {
  return static_cast<std::uint8_t>(Current().drive);
}

std::uint8_t SetCurrentDrive(std::uint8_t drive) {
  auto& t = Drives();
  if (drive < kDrives && !t.root[drive].empty()) {
    CurrentPlace cur = Current();
    if (cur.drive != drive) {
      t.dir[cur.drive] = cur.rel;
      std::string target = JoinHost(t.root[drive], t.dir[drive]);
      if (chdir(target.c_str()) != 0) {
        t.dir[drive].clear();
        target = t.root[drive];
        if (chdir(target.c_str()) != 0) target.clear();
      }
      if (!target.empty()) {
        t.selected = drive;
        t.selected_cwd = HostCwd();
      }
    }
  }
  int highest = 2;
  for (int d = 0; d < kDrives; ++d) {
    if (!t.root[d].empty()) highest = std::max(highest, d);
  }
  return static_cast<std::uint8_t>(highest + 1);
}

bool DriveMapped(std::uint8_t drive) {
  return drive < kDrives && !Drives().root[drive].empty();
}

StatusCode GetCurrentDirectory(std::uint8_t drive, PathText* dir, bool* cut) {
  auto& t = Drives();
  CurrentPlace cur = Current();
  int d = drive == 0 ? cur.drive : drive - 1;
  if (d < 0 || d >= kDrives || t.root[d].empty()) return kInvalidDrive;
  std::string rel = d == cur.drive ? cur.rel : t.dir[d];
  std::string out;
  out += static_cast<char>('A' + d);
  out += ":\\";
  // A directory whose name code page 437 cannot express shows as the root.
  if (auto dos = DosRelativePathOf(rel)) out += *dos;
  if (cut != nullptr) *cut = out.size() > kMaxPath;
  *dir = PathText(out);
  return kOk;
}

StatusCode ChangeDirectory(const PathText& path) {
  Resolved r;
  StatusCode e = ResolveNamed(path.view(), false, &r);
  if (e != kOk) return e == kInvalidDrive ? e : kPathNotFound;
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  auto& t = Drives();
  CurrentPlace cur = Current();
  auto rel = RelativeTo(t.root[r.drive], r.host);
  if (!rel) return kPathNotFound;
  if (r.drive != cur.drive) {
    t.dir[r.drive] = *rel;
    return kOk;
  }
  if (chdir(r.host.c_str()) != 0)
    return FromErrno(errno) == kFileNotFound ? kPathNotFound : LastError();
  t.selected = r.drive;
  t.selected_cwd = HostCwd();
  return kOk;
}

std::int32_t DiskFree(std::uint8_t drive) {
  auto& t = Drives();
  const CurrentPlace cur = Current();
  int d = drive == 0 ? cur.drive : drive - 1;
  if (d < 0 || d >= kDrives || t.root[d].empty()) return -1;
  // Files are written in the drive's current directory, which may lie on
  // another file system than the drive's root.
  const std::string dir = JoinHost(t.root[d], d == cur.drive ? cur.rel : t.dir[d]);
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0 && statvfs(t.root[d].c_str(), &vfs) != 0) return -1;
  unsigned long long free_bytes =
      static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize);
  if (free_bytes > 2147483647ull) return 2147483647;
  return static_cast<std::int32_t>(free_bytes);
}

void MapDrive(char letter, const std::string& host_dir) {
  char up = UpCaseChar(letter);
  if (up < 'A' || up > 'Z') return;
  auto& t = Drives();
  int d = up - 'A';
  t.root[d] = CanonicalDir(host_dir);
  t.dir[d].clear();
  if (t.selected == d) t.selected = -1;
  ForgetListings();
}

void ResetDriveMap() {
  LoadFromEnvironment(Drives());
  ForgetListings();
}

}  // namespace kelp::dos
