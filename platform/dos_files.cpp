#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/path_components.h"
#include "common/strings.h"
#include "platform/cp437.h"

namespace kelp::dos {
namespace {

constexpr int kDrives = 26;

// ---------------------------------------------------------------------------
// Drive table.

struct DriveTable {
  bool loaded = false;
  std::array<std::string, kDrives> root;  // canonical host directory, "" when unmapped
  // Current directory of each drive other than the current one, relative to
  // its root ("" for the root). The current drive's follows the process cwd.
  std::array<std::string, kDrives> dir;
  // The drive last made current, and the cwd it was made current with: when
  // two drive roots nest, this says which of them the user chose.
  int selected = -1;
  std::string selected_cwd;
};

DriveTable& Drives();

// Host directory in the canonical form the cwd has (symbolic links resolved,
// no trailing '/'), or the text as given when it does not exist.
std::string CanonicalDir(const std::string& dir) {
  if (dir.empty()) return dir;
  char buf[PATH_MAX];
  std::string out = realpath(dir.c_str(), buf) != nullptr ? std::string(buf) : dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void LoadFromEnvironment(DriveTable& t) {
  t = DriveTable();
  t.loaded = true;
  t.root[2] = "/";
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    std::string name = std::string("KELP_DRIVE_") + letter;
    const char* v = std::getenv(name.c_str());
    if (v != nullptr && *v != '\0') t.root[letter - 'A'] = CanonicalDir(v);
  }
}

DriveTable& Drives() {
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

struct CurrentPlace {
  int drive = 2;
  std::string rel;  // host path below the drive root
};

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

StatusCode FromErrno(int e);

// ---------------------------------------------------------------------------
// Names.

// The code page 437 form of a host name, or nullopt when the name cannot be
// a DOS name: code page 437 has no code for one of its characters, or it
// holds a character that is a DOS path delimiter ('\\', ':').
std::optional<std::string> DosNameOf(std::string_view host_name) {
  auto cp = Utf8ToCp437(host_name);
  if (!cp || cp->empty()) return std::nullopt;
  for (char c : *cp) {
    if (c == '\\' || c == ':' || c == '\0') return std::nullopt;
  }
  return cp;
}

std::string HostNameOf(std::string_view dos_name) {
  return Cp437ToUtf8(dos_name);
}

std::string FoldedName(std::string_view s) {
  return UpperCaseText(s).str();
}

// Listing of one host directory: the folded DOS form of every visible name
// with the first host name (in byte order) that has it.
struct Listing {
  std::unordered_map<std::string, std::string> by_folded;
  std::unordered_set<std::string> names;  // every visible host name
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
};

// A small cache of directory listings, so that resolving the many paths of a
// walk does not read the same directories again and again. A listing is kept
// only when the directory had not changed for a while when it was read (time
// stamps are coarse), and it is checked against the directory's time stamp
// on every use; this layer's own changes drop the listing at once.
class ListingCache {
 public:
  // The cached listing of dir when it is still valid, else nullptr; *st
  // receives the directory's status (st_mode 0 when it has none).
  const Listing* Peek(const std::string& dir, struct stat* st) {
    if (stat(dir.c_str(), st) != 0 || !S_ISDIR(st->st_mode)) {
      st->st_mode = 0;
      return nullptr;
    }
    auto it = map_.find(dir);
    if (it == map_.end()) return nullptr;
    const Listing& l = it->second->second;
    if (l.ino == st->st_ino && l.dev == st->st_dev && l.mtime.tv_sec == st->st_mtim.tv_sec &&
        l.mtime.tv_nsec == st->st_mtim.tv_nsec) {
      order_.splice(order_.begin(), order_, it->second);
      return &l;
    }
    order_.erase(it->second);
    map_.erase(it);
    return nullptr;
  }
  // The listing of dir, read anew unless a valid one is cached.
  const Listing* Get(const std::string& dir) {
    struct stat st;
    if (const Listing* l = Peek(dir, &st)) return l;
    if (st.st_mode == 0) return nullptr;
    return Read(dir, st);
  }
  const Listing* Read(const std::string& dir, const struct stat& st) {
    Listing l;
    l.mtime = st.st_mtim;
    l.ino = st.st_ino;
    l.dev = st.st_dev;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
      read_error_ = errno;
      return nullptr;
    }
    read_error_ = 0;
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      auto cp = DosNameOf(n);
      if (!cp) continue;
      l.names.emplace(n);
      auto [pos, inserted] = l.by_folded.try_emplace(FoldedName(*cp), std::string(n));
      if (!inserted && std::string_view(pos->second) > n) pos->second = std::string(n);
    }
    closedir(d);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    bool settled = now.tv_sec - st.st_mtim.tv_sec >= 2;
    if (!settled) {
      scratch_ = std::move(l);
      return &scratch_;
    }
    order_.emplace_front(dir, std::move(l));
    map_[dir] = order_.begin();
    if (order_.size() > kCapacity) {
      map_.erase(order_.back().first);
      order_.pop_back();
    }
    return &order_.front().second;
  }
  // errno of the last Read that could not open its directory (0 after one that could).
  int read_error() const { return read_error_; }
  void Forget(const std::string& dir) {
    auto it = map_.find(dir);
    if (it == map_.end()) return;
    order_.erase(it->second);
    map_.erase(it);
  }
  void Clear() {
    map_.clear();
    order_.clear();
  }

