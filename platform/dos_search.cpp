// Directory search: FindFirst / FindNext with DOS wildcards and attribute
// masks, and the host facts a whole-drive walk needs (links, pseudo file
// systems).
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/strings.h"
#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"

namespace kelp::dos {
namespace {

using namespace detail;

// File system types whose directories hold no files of anyone's (kernel
// state, devices, control files): a whole-drive walk stays out of them.
constexpr std::string_view kPseudoTypes[] = {
    "proc",      "sysfs",      "devtmpfs",    "devpts", "cgroup",    "cgroup2",  "debugfs",
    "tracefs",   "securityfs", "pstore",      "bpf",    "configfs",  "fusectl",  "mqueue",
    "hugetlbfs", "autofs",     "binfmt_misc", "nsfs",   "selinuxfs", "efivarfs", "rpc_pipefs",
};

// Devices of the mounted pseudo file systems, read once from the mount
// table. devtmpfs reports the tmpfs type number, so its device is what tells
// /dev from an ordinary tmpfs.
const std::vector<dev_t>& PseudoDevices() {
  static const std::vector<dev_t> devices = [] {
    std::vector<dev_t> out;
    FILE* f = std::fopen("/proc/self/mounts", "re");
    if (f == nullptr) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      char source[1024], target[2048], type[256];
      if (std::sscanf(line, "%1023s %2047s %255s", source, target, type) != 3) continue;
      std::string_view t = type;
      if (std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), t) == std::end(kPseudoTypes))
        continue;
      struct stat st;
      if (stat(target, &st) == 0) out.push_back(st.st_dev);
    }
    std::fclose(f);
    return out;
  }();
  return devices;
}

