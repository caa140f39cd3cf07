// Building, taking apart and testing DOS paths; finding a file by name in
// the program's directory, along the PATH or anywhere on the current drive.
//
// Paths are code page 437 texts of at most 79 characters: every operation
// cuts its path arguments to 79 first, and its results are cut to 79. None
// of them reports an error: a failure gives false, 0 or an empty text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "services/file_names.h"  // AddBackslash

namespace kelp {

// path made absolute with the current drive and directory, "." and ".."
// resolved, '/' as '\' and a-z in upper case.
PathText FullPath(std::string_view path);
// Directory (up to the last '\' or ':', at most 67), name (up to its first
// '.', at most 8) and extension (from that dot, at most 4) of path.
void SplitPath(std::string_view path, PathText* dir, Text* name, Text* ext);
// The first of name, then dir\name for each ';'-separated dir of dir_list,
// that is a plain file, as built; empty when none is.
PathText SearchDirList(std::string_view name, std::string_view dir_list);
// path without its trailing '\', except for "\" and a drive root ("C:\").
PathText StripTrailingBackslash(std::string_view path);
// Splits path into its directory (*path, without a trailing '\' except for a
// root) and last component (*name); a single letter is a drive ("C" is "C:").
void SplitDirFile(PathText* path, PathText* name);
// The directory path names, with a trailing '\': path itself unless its last
// component has a '.', '?' or '*' and it is no existing directory, or it is
// an existing file.
PathText DirectoryOf(std::string_view path);
// DirectoryOf without the trailing '\' (a drive root keeps it).
PathText BareDirectoryOf(std::string_view path);
// FullPath of the directory of dir joined with name; a name with a '.' or
// ':' loses any directory part.
PathText JoinPath(std::string_view dir, std::string_view name);
// JoinPath for a directory already taken through DirectoryOf: no look at the
// file system, so that many names join one directory at the cost of one look.
PathText JoinToDirectory(std::string_view directory, std::string_view name);
// SplitPath's directory, name with extension, and name of path.
PathText DirPartOf(std::string_view path);
PathText NameExtOf(std::string_view path);
PathText NameOf(std::string_view path);

// True when path is an existing directory; a bare drive ("C:", "C:\") asks
// the drive.
bool IsDirectory(std::string_view path);
// True when the directory path names (or the directory of the file it
// names) exists; a bare drive root up to LastDrive is true untouched.
bool DirExists(std::string_view path);
// True when drive letter names a drive whose free space can be read.
bool DriveValid(char letter);
// The highest drive letter the system has.
char LastDrive();
// True when name is an existing file (no directory, no volume label).
bool FileExists(std::string_view name);
// True when anything matches name (wildcards allowed), directories included.
bool AnyEntryExists(std::string_view name);
// Erases a file that can be opened for reading and writing; false when it
// cannot be opened or deleted.
bool EraseFile(std::string_view name);
// Size of the first entry matching name (wildcards allowed); 0 when none.
std::uint32_t FileSizeOf(std::string_view name);
// Looks for name as given, in the program's directory, then along PATH;
// true with *found its path when found, else false with *found = name.
bool LocateFile(std::string_view name, PathText* found);
// Path of name as given, in the current directory, along PATH, or in any
// directory of the current drive (root first, then by path); empty when
// nowhere.
PathText FindFileAnywhere(std::string_view name);

// State of a walk over every directory of a drive.
class DirectoryWalk {
 public:
  DirectoryWalk() = default;
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  // Directories found, ascending by path text; each an 80-byte block (length
  // byte and text) taken with AllocBlock.
  std::vector<std::uint8_t*> list;
  std::size_t position = 0;  // index of the next path NextDirectory hands out
  PathText current;          // ends in '\'; empty when the walk is over
  std::uint16_t found = 0;   // directories recorded by the last walk
};

// Records d and every directory below it in walk (counter 0 starts a new
// list). Names holding "$$FM$$" or beginning with '.', symbolic links and
// pseudo file systems are neither recorded nor entered, nor are directories
// whose path does not fit in 79 characters.
void WalkDirectories(std::string_view d, DirectoryWalk* walk, std::uint16_t* counter);
// Walks from walk->current (the root when that is no directory) and makes
// the first recorded directory current.
void StartDirectoryWalk(DirectoryWalk* walk);
// Makes the next recorded directory current; empty when there is none.
void NextDirectory(DirectoryWalk* walk);
// Releases the list; the current directory becomes the current drive's root.
void ResetDirectoryWalk(DirectoryWalk* walk);
// Recorded path i of walk.
PathText WalkEntry(const DirectoryWalk& walk, std::size_t i);

}  // namespace kelp