 private:
  static constexpr std::size_t kCapacity = 64;
  using Entry = std::pair<std::string, Listing>;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> map_;
  Listing scratch_;
  int read_error_ = 0;
};

ListingCache& Cache() {
  static ListingCache cache;
  return cache;
}

std::string ParentOf(const std::string& host) {
  auto pos = host.rfind('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return host.substr(0, pos);
}

void Changed(const std::string& host) {
  Cache().Forget(ParentOf(host));
}

// Host name in directory dir that DOS name means: the exact name first, else
// the first case-insensitive match. *error (optional) receives 4 or 8 when
// the directory could not be read for want of handles or memory.
std::optional<std::string> MatchName(const std::string& dir, std::string_view dos_name,
                                     StatusCode* error = nullptr) {
  if (dos_name.find(':') != std::string_view::npos) return std::nullopt;
  if (dos_name == "." || dos_name == "..") return std::string(dos_name);
  std::string exact = HostNameOf(dos_name);
  struct stat st;
  const Listing* l = Cache().Peek(dir, &st);
  if (l == nullptr) {
    if (st.st_mode == 0) return std::nullopt;
    std::string full = dir == "/" ? "/" + exact : dir + "/" + exact;
    struct stat entry;
    if (lstat(full.c_str(), &entry) == 0) return exact;
    l = Cache().Read(dir, st);
    if (l == nullptr) {
      int e = Cache().read_error();
      if (error && (e == EMFILE || e == ENFILE || e == ENOMEM)) *error = FromErrno(e);
      return std::nullopt;
    }
  } else if (l->names.count(exact) != 0) {
    return exact;
  }
  auto it = l->by_folded.find(FoldedName(dos_name));
  if (it == l->by_folded.end()) return std::nullopt;
  return it->second;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

struct Resolved {
  int drive = -1;
  std::string host;       // full host path
  std::string last_name;  // DOS name of the last component as given ("" for none)
  bool exists = false;
};

// Resolves a DOS path to a host path. With for_create the last component
// need not exist. Gives 15 for an unmapped drive, 3 when a directory on the
// way is missing, 2 when the last component is missing.
StatusCode Resolve(std::string_view path, bool for_create, Resolved* out) {
  auto& t = Drives();
  CurrentPlace cur = Current();
  int drive = cur.drive;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = UpCaseChar(path[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    drive = letter - 'A';
    path.remove_prefix(2);
  }
  if (t.root[drive].empty()) return kInvalidDrive;
  out->drive = drive;
  std::vector<std::string> comps;
  bool absolute = !path.empty() && IsSeparator(path[0]);
  if (!absolute) {
    const std::string& rel = drive == cur.drive ? cur.rel : t.dir[drive];
    std::size_t start = 0;
    while (start < rel.size()) {
      auto end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      if (end > start) comps.push_back(rel.substr(start, end - start));
      start = end + 1;
    }
  }
  std::vector<std::string_view> parts;
  {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = start;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      if (end > start) parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
  }
  const std::string& root = t.root[drive];
  auto dir_of = [&]() {
    std::string rel;
    for (std::size_t i = 0; i < comps.size(); ++i) {
      if (i) rel += '/';
      rel += comps[i];
    }
    return JoinHost(root, rel);
  };
  out->exists = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (last) out->last_name = std::string(part);
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    if (part.find('\0') != std::string_view::npos) return last ? kFileNotFound : kPathNotFound;
    StatusCode read_error = kOk;
    auto name = MatchName(dir_of(), part, &read_error);
    if (read_error != kOk) return read_error;
    if (!name) {
      if (!last) return kPathNotFound;
      if (!for_create) {
        // A missing file in a missing directory is a missing path.
        struct stat st;
        return stat(dir_of().c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound
                                                                       : kPathNotFound;
      }
      // Wildcards cannot name a new entry, and a ':' would make it invisible.
      if (part.find_first_of("*?:") != std::string_view::npos) return kPathNotFound;
      comps.push_back(HostNameOf(part));
      out->exists = false;
      continue;
    }
    comps.push_back(*name);
  }
  out->host = dir_of();
  return kOk;
}

// Resolve for a path that must name an entry: an empty one names none.
StatusCode ResolveNamed(std::string_view path, bool for_create, Resolved* out) {
  if (path.empty()) return kFileNotFound;
  return Resolve(path, for_create, out);
}

// ---------------------------------------------------------------------------
// Errors, attributes, time stamps.

StatusCode FromErrno(int e) {
  switch (e) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case ENOSPC:
    case EDQUOT:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case EXDEV:
      return kNotSameDevice;
    case EEXIST:
      return kFileExists;
    case EINVAL:
    case EOVERFLOW:
      return kInvalidParameter;
    case EIO:
      return kReadFault;
    default:
      return kGeneralFailure;
  }
}

StatusCode LastError() {
  return FromErrno(errno);
}

std::uint32_t DosTimeOf(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return (1u << 5 | 1u) << 16;
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00, the first DOS time
  if (year > 2107) {
    return ((127u << 9) | (12u << 5) | 31u) << 16 | (23u << 11) | (59u << 5) | 29u;
  }
  std::uint32_t date =
      static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  std::uint32_t time =
      static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

bool HostTimeOf(std::uint32_t dos_time, time_t* out) {
  std::uint32_t date = dos_time >> 16, time = dos_time & 0xFFFF;
  struct tm tm {};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59)
    return false;
  tm.tm_isdst = -1;
  *out = mktime(&tm);
  return *out != static_cast<time_t>(-1);
}

std::uint32_t Clamp32(off_t v) {
  if (v < 0) return 0;
  if (static_cast<std::uint64_t>(v) > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// DOS attributes of a host entry with the given stat and DOS name.
std::uint8_t AttributesOf(const std::string& host, const struct stat& st,
                          std::string_view dos_name) {
  std::uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (access(host.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
  if (!dos_name.empty() && dos_name[0] == '.') attr |= kAttrHidden;
  return attr;
}

std::string_view BaseName(std::string_view host) {
  auto pos = host.rfind('/');
  return pos == std::string_view::npos ? host : host.substr(pos + 1);
}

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
// Write failure injection (tests).

std::uint32_t g_fail_every = 0;
std::uint32_t g_write_count = 0;

bool InjectedFailure() {
  if (g_fail_every == 0) return false;
  ++g_write_count;
  return g_write_count % g_fail_every == 0;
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
    if (p != '?' && UpCaseChar(p) != UpCaseChar(name[i])) return false;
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
  int flags = O_CLOEXEC;
  flags |= mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  int fd = ::open(r.host.c_str(), flags);
  if (fd < 0) return LastError();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  fd_ = fd;
  return kOk;
}

static StatusCode CreateFile(const PathText& path, bool must_be_new, int* out) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), true, &r)) return e;
  if (r.exists && must_be_new) return kFileExists;
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (must_be_new ? O_EXCL : O_TRUNC);
  int fd = ::open(r.host.c_str(), flags, 0666);
  if (fd < 0) return LastError();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  if (!r.exists) Changed(r.host);
  *out = fd;
  return kOk;
}

StatusCode File::Create(const PathText& path) {
  if (fd_ >= 0) Close();
  return CreateFile(path, false, &fd_);
}

StatusCode File::CreateNew(const PathText& path) {
  if (fd_ >= 0) Close();
  return CreateFile(path, true, &fd_);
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

StatusCode File::Seek(std::int64_t distance, SeekOrigin origin, std::uint32_t* position) {
  if (fd_ < 0) return kInvalidHandle;
  int whence = origin == SeekOrigin::kStart     ? SEEK_SET
               : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                : SEEK_END;
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  off_t base = whence == SEEK_SET ? 0 : here;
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
  if (stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  // The volume label is the only thing a label search finds; the host has none.
  if (name_part.empty() || attr_mask == kAttrVolumeLabel) return kNoMoreFiles;
  auto state = std::make_shared<SearchState>();
  bool wild = name_part.find_first_of("*?") != std::string_view::npos;
  if (!wild) {
    // A plain name is looked up as every other path is.
    StatusCode read_error = kOk;
    auto host_name = MatchName(r.host, name_part, &read_error);
    if (read_error != kOk) return read_error;
    auto dos = host_name ? DosNameOf(*host_name) : std::nullopt;
    if (!dos) return kNoMoreFiles;
    state->names.emplace_back(*host_name, *dos);
  }
  state->dir = r.host;
  state->mask = attr_mask;
  state->dev = st.st_dev;
  state->fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// ---------------------------------------------------------------------------
// Names in directories.

namespace {

// Resolves an existing file `from` and the name `to` for it (which need not
// exist); a missing directory of `to` gives 3.
StatusCode ResolveFromTo(const PathText& from, const PathText& to, Resolved* a, Resolved* b) {
  if (StatusCode e = ResolveNamed(from.view(), false, a)) return e;
  if (StatusCode e = ResolveNamed(to.view(), true, b))
    return e == kFileNotFound ? kPathNotFound : e;
  return kOk;
}

}  // namespace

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
  if (renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kAccessDenied : LastError();
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) return kAccessDenied;
    if (rename(a.host.c_str(), target.c_str()) != 0) return LastError();
  }
  Changed(a.host);
  Changed(target);
  return kOk;
}

StatusCode ReplaceFile(const PathText& from, const PathText& to) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (a.drive != b.drive) return kNotSameDevice;
  // The new file takes over the permission bits of the one it replaces.
  struct stat old_st;
  if (b.exists && stat(b.host.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode))
    chmod(a.host.c_str(), old_st.st_mode & 07777);
  if (rename(a.host.c_str(), b.host.c_str()) != 0) return LastError();
  Changed(a.host);
  Changed(b.host);
  return kOk;
}

StatusCode LinkFile(const PathText& from, const PathText& to) {
  Resolved a, b;
  if (StatusCode e = ResolveFromTo(from, to, &a, &b)) return e;
  if (b.exists) return kFileExists;
  struct stat st;
  if (stat(a.host.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (link(a.host.c_str(), b.host.c_str()) == 0) {
    Changed(b.host);
    return kOk;
  }
  if (errno == EEXIST) return kFileExists;
  if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
    return LastError();
  // The file system refuses links: copy, and leave no partial copy behind.
  int in = ::open(a.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastError();
  int out = ::open(b.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    StatusCode e = LastError();
    ::close(in);
    return e;
  }
  StatusCode result = kOk;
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
  if (result != kOk) unlink(b.host.c_str());
  Changed(b.host);
  return result;
}

StatusCode DeleteFile(const PathText& path) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // DOS refuses to erase a read-only file.
  if (!S_ISLNK(st.st_mode) && access(r.host.c_str(), W_OK) != 0) return kAccessDenied;
  if (unlink(r.host.c_str()) != 0) return LastError();
  Changed(r.host);
  return kOk;
}

StatusCode MakeDirectory(const PathText& path) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), true, &r))
    return e == kFileNotFound ? kPathNotFound : e;
  if (r.exists) return kAccessDenied;
  if (mkdir(r.host.c_str(), 0777) != 0) return errno == EEXIST ? kAccessDenied : LastError();
  Changed(r.host);
  return kOk;
}

StatusCode RemoveDirectory(const PathText& path) {
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r))
    return e == kFileNotFound ? kPathNotFound : e;
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  if (r.host == HostCwd()) return kAccessDenied;  // DOS keeps the current directory
  if (rmdir(r.host.c_str()) != 0) return LastError();
  Changed(r.host);
  return kOk;
}