bool IsPseudoFileSystem(const std::string& host, const struct stat& st) {
  const auto& devices = PseudoDevices();
  if (std::find(devices.begin(), devices.end(), st.st_dev) != devices.end()) return true;
  struct statfs fs;
  if (statfs(host.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case SELINUX_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// DOS wildcards.

// Matches one field (name or extension) DOS style: '?' matches one character
// or nothing at the end of the field, '*' matches the rest of the field.
bool MatchField(std::string_view pat, std::string_view name) {
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    if (p == '*') return true;
    if (i >= name.size()) {
      if (p != '?') return false;
      continue;
    }
    if (p != '?' && UpperChar(p) != UpperChar(name[i])) return false;
  }
  return i >= name.size();
}

// Splits a name at its last dot into base and extension; a leading dot
// belongs to the base (".profile" has no extension).
void SplitExt(std::string_view s, std::string_view* base, std::string_view* ext) {
  auto pos = s.rfind('.');
  if (pos == std::string_view::npos || pos == 0) {
    *base = s;
    *ext = std::string_view();
    return;
  }
  *base = s.substr(0, pos);
  *ext = s.substr(pos + 1);
}

// DOS wildcard match of a whole name: "*.*" matches every name, "*." the
// names without an extension, and a pattern without a dot means an empty
// extension ("*" is "*."), as DOS parses it. Names longer than 8.3 are
// matched field by field all the same.
bool MatchName(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  auto pos = pattern.rfind('.');
  if (pos == std::string_view::npos) {
    pb = pattern;
  } else {
    pb = pattern.substr(0, pos);
    pe = pattern.substr(pos + 1);
  }
  SplitExt(name, &nb, &ne);
  if (pb.empty() && pos == 0) {
    // ".X" patterns name dot files literally: compare whole names.
    return MatchField(pattern, name);
  }
  return MatchField(pb, nb) && MatchField(pe, ne);
}

// Whether the permission bits let this process write the entry (what the
// kernel's own check decides, short of access control lists), without a
// path lookup for every entry of a search.
bool WritableByUs(const struct stat& st) {
  static const uid_t euid = geteuid();
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> g(1, getegid());
    int n = getgroups(0, nullptr);
    if (n > 0) {
      std::vector<gid_t> more(static_cast<std::size_t>(n));
      n = getgroups(n, more.data());
      if (n > 0) g.insert(g.end(), more.begin(), more.begin() + n);
    }
    return g;
  }();
  if (euid == 0) return true;
  if (st.st_uid == euid) return (st.st_mode & S_IWUSR) != 0;
  if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
    return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

struct SearchState {
  std::string dir;  // host directory
  int fd = -1;      // the directory, for lookups of one component each
  dev_t dev = 0;
  int pseudo = -1;  // the directory is on a pseudo file system (-1: not known yet)
  bool read_only_fs = false;
  std::vector<std::pair<std::string, std::string>> names;  // (host, DOS) in host byte order
  std::size_t next = 0;
  std::uint8_t mask = 0;

  SearchState() = default;
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;
  ~SearchState() {
    if (fd >= 0) ::close(fd);
  }
};

StatusCode Advance(SearchRec* rec) {
  auto* s = static_cast<SearchState*>(rec->state.get());
  if (s == nullptr) return kNoMoreFiles;
  while (s->next < s->names.size()) {
    const auto& [host_name, dos_name] = s->names[s->next++];
    struct stat lst, st;
    if (fstatat(s->fd, host_name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool link = S_ISLNK(lst.st_mode);
    if (!link) {
      st = lst;
    } else if (fstatat(s->fd, host_name.c_str(), &st, 0) != 0) {
      st = lst;  // a dangling link shows as an ordinary file
      st.st_mode = S_IFREG | (lst.st_mode & 07777);
    }
    std::uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if (dos_name[0] == '.') attr |= kAttrHidden;
    std::uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~s->mask) != 0) continue;
    if (s->read_only_fs || !WritableByUs(st)) attr |= kAttrReadOnly;
    rec->attr = attr;
    rec->time = DosTimeOf(st.st_mtim.tv_sec);
    rec->size = S_ISDIR(st.st_mode) ? 0 : Clamp32(st.st_size);
    rec->name = Text(dos_name);
    rec->host_link = link;
    rec->host_pseudo = false;
    if (S_ISDIR(st.st_mode)) {
      // A pseudo file system starts at a mount point, where the device changes.
      std::string host = s->dir == "/" ? "/" + host_name : s->dir + "/" + host_name;
      if (st.st_dev != s->dev) {
        rec->host_pseudo = IsPseudoFileSystem(host, st);
      } else {
        if (s->pseudo < 0) {
          struct stat dst;
          s->pseudo = fstat(s->fd, &dst) == 0 && IsPseudoFileSystem(s->dir, dst) ? 1 : 0;
        }
        rec->host_pseudo = s->pseudo == 1;
      }
    }
    return kOk;
  }
  rec->state.reset();
  return kNoMoreFiles;
}

}  // namespace

using namespace detail;

// ---------------------------------------------------------------------------
// Directory search.

StatusCode FindFirst(const PathText& pattern, std::uint8_t attr_mask, SearchRec* rec) {
  rec->state.reset();
  std::string_view p = pattern.view();
  std::size_t cut = p.find_last_of("\\/");
  std::string_view dir_part, name_part;
  if (cut != std::string_view::npos) {
    dir_part = p.substr(0, cut + 1);
    name_part = p.substr(cut + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    dir_part = p.substr(0, 2);
    name_part = p.substr(2);
  } else {
    name_part = p;
  }
  Resolved r;
  StatusCode e = Resolve(dir_part, false, &r);
  if (e != kOk) return kPathNotFound;
  struct stat st;
  if (r.has_status) {
    st = r.status;
  } else if (StatHost(r.host, &st) != 0) {
    return kPathNotFound;
  }
  if (!S_ISDIR(st.st_mode)) return kPathNotFound;
  // The volume label is the only thing a label search finds; the host has none.
  if (name_part.empty() || attr_mask == kAttrVolumeLabel) return kNoMoreFiles;
  auto state = std::make_shared<SearchState>();
  bool wild = name_part.find_first_of("*?") != std::string_view::npos;
  if (!wild) {
    // A plain name is looked up as every other path is.
    StatusCode read_error = kOk;
    auto host_name = MatchNameIn(r.host, &st, name_part, &read_error);
    if (read_error != kOk) return read_error;
    auto dos = host_name ? DosNameOf(*host_name) : std::nullopt;
    if (!dos) return kNoMoreFiles;
    state->names.emplace_back(*host_name, *dos);
  }
  state->dir = r.host;
  state->mask = attr_mask;
  state->dev = st.st_dev;
  state->fd = OpenDirectoryFd(r.host);
  if (state->fd < 0) return LastError() == kFileNotFound ? kPathNotFound : LastError();
  struct statvfs vfs;
  state->read_only_fs = fstatvfs(state->fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
  if (wild) {
    int list_fd = dup(state->fd);
    DIR* d = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (d == nullptr) {
      StatusCode e = LastError();
      if (list_fd >= 0) ::close(list_fd);
      return e;
    }
    while (dirent* ent = readdir(d)) {
      std::string_view n = ent->d_name;
      if (n == "." || n == "..") continue;
      auto dos = DosNameOf(n);
      if (!dos || !MatchName(name_part, *dos)) continue;
      state->names.emplace_back(std::string(n), *dos);
    }
    closedir(d);
    std::sort(state->names.begin(), state->names.end());
  }
  rec->state = state;
  return Advance(rec);
}

StatusCode FindNext(SearchRec* rec) {
  return Advance(rec);
}

}  // namespace kelp::dos
