// Name resolution: DOS paths to host paths and back, component by component
// (the exact host name first, else the first case-insensitive match), with a
// small cache of directory listings; code page 437 and UTF-8 names.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/one_thread.h"
#include "common/path_components.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"
#include "platform/extended_error.h"

namespace kelp::dos {
namespace detail {
namespace {

// Names match in any case by the file masks' upper-case table, so that a
// name the masks upper-case (é to É, ª to A) finds its host file.
std::string FoldedName(std::string_view s) {
  return UpperText(s).str();
}

// Listing of one host directory: the folded DOS form of every visible name
// with the first host name (in byte order) that has it.
struct Listing {
  struct Folded {
    std::string first;        // the first host name in byte order with this fold
    std::uint32_t count = 0;  // how many visible names have it
  };
  std::unordered_map<std::string, Folded> by_folded;
  std::unordered_set<std::string> names;  // every visible host name
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
  // Read (or last changed by this layer) while the directory's time stamp
  // was not yet settled: a change in the same clock tick could hide behind
  // it, so the listing is not used again.
  bool unsettled = false;
};

// Time stamps are coarse: a change in the same tick as the one recorded
// leaves the stamp as it was. Two seconds on, none can hide behind it.
bool Settled(const struct timespec& mtime) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - mtime.tv_sec >= 2;
}

// A small cache of directory listings, so that resolving many names in one
// directory reads it once, not once a name. A listing is checked against
// the directory's identity and time stamp on every use, and trusted only
// when that stamp was settled (two seconds old) when it was read: another
// process's change in the same clock tick as the stamp would leave it as it
// was and hide behind it. A directory changed just now, by this process or
// another, is read again for every name the exact spelling does not find.
class ListingCache {
 public:
  // The cached listing of dir when it is still valid, else nullptr; *st
  // receives the directory's status (st_mode 0 when it has none).
  const Listing* Peek(const std::string& dir, struct stat* st) {
    if (StatHost(dir, st) != 0 || !S_ISDIR(st->st_mode)) {
      st->st_mode = 0;
      return nullptr;
    }
    return PeekWith(dir, *st);
  }
  // Peek with the directory's status just taken by the caller (a directory).
  const Listing* PeekWith(const std::string& dir, const struct stat& dir_st) {
    const struct stat* st = &dir_st;
    auto it = map_.find(dir);
    if (it == map_.end()) return nullptr;
    Listing& l = it->second->second;
    if (l.ino == st->st_ino && l.dev == st->st_dev && l.mtime.tv_sec == st->st_mtim.tv_sec &&
        l.mtime.tv_nsec == st->st_mtim.tv_nsec && !l.unsettled) {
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
    // Whether the stamp is settled is judged by the time before the read:
    // a change made while it reads could share the stamp.
    const bool settled = Settled(st.st_mtim);
    // A held directory is read through its descriptor, any other by its path.
    const bool held = HeldDirectoryFd(dir) >= 0;
    const int fd = held ? OpenDirectoryFd(dir) : -1;
    DIR* d = held ? (fd < 0 ? nullptr : fdopendir(fd)) : opendir(dir.c_str());
    if (d == nullptr) {
      read_error_ = errno;
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    read_error_ = 0;
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      Insert(l, n);
    }
    closedir(d);
    l.unsettled = !settled;
    Forget(dir);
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
  // This layer added (or removed) the entry host: its directory's cached
  // listing takes the change and the directory's new time stamp.
  void Apply(const std::string& host, bool added) {
    const std::string dir = ParentOf(host);
    auto it = map_.find(dir);
    if (it == map_.end()) return;
    Listing& l = it->second->second;
    struct stat st;
    if (StatHost(dir, &st) != 0 || st.st_ino != l.ino || st.st_dev != l.dev) {
      Forget(dir);
      return;
    }
    const std::string_view name = std::string_view(host).substr(host.rfind('/') + 1);
    if (added) {
      Insert(l, name);
    } else {
      Erase(l, name);
    }
    l.mtime = st.st_mtim;
    l.unsettled = true;
  }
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
  // Adds a host name to a listing (a name code page 437 cannot express stays invisible).
  static void Insert(Listing& l, std::string_view n) {
    auto cp = DosNameOf(n);
    if (!cp || !l.names.emplace(n).second) return;
    Listing::Folded& f = l.by_folded[FoldedName(*cp)];
    if (f.count++ == 0 || std::string_view(f.first) > n) f.first = std::string(n);
  }
  static void Erase(Listing& l, std::string_view n) {
    auto cp = DosNameOf(n);
    if (!cp || l.names.erase(std::string(n)) == 0) return;
    const std::string folded = FoldedName(*cp);
    auto it = l.by_folded.find(folded);
    if (it == l.by_folded.end()) return;
    if (--it->second.count == 0) {
      l.by_folded.erase(it);
      return;
    }
    if (it->second.first != n) return;
    // Another spelling of the same name takes its place: the first in byte order.
    std::string first;
    for (const std::string& other : l.names) {
      auto other_cp = DosNameOf(other);
      if (other_cp && FoldedName(*other_cp) == folded && (first.empty() || other < first))
        first = other;
    }
    it->second.first = first;
  }

  static constexpr std::size_t kCapacity = 64;
  using Entry = std::pair<std::string, Listing>;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> map_;
  int read_error_ = 0;
};

// The name cache serves the caller's thread alone, as the drive table does;
// debug builds check it.
ListingCache& Cache() {
  static OneThreadCheck one_thread("the name cache");
  one_thread.Check();
  static ListingCache cache;
  return cache;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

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

std::string_view BaseName(std::string_view host) {
  auto pos = host.rfind('/');
  return pos == std::string_view::npos ? host : host.substr(pos + 1);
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

void NameAdded(const std::string& host) {
  Cache().Apply(host, true);
}

void NameRemoved(const std::string& host) {
  Cache().Apply(host, false);
}

std::optional<std::string> DosRelativePathOf(std::string_view rel) {
  std::string out;
  std::size_t start = 0;
  while (start < rel.size()) {
    auto end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    auto n = DosNameOf(rel.substr(start, end - start));
    if (!n) return std::nullopt;
    if (!out.empty()) out += '\\';
    out += *n;
    start = end + 1;
  }
  return out;
}

void ForgetListings() {
  Cache().Clear();
}

std::string_view WithoutEmptyExtension(std::string_view dos_name) {
  if (dos_name.size() < 2 || dos_name.back() != '.') return dos_name;
  std::string_view base = dos_name.substr(0, dos_name.size() - 1);
  if (base.find('.') != std::string_view::npos) return dos_name;
  return base;
}

namespace {

// Host name in directory dir that DOS name means, the name taken as it is.
// dir_st, when given, is dir's status as the caller just took it (a
// directory), so that the listing's check needs no second look at it.
std::optional<std::string> MatchGivenName(const std::string& dir, std::string_view dos_name,
                                          StatusCode* error, const struct stat* dir_st) {
  if (dos_name.find(':') != std::string_view::npos) return std::nullopt;
  if (dos_name == "." || dos_name == "..") return std::string(dos_name);
  std::string exact = HostNameOf(dos_name);
  struct stat st;
  const Listing* l;
  if (dir_st != nullptr) {
    st = *dir_st;
    l = Cache().PeekWith(dir, st);
  } else {
    l = Cache().Peek(dir, &st);
  }
  if (l == nullptr) {
    if (st.st_mode == 0) return std::nullopt;
    std::string full = dir == "/" ? "/" + exact : dir + "/" + exact;
    struct stat entry;
    if (StatHost(full, &entry, false) == 0) return exact;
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
  return it->second.first;
}

}  // namespace

std::optional<std::string> MatchNameIn(const std::string& dir, const struct stat* dir_st,
                                       std::string_view dos_name, StatusCode* error) {
  // "README." is README, as DOS reads it; a host name that really ends in
  // the dot is found after that.
  std::string_view plain = WithoutEmptyExtension(dos_name);
  if (plain.size() != dos_name.size()) {
    if (auto name = MatchGivenName(dir, plain, error, dir_st)) return name;
    if (error != nullptr && *error != kOk) return std::nullopt;
  }
  return MatchGivenName(dir, dos_name, error, dir_st);
}

std::optional<std::string> MatchName(const std::string& dir, std::string_view dos_name,
                                     StatusCode* error) {
  return MatchNameIn(dir, nullptr, dos_name, error);
}

namespace {

StatusCode ResolveComponents(std::string_view path, bool for_create, Resolved* out) {
  auto& t = Drives();
  // The current drive and directory come from the working directory, which
  // only a path without a drive or without a leading separator needs.
  const bool lettered = path.size() >= 2 && path[1] == ':';
  const std::size_t start_of_names = lettered ? 2 : 0;
  const bool absolute = path.size() > start_of_names && IsSeparator(path[start_of_names]);
  std::optional<CurrentPlace> cur;
  if (!lettered || !absolute) cur = Current();
  int drive = cur ? cur->drive : -1;
  if (lettered) {
    char letter = UpCaseChar(path[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    drive = letter - 'A';
    path.remove_prefix(2);
  }
  if (t.root[drive].empty()) return kInvalidDrive;
  out->drive = drive;
  out->has_status = false;
  std::vector<std::string> comps;
  if (!absolute) {
    const std::string& rel = drive == cur->drive ? cur->rel : t.dir[drive];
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
  // The status of the directory the next component is looked up in, when
  // the step before has just taken it.
  struct stat next_st;
  bool have_next_st = false;
  out->exists = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool known_dir = have_next_st;
    have_next_st = false;
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (last) out->last_name = std::string(WithoutEmptyExtension(part));
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    if (part.find('\0') != std::string_view::npos) return last ? kFileNotFound : kPathNotFound;
    const std::string dir = dir_of();
    // A name whose exact host spelling exists is that name, whatever the
    // listing says: one look at the entry finds it, and its status serves
    // the next component's lookup (a directory on the way) or the caller
    // (the last name). A name that does not exist so is looked up as before.
    // The last name in a directory whose status is already known is looked
    // up in its listing instead, which a valid cached listing answers
    // without a look at the disk.
    if ((!last || !known_dir) && WithoutEmptyExtension(part).size() == part.size() &&
        part.find(':') == std::string_view::npos) {
      std::string exact = HostNameOf(part);
      std::string full = dir == "/" ? "/" + exact : dir + "/" + exact;
      if (StatHost(full, &next_st) == 0 && (last || S_ISDIR(next_st.st_mode))) {
        comps.push_back(std::move(exact));
        have_next_st = S_ISDIR(next_st.st_mode);
        if (last) {
          out->has_status = true;
          out->status = next_st;
        }
        continue;
      }
    }
    StatusCode read_error = kOk;
    auto name = MatchNameIn(dir, known_dir ? &next_st : nullptr, part, &read_error);
    if (read_error != kOk) return read_error;
    if (!name) {
      if (!last) return kPathNotFound;
      if (!for_create) {
        // A missing file in a missing directory is a missing path.
        struct stat st;
        return StatHost(dir, &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
      }
      // Wildcards cannot name a new entry, and a ':' would make it invisible.
      if (part.find_first_of("*?:") != std::string_view::npos) return kPathNotFound;
      comps.push_back(HostNameOf(WithoutEmptyExtension(part)));  // "README." creates README
      out->exists = false;
      continue;
    }
    comps.push_back(*name);
  }
  out->host = dir_of();
  return kOk;
}

}  // namespace

// Resolves a DOS path to a host path. With for_create the last component
// need not exist. Gives 15 for an unmapped drive, 3 when a directory on the
// way is missing, 2 when the last component is missing.
StatusCode Resolve(std::string_view path, bool for_create, Resolved* out) {
  const StatusCode e = ResolveComponents(path, for_create, out);
  RecordFailedOperation(e, HostOperation::kFile);
  return e;
}

// Resolve for a path that must name an entry: an empty one names none.
StatusCode ResolveNamed(std::string_view path, bool for_create, Resolved* out) {
  if (path.empty()) return kFileNotFound;
  return Resolve(path, for_create, out);
}

StatusCode ResolveFromTo(const PathText& from, const PathText& to, Resolved* a, Resolved* b) {
  if (StatusCode e = ResolveNamed(from.view(), false, a)) return e;
  if (StatusCode e = ResolveNamed(to.view(), true, b))
    return e == kFileNotFound ? kPathNotFound : e;
  return kOk;
}

}  // namespace detail

using namespace detail;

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
  // Built by appending: g++ 12 misreads "/" + string as an overlapping copy (-Wrestrict).
  std::string clean(1, '/');
  clean += JoinComponents(CleanComponents(p, '/'), '/');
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
  auto dos = DosRelativePathOf(rel);
  if (!dos) return std::nullopt;
  out += *dos;
  if (out.size() > kMaxPath) return std::nullopt;
  return PathText(out);
}

}  // namespace kelp::dos
