// What the DOS file services share among their source files (not for
// callers outside platform/dos_*.cpp): the drive table, name resolution,
// the listing cache's invalidation, errno translation and time stamps.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "common/text.h"

namespace kelp::dos::detail {

// ---------------------------------------------------------------------------
// Drive table (dos_drives.cpp).

constexpr int kDrives = 26;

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

// The drive table, read from the environment on first use.
DriveTable& Drives();

// Host directory in the canonical form the cwd has (symbolic links resolved,
// no trailing '/'), or the text as given when it does not exist.
std::string CanonicalDir(const std::string& dir);
// The process's working directory ("" when it cannot be read).
std::string HostCwd();
// Part of host path p below root, or nullopt when p is not inside root.
std::optional<std::string> RelativeTo(const std::string& root, const std::string& p);
// The drive whose root holds host path p (the innermost root when several
// do), with p's part below it; -1 when none does.
int DriveOfHostPath(const std::string& p, std::string* rel);

struct CurrentPlace {
  int drive = 2;
  std::string rel;  // host path below the drive root
};

// Current drive and directory from the process's working directory. A cwd
// outside every mapped drive counts as the root directory of drive C:.
CurrentPlace Current();
std::string JoinHost(const std::string& root, const std::string& rel);

// ---------------------------------------------------------------------------
// Names and their resolution (dos_names.cpp).

// The code page 437 form of a host name, or nullopt when the name cannot be
// a DOS name: code page 437 has no code for one of its characters, or it
// holds a character that is a DOS path delimiter ('\\', ':').
std::optional<std::string> DosNameOf(std::string_view host_name);
std::string HostNameOf(std::string_view dos_name);
// DOS form of a host path below a drive root ("KELP\\FILES" of "kelp/files"),
// or nullopt when code page 437 cannot express one of its names.
std::optional<std::string> DosRelativePathOf(std::string_view rel);
std::string ParentOf(const std::string& host);
// The last name of a host path ("files" of "kelp/files").
std::string_view BaseName(std::string_view host);
// This layer changed the entry host in a way it does not follow: its
// directory's cached listing goes.
void Changed(const std::string& host);
// This layer made (or removed) the entry host: its directory's cached
// listing takes the change.
void NameAdded(const std::string& host);
void NameRemoved(const std::string& host);
// Drops every cached listing (the drive map changed).
void ForgetListings();

// DOS reads a name that ends in a dot as the name with an empty extension:
// "README." is README. Names with another dot, "." and ".." stay as given.
std::string_view WithoutEmptyExtension(std::string_view dos_name);

// Host name in directory dir that DOS name means: the exact name first, else
// the first case-insensitive match; a name ending in a dot means the name
// without it first. *error (optional) receives 4 or 8 when the directory
// could not be read for want of handles or memory.
std::optional<std::string> MatchName(const std::string& dir, std::string_view dos_name,
                                     StatusCode* error = nullptr);

// MatchName with dir's status as the caller has just taken it (a
// directory), or nullptr to have it taken.
std::optional<std::string> MatchNameIn(const std::string& dir, const struct stat* dir_st,
                                       std::string_view dos_name, StatusCode* error = nullptr);

struct Resolved {
  int drive = -1;
  std::string host;       // full host path
  std::string last_name;  // DOS name of the last component as given ("" for none)
  bool exists = false;
  // The status of host (links followed) as the resolution took it, when it
  // did: its last name was found by a look at the entry itself.
  bool has_status = false;
  struct stat status {};
};

// Resolves a DOS path to a host path. With for_create the last component
// need not exist. Gives 15 for an unmapped drive, 3 when a directory on the
// way is missing, 2 when the last component is missing.
StatusCode Resolve(std::string_view path, bool for_create, Resolved* out);
// Resolve for a path that must name an entry: an empty one names none.
StatusCode ResolveNamed(std::string_view path, bool for_create, Resolved* out);
// Resolves an existing file `from` and the name `to` for it (which need not
// exist); a missing directory of `to` gives 3.
StatusCode ResolveFromTo(const PathText& from, const PathText& to, Resolved* a, Resolved* b);

// ---------------------------------------------------------------------------
// Errors and time stamps (dos_errors.cpp).

// The DOS error number of an errno value.
StatusCode FromErrno(int e);
// The DOS error number of the current errno.
StatusCode LastError();
// DOS packed time stamp (date in the high word, local time) of a host time,
// clamped to 1980..2107.
std::uint32_t DosTimeOf(time_t t);
// Host time of a DOS packed time stamp; false when it names no valid time.
bool HostTimeOf(std::uint32_t dos_time, time_t* out);

inline std::uint32_t Clamp32(off_t v) {
  if (v < 0) return 0;
  if (static_cast<std::uint64_t>(v) > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

}  // namespace kelp::dos::detail

// ---------------------------------------------------------------------------
// Held directories (held_directories.cpp).
//
// A directory this process has opened and checked (a run's work directory,
// an archive's directory under its writers' lock) is held: every name inside
// it is reached through its descriptor, never by walking the directory's own
// path again, which another process may move or replace with a link.

namespace kelp::dos::detail {

// Holds the directory host_dir, open as fd (the descriptor is duplicated;
// holds nest, each is let go once).
void HoldDirectory(const std::string& host_dir, int fd);
void LetGoDirectory(const std::string& host_dir);
// The descriptor of a held directory, or -1.
int HeldDirectoryFd(const std::string& host_dir);

// Where a host path is reached: (held descriptor, last name) when its
// directory is held, else (AT_FDCWD, the path). For the *at calls.
// The path must outlive the object.
class HostAt {
 public:
  explicit HostAt(const std::string& host);
  int dir() const { return dir_; }
  const char* name() const { return held() ? name_.c_str() : host_->c_str(); }
  bool held() const { return dir_ != kCwd; }

 private:
  static constexpr int kCwd = -100;  // AT_FDCWD
  int dir_ = kCwd;
  const std::string* host_;
  std::string name_;  // the last name, when the directory is held
};

// stat (or lstat) of a host path, through a held directory where one is.
int StatHost(const std::string& host, struct stat* st, bool follow = true);
// A descriptor of the directory host_dir for listing or acting in it: a new
// open of the held one (through its descriptor), or of the path; the caller
// closes it.
int OpenDirectoryFd(const std::string& host_dir);

}  // namespace kelp::dos::detail
