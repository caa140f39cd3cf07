// DOS file services on the host file system.
//
// The system speaks DOS: drive letters, '\' separators, upper-case names of
// code page 437, paths of at most 79 characters, DOS error numbers, DOS
// attributes and packed time stamps. This layer makes that true on a POSIX
// host: drive C: is the host root "/" unless KELP_DRIVE_C names another host
// directory, KELP_DRIVE_D .. KELP_DRIVE_Z add drives, and a DOS path resolves
// component by component (the exact host name first, else the first
// case-insensitive match in byte order; a name ending in a dot, "README.",
// means the name without an extension, README). Host names are UTF-8; they are
// converted to and from code page 437 here and nowhere else. A host name
// that code page 437 cannot express is invisible to DOS callers.
//
// Every operation returns a DOS error number (0 on success, see
// common/status.h); errno values are translated.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/status.h"
#include "common/text.h"

namespace kelp::dos {

// DOS file attributes.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAnyFile = 0x3F;

enum class OpenMode : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class SeekOrigin : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// An open DOS file handle; closed when destroyed.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file. 2 when it does not exist, 3 when its directory does not.
  StatusCode Open(const PathText& path, OpenMode mode);
  // Creates a file, emptying an existing one, open for reading and writing.
  StatusCode Create(const PathText& path);
  // Creates a file that must not exist yet (80 when it does), with the host
  // permission bits given (less the umask).
  StatusCode CreateNew(const PathText& path, unsigned host_mode = 0666);
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the file; 6 when it was not open.
  StatusCode Close();