StatusCode SyncDirectoryOf(const PathText& path) {
  Resolved r;
  if (StatusCode e = Resolve(path.view(), true, &r)) return e;
  int fd = ::open(ParentOf(r.host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  StatusCode e = fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? kOk : LastError();
  ::close(fd);
  return e;
}

StatusCode GetAttributes(const PathText& path, std::uint8_t* attr) {
  *attr = 0;
  Resolved r;
  if (StatusCode e = ResolveNamed(path.view(), false, &r)) return e;
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0) {
    if (lstat(r.host.c_str(), &st) != 0) return LastError();
    st.st_mode = S_IFREG | (st.st_mode & 07777);
  }
  std::string dos_name;
  if (auto n = DosNameOf(BaseName(r.host))) dos_name = *n;
  *attr = AttributesOf(r.host, st, dos_name);
  return kOk;
}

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

StatusCode GetCurrentDirectory(std::uint8_t drive, PathText* dir) {
  auto& t = Drives();
  CurrentPlace cur = Current();
  int d = drive == 0 ? cur.drive : drive - 1;
  if (d < 0 || d >= kDrives || t.root[d].empty()) return kInvalidDrive;
  std::string rel = d == cur.drive ? cur.rel : t.dir[d];
  std::string out;
  out += static_cast<char>('A' + d);
  out += ":\\";
  // A directory whose name code page 437 cannot express shows as the root.
  std::string dos;
  std::size_t start = 0;
  bool ok = true;
  while (start < rel.size()) {
    auto end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    auto n = DosNameOf(std::string_view(rel).substr(start, end - start));
    if (!n) {
      ok = false;
      break;
    }
    if (!dos.empty()) dos += '\\';
    dos += *n;
    start = end + 1;
  }
  if (ok) out += dos;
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
  int d = drive == 0 ? Current().drive : drive - 1;
  if (d < 0 || d >= kDrives || t.root[d].empty()) return -1;
  struct statvfs vfs;
  if (statvfs(t.root[d].c_str(), &vfs) != 0) return -1;
  unsigned long long free_bytes =
      static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize);
  if (free_bytes > 2147483647ull) return 2147483647;
  return static_cast<std::int32_t>(free_bytes);
}

