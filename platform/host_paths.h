// Host paths for the programs: the one adapter from a host path (UTF-8, '/')
// to the DOS path the system works with, and the few facts about host files
// and directories the programs need before they speak DOS.
//
// A file's directory is mapped as a drive of its own, so a DOS path stays
// short whatever the host path is. Letters not taken otherwise are handed out
// one a directory and, once all are in use, the least recently asked for is
// mapped anew: any number of directories can be worked on one after the
// other. A DOS path obtained without `hold` is good until that many other
// directories have been asked for; one obtained with `hold` stays good for
// the run (an archive being rewritten, the files of one add). The mapping is
// the caller's thread's alone, as the drive table is.
//
// Nothing here throws; failures come back as empty results with the cause in
// plain words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace kelp::host {

enum class Kind { kMissing, kRegular, kDirectory, kOther };

// What a host path names, links followed.
Kind KindOf(const std::string& path);
// True when the path names a regular file its user may execute.
bool IsExecutableFile(const std::string& path);
// True when the path itself is a symbolic link.
bool IsSymlink(const std::string& path);
// True when the path names anything, a dangling link included.
bool ExistsNoFollow(const std::string& path);
// The path with every link resolved; empty when it names nothing.
std::optional<std::string> Canonical(const std::string& path);
// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);
// The last component of a path ("G.KLP" of "dir/G.KLP").
std::string FileNameOf(const std::string& path);
// The path's directory part as written ("dir" of "dir/G.KLP", "" of "G.KLP").
std::string DirectoryOf(const std::string& path);
// dir and name joined with one '/'.
std::string Join(const std::string& dir, const std::string& name);
// The regular files of dir whose extension is ext in any case (".KLP"),
// joined to dir, sorted by file name. Empty when dir cannot be read.
std::vector<std::string> FilesWithExtension(const std::string& dir, const std::string& ext);
// Creates dir and the directories above it that are missing; the cause in
// *why when that fails.
bool MakeDirectories(const std::string& dir, std::string* why);

// A new private directory for a command's staged files (under $TMPDIR or
// /tmp); empty, with the cause, when none can be made. RemoveTree takes it
// away with all it holds.
std::optional<std::string> MakeTempDirectory(std::string* why);
void RemoveTree(const std::string& path);
// The bytes of a host file; empty, with the cause, when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* why);
// Writes bytes as a new file (none may stand there); false, with the cause.
bool WriteNewFile(const std::string& path, const std::string& bytes, std::string* why);
// Puts bytes under path in one step: written to a new file beside it that
// then takes the name, replacing a file standing there only with replace;
// false, with the cause, when it cannot (nothing is left behind).
bool PlaceNewFile(const std::string& path, const std::string& bytes, bool replace,
                  std::string* why);
// Gives `to` the modification time of `from`; false when either cannot be had.
bool CopyModificationTime(const std::string& from, const std::string& to);
// The size of a regular file, links followed; empty when it has none.
std::optional<std::uintmax_t> FileSize(const std::string& path);
// Gives `path` the permissions of `model` with its owner's execute added;
// false, with the cause, when either cannot be had.
bool MakeExecutableLike(const std::string& model, const std::string& path, std::string* why);

// The DOS path of a host file, existing or to be made: its directory mapped
// as a drive. Empty, with the cause in *why, when the name cannot be written
// in code page 437, the directory does not exist, or no letter is left (all
// held).
std::optional<PathText> DosPathOfFile(const std::string& host_path, std::string* why,
                                      bool hold = false);
// The DOS path of an existing host directory, ending in '\'.
std::optional<PathText> DosPathOfDirectory(const std::string& host_dir, std::string* why,
                                           bool hold = false);

// The path made absolute and cleaned of "." and ".." (links not followed);
// empty when the current directory cannot be had.
std::string AbsolutePath(const std::string& path);

// The DOS path of a host path on the drives as they are mapped (C: is / by
// default), the way kelp-update names its collection: no drive is mapped
// for it. Empty when it lies on no drive, code page 437 cannot express it,
// or it is longer than 79 characters.
std::optional<PathText> DosPathOnDrives(const std::string& host_path);

// A host text shown to people: controls and bytes of no UTF-8 character
// written out as \xNN, so nothing reaches the terminal as a command.
std::string Shown(const std::string& host_text);

}  // namespace kelp::host