  // Reads up to count bytes; *got receives the number read (0 at the end).
  StatusCode Read(void* buffer, std::uint32_t count, std::uint32_t* got);
  // Reads exactly count bytes; 100 when fewer were there.
  StatusCode ReadExact(void* buffer, std::uint32_t count);
  // Writes count bytes; *written receives the number written. A full disk
  // gives 0 with *written < count, as DOS does.
  StatusCode Write(const void* buffer, std::uint32_t count, std::uint32_t* written);
  // Writes exactly count bytes; 101 when fewer were written.
  StatusCode WriteExact(const void* buffer, std::uint32_t count);
  // Moves the file position; *position (optional) receives the new one.
  StatusCode Seek(std::int64_t distance, SeekOrigin origin, std::uint32_t* position = nullptr);
  // Current file position.
  StatusCode Position(std::uint32_t* position);
  // Length of the file in bytes.
  StatusCode Size(std::uint32_t* size);
  // Copies count bytes of `from`, beginning at its offset `offset`, to this
  // file's position and moves that on; `from`'s position is left alone. The
  // kernel copies file to file where it can. *copied receives the number
  // copied: 100 when `from` ends first; a full disk gives 0 with *copied <
  // count, as Write does.
  StatusCode CopyFrom(File& from, std::uint32_t offset, std::uint32_t count, std::uint32_t* copied);
  // Cuts the file at the current position.
  StatusCode Truncate();
  // Forces the file's data to stable storage.
  StatusCode Flush();
  // DOS packed time stamp (date in the high word), in local time.
  StatusCode GetTime(std::uint32_t* dos_time);
  StatusCode SetTime(std::uint32_t dos_time);

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Search state of FindFirst / FindNext.
struct SearchRec {
  std::uint8_t attr = 0;
  std::uint32_t time = 0;  // DOS packed time stamp
  std::uint32_t size = 0;
  Text name;  // file name only, code page 437, as the host stores it
  // Host facts a whole-drive walk needs: the entry is a symbolic link, or a
  // directory on a pseudo file system (proc, sysfs, devtmpfs, cgroup, ...).
  bool host_link = false;
  bool host_pseudo = false;
  std::shared_ptr<void> state;  // the host's side of the search
};

// First entry matching pattern (DOS wildcards '?' and '*' in the last
// component) and the attribute mask with DOS semantics: ordinary files are
// always found, hidden, system and directory entries only when their bit is
// in the mask, the volume label never. 2 or 18 when nothing matches, 3 when
// the directory does not exist.
// Wildcards match as DOS parses them, name and extension (after the last
// dot) each on its own: '?' is one character or none at the field's end,
// '*' the rest of the field; "*.*" matches every name, "*." and "*" the names
// without an extension. Names longer than 8.3 match field by field all the
// same. Matches come in host byte order; "." and ".." are not listed. A name
// without wildcards is looked up as every path is, so "README." (an empty
// extension) finds the file README, as DOS does.
StatusCode FindFirst(const PathText& pattern, std::uint8_t attr_mask, SearchRec* rec);
// Next match; 18 when there is none.
StatusCode FindNext(SearchRec* rec);

StatusCode RenameFile(const PathText& from, const PathText& to);
// What a replacing file takes over from the regular file it replaces.
enum class Inherit : std::uint8_t {
  kPermissions,  // its read, write and execute bits, never setuid, setgid or sticky
  kNothing,      // nothing: whatever stands under the name is not consulted
};
// Puts the file `from` in the place of `to` in one step: at every moment `to`
// names either the old or the new file (a link under `to` is replaced, never
// followed).
StatusCode ReplaceFile(const PathText& from, const PathText& to,
                       Inherit inherit = Inherit::kPermissions);
// Gives the file `from` the second name `to` (a hard link, or a copy where the
// file system refuses links). `to` must not exist.
StatusCode LinkFile(const PathText& from, const PathText& to);
StatusCode DeleteFile(const PathText& path);
StatusCode MakeDirectory(const PathText& path);
StatusCode RemoveDirectory(const PathText& path);
// Forces the directory that holds path to stable storage (after a rename).
StatusCode SyncDirectoryOf(const PathText& path);
// DOS attributes of a file or directory: 10h directory, 01h not writable,
// 02h name beginning with '.', 20h ordinary file.
StatusCode GetAttributes(const PathText& path, std::uint8_t* attr);

// Drives: 0 = A, 1 = B, 2 = C ...
// The current drive: the one whose root holds the process's working
// directory (the innermost when roots nest); C: when none does.
std::uint8_t GetCurrentDrive();
// Makes drive current when it is mapped; returns the number of logical drives
// (the highest mapped drive number + 1, at least 3) as DOS does.
std::uint8_t SetCurrentDrive(std::uint8_t drive);
bool DriveMapped(std::uint8_t drive);
// Current directory of a drive (1 = A, 0 = the current drive) as a full DOS
// path, for instance "C:\KELP". 15 for an unmapped drive. *cut (optional)
// tells that the path is longer than 79 characters and *dir holds its start.
StatusCode GetCurrentDirectory(std::uint8_t drive, PathText* dir, bool* cut = nullptr);
// Changes the current directory of the drive the path names (and, for the
// current drive, the process's working directory).
StatusCode ChangeDirectory(const PathText& path);
// Free bytes of a drive (1 = A, 0 = current) where its current directory
// lies, clamped to 0..2147483647; -1 when the drive is not mapped.
std::int32_t DiskFree(std::uint8_t drive);

// Value of an environment variable in DOS form: PATH becomes a ';'-separated
// list of DOS paths, and a value that is a host path (starts with '/') is
// translated. Empty when unset.
Text GetEnv(std::string_view name);
// The running program's full path in DOS form.
PathText ProgramPath();

// Host side of the mapping.
// Host path of a DOS path. With for_create the last component need not exist
// (its name is then taken as given). Empty when a directory on the way does
// not exist or the drive is not mapped; *error (optional) receives 2, 3 or 15.
std::optional<std::string> HostPath(const PathText& path, bool for_create = false,
                                    StatusCode* error = nullptr);
// DOS path of a host path; empty when it lies on no mapped drive, code page
// 437 cannot express it, or it is longer than 79 characters (a cut one would
// name another file).
std::optional<PathText> DosPathOf(const std::string& host_path);
// Maps a drive letter to a host directory (tests and tools); an empty
// directory removes the mapping. Overrides the environment.
void MapDrive(char letter, const std::string& host_dir);
// Re-reads the KELP_DRIVE_* variables and forgets MapDrive calls.
void ResetDriveMap();

// Test hook: makes every k-th write (counting from the next call) fail as a
// full disk does: nothing is written and the write comes back short (k = 0
// switches it off).
void InjectWriteFailureEvery(std::uint32_t k);

}  // namespace kelp::dos