// ---------------------------------------------------------------------------
// Environment and own path.

Text GetEnv(std::string_view name) {
  std::string key(name);
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return Text();
  std::string value = v;
  if (key == "PATH") {
    // Host directories become DOS paths; those no drive holds, or that code
    // page 437 cannot name, are left out, and so is any that would not fit
    // whole.
    Text out;
    std::size_t start = 0;
    while (start <= value.size()) {
      auto end = value.find(':', start);
      if (end == std::string::npos) end = value.size();
      std::string element = value.substr(start, end - start);
      start = end + 1;
      if (element.empty()) continue;
      std::optional<PathText> dos;
      if (element[0] == '/') {
        dos = DosPathOf(element);
      } else if (auto cp = Utf8ToCp437(element)) {
        dos = PathText(*cp);
      }
      if (!dos || dos->empty()) continue;
      std::size_t need = dos->size() + (out.empty() ? 0 : 1);
      if (out.size() + need > kMaxText) break;
      if (!out.empty()) out += ';';
      out += dos->view();
    }
    return out;
  }
  if (!value.empty() && value[0] == '/') {
    auto dos = DosPathOf(value);
    return dos ? Text(dos->view()) : Text();
  }
  auto cp = Utf8ToCp437(value);
  return cp ? Text(*cp) : Text();
}

