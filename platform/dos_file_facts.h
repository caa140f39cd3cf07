// Host facts about files that DOS calls cannot give: the file's identity
// (device and inode), its type, its full 64-bit size and change times, the
// file a chain of symbolic links ends at, and the mark of a rewrite's own
// new archive. The archive rewrite uses them to tell its own files from the
// user's and to notice a source file that changes while it is read.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "common/text.h"
#include "platform/dos_files.h"

namespace kelp::dos {

struct FileFacts {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;    // an ordinary file (not a directory, FIFO, device or socket)
  bool link = false;       // the name itself is a symbolic link (path facts without following)
  std::uint64_t size = 0;  // full size, also beyond 4 GiB
  std::uint32_t links = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool rewrite_mark = false;  // the mark of a rewrite's new archive (kRewriteFileMode)

  bool SameFile(const FileFacts& other) const {
    return device == other.device && inode == other.inode;
  }
  // True when the same file has the same size and modification time: its
  // contents were not rewritten meanwhile (a second name changes neither).
  bool SameContentsAs(const FileFacts& other) const {
    return SameFile(other) && size == other.size && modified_ns == other.modified_ns;
  }
  // True when size and change times are equal: the contents were not changed meanwhile.
  bool SameState(const FileFacts& other) const {
    return SameFile(other) && size == other.size && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns;
  }
};

// Facts of an open file; 6 when it is not open.
StatusCode FactsOf(const File& file, FileFacts* facts);
// Facts of the entry a DOS path names: the symbolic link itself when it is
// one (facts->link), or with follow_links the file it leads to; 2 or 3 when
// it does not exist.
StatusCode FactsOfName(const PathText& path, FileFacts* facts, bool follow_links = false);
// The DOS path of the file that path names after every symbolic link on the
// way is followed, in its directory part as well as at its end; path itself
// when none is met. 2 for a dangling link, 5 when the
// file lies on no mapped drive or its name cannot be written in DOS form, and
// 5 for a link the running user may not follow: one of another user's (not
// root's) when the running user is root, or, for another user, one of a
// third user's in a shared sticky directory, as the kernel's rule for
// protected links has it.
StatusCode FinalPath(const PathText& path, PathText* final_path);
// FinalPath, saying in *why, for a link it may not follow, which link that is
// by its host path and why (empty otherwise).
StatusCode FinalPath(const PathText& path, PathText* final_path, std::string* why);
// The host path of the entry host_path names (relative to the working
// directory when not absolute) with every symbolic link on the way followed
// under the rule of FinalPath; *why as there.
StatusCode FinalHostPath(const std::string& host_path, std::string* final_host, std::string* why);
// The host mode of a rewrite's new archive, owner read and write and the
// sticky bit, which no user file carries: a later rewrite tells a leftover of
// its own from a user's file by exactly this mode. The file is created with it.
inline constexpr unsigned kRewriteFileMode = 01600;
// Gives the file `from` the second name `to` (a hard link); where the file
// system refuses links, makes `to` a copy of it that carries the rewrite's
// mark from its making on, so that a leftover of it is known for a rewrite's
// own. 80 when `to` exists.
StatusCode LinkOrMarkedCopy(const PathText& from, const PathText& to);
// Gives a rewrite's new archive exactly that mode, whatever the umask took.
StatusCode MarkAsRewriteFile(File& file);
// Puts a rewrite's new archive `from` in the place of `to` in one step, as
// ReplaceFile does. It keeps the mark until it has the name, then takes the
// permission bits of the file it replaced (never setuid, setgid or sticky),
// so that at every moment a file under the temporary name carries the mark;
// a root run gives it the replaced file's owner and group. Both names lie in
// one directory and everything is done relative to its descriptor: `from`
// is opened without following a link and must carry the mark, modes and
// owners are set on that descriptor, and after the rename `to` must be that
// very file. 5 when another process put something else under either name.
StatusCode ReplaceWithRewriteFile(const PathText& from, const PathText& to);
// Gives a rewrite's new archive `from` the name `to`, which must be free (80
// when anything stands there, a link included), in one step, as
// ReplaceWithRewriteFile does; it keeps the mark until it has the name, then
// takes the permission bits of a new file (and, in a root run, the
// directory's owner, as that user's own run would give it).
StatusCode PlaceRewriteFile(const PathText& from, const PathText& to);
// What stands under a DOS path, for a message that says why a step failed.
enum class NameKind : std::uint8_t {
  kMissing,           // no such name; its directory exists
  kNoDirectory,       // a directory on the way does not exist
  kFile,              // an ordinary file (through links)
  kDirectory,         // a directory (through links)
  kSpecial,           // a FIFO, device or socket (through links)
  kDanglingLink,      // a symbolic link to nothing
  kLinkLoop,          // symbolic links that lead round in a circle
};
NameKind KindOfName(const PathText& path);
// True when the running user may write the file or directory path names,
// as the host's permissions and mounts say (without trying).
// An append-only or immutable one may not be written.
bool MayWrite(const PathText& path);
// Free bytes for the running user on the file system of the existing file or
// directory path names; -1 when it cannot be told.
std::int64_t FreeBytesAt(const PathText& path);
// Whether a root run working in the directory path names would work where
// another user can change what it finds: the directory, or one above it,
// belongs to another user or can be written by one (group or others; a
// sticky directory above counts only where the entry below it is not
// root's). Always false for a run that is not root's. When true, *host_path
// names the directory found and *why says how.
bool OpenToOtherUsers(const PathText& path, std::string* host_path, std::string* why);

}  // namespace kelp::dos