PathText ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return PathText();
  auto dos = DosPathOf(std::string(buf, static_cast<std::size_t>(n)));
  return dos ? *dos : PathText();
}

// ---------------------------------------------------------------------------
// Host side of the mapping.

std::optional<std::string> HostPath(const PathText& path, bool for_create, StatusCode* error) {
  Resolved r;
  StatusCode e = Resolve(path.view(), for_create, &r);
  if (error) *error = e;
  if (e != kOk) return std::nullopt;
  return r.host;
}

std::optional<PathText> DosPathOf(const std::string& host_path) {
  std::string p = host_path;
  if (p.empty()) return std::nullopt;
  if (p[0] != '/') {
    std::string cwd = HostCwd();
    if (cwd.empty()) return std::nullopt;
    p = cwd + "/" + p;
  }
  // Lexical clean-up: "//", "." and "..".
  std::string clean = "/" + JoinComponents(CleanComponents(p, '/'), '/');
  std::string rel;
  int d = DriveOfHostPath(clean, &rel);
  if (d < 0) {
    std::string real = CanonicalDir(clean);
    d = DriveOfHostPath(real, &rel);
    if (d < 0) return std::nullopt;
  }
  std::string out;
  out += static_cast<char>('A' + d);
  out += ":\\";
  std::size_t s = 0;
  bool first = true;
  while (s < rel.size()) {
    auto end = rel.find('/', s);
    if (end == std::string::npos) end = rel.size();
    auto n = DosNameOf(std::string_view(rel).substr(s, end - s));
    if (!n) return std::nullopt;
    if (!first) out += '\\';
    out += *n;
    first = false;
    s = end + 1;
  }
  return PathText(out);
}

void MapDrive(char letter, const std::string& host_dir) {
  char up = UpCaseChar(letter);
  if (up < 'A' || up > 'Z') return;
  auto& t = Drives();
  int d = up - 'A';
  t.root[d] = CanonicalDir(host_dir);
  t.dir[d].clear();
  if (t.selected == d) t.selected = -1;
  Cache().Clear();
}

void ResetDriveMap() {
  LoadFromEnvironment(Drives());
  Cache().Clear();
}

void InjectWriteFailureEvery(std::uint32_t k) {
  g_fail_every = k;
  g_write_count = 0;
}

}  // namespace kelp::dos
