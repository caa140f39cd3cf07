// Shared pieces of kelp-archive: host paths as DOS paths, messages and the
// archive opened for a command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/file_masks.h"
#include "catalogue/archive_survey.h"
#include "catalogue/entry_decoding.h"
#include "catalogue/entry_files.h"
#include "catalogue/topic_archives.h"
#include "command.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_files.h"

namespace kelp::tool {

// Prints "kelp-archive: what: message" and the pointer to the command's
// help on standard error: an argument the command cannot take. Returns the
// exit code of a usage error (2).
int UsageFail(const std::string& command, const std::string& what, const std::string& message);

// Prints "kelp-archive: what: message" on standard error, in its printable
// form (see Shown); returns 1.
int Fail(const std::string& what, const std::string& message);
// While one lives, the messages of Fail and FailStatus on its thread are held
// in it instead of written, so that a command working on several archives at
// once writes each archive's messages in that archive's place.
class HeldMessages {
 public:
  HeldMessages();
  ~HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
  // The messages held so far, each with its line end; they are held no longer.
  std::string Take();

 private:
  friend int Fail(const std::string& what, const std::string& message);
  std::string text_;
  HeldMessages* outer_;
};
// As Fail, with the status code's text as the message; a code the status
// texts do not know gets the host's own words for it (HostWords).
int FailStatus(const std::string& what, StatusCode status);
// The words FailStatus gives for a status code.
std::string StatusWords(StatusCode status);
// The host's words for a status code: its account of the last failed call
// when that gave this code, else the system's description of the code.
std::string HostWords(StatusCode status);

// The DOS path of a host file (existing or to be made): its directory is
// mapped as a drive of its own, so the DOS path stays short whatever the
// host path is. Empty, with a message printed, when the name cannot be had.
// With hold the mapping stays for the run (see platform/host_paths.h).
std::optional<PathText> DosFilePath(const std::string& host_path, bool hold = false);
// The DOS path of an existing host directory, mapped as a drive of its own,
// ending in '\'. Empty, with a message printed, when it is no directory.
std::optional<PathText> DosDirectoryPath(const std::string& host_dir, bool hold = false);

// CreatePartialFile: catalogue/entry_files.h.


// True when host_path is an ordinary file or names nothing; false, with a
// message, for a directory, FIFO, device or socket, which are never archives.
bool RegularFileOrMissing(const std::string& host_path);

// A host text (a path) as the terminal may show it: controls written out.
std::string Shown(const std::string& host_text);
// UTF-8 of a code page 437 text for the terminal.
std::string Utf8(std::string_view cp437);

// OpenedEmptyArchive: catalogue/topic_archives.h.

// True when the host layer finds a file or directory under path (any case).
bool FileExists(const PathText& path);
// The DOS path of the archive a command names by host path: the file as the
// host layer finds it (in any case), else, for a name without extension,
// NAME.LZH where that exists (the name CreateArchive gives such a name), and
// *host_path then says NAME.LZH too. Empty, with a message, as DosFilePath.
std::optional<PathText> ArchivePath(std::string* host_path, bool hold = false);
// The host name of the archive CreateArchive makes when asked for host_path
// as `asked`: with the extension CreateArchive appends, if any.
std::string CreatedHostName(const std::string& host_path, const PathText& asked);
// "N entries", "1 entry".
std::string EntriesText(std::size_t count);

// Where the archive OpenForReading opened begins in its file: 0, or the end
// of the program's image for an update program's payload. Bytes between it
// and the first entry are damage.
std::uint32_t ArchiveStart();

// Opens an archive given by host path for a read command (found as
// ArchivePath finds it, *host_path updated); an archive without entries
// opens as empty, and an update program as the payload behind its image.
// False, with the message printed, when it cannot be opened.
bool OpenForReading(std::string* host_path);

// Closes the archive and resets the archive unit when a command ends.
struct ArchiveSession {
  ~ArchiveSession();
};

// A JSON string of a code page 437 text, as UTF-8.
std::string Json(std::string_view cp437);

// --jobs N: the threads a command decodes or packs on, the cores available
// when not given. False, with a message, for anything but 1 to 999.
bool JobsOption(const std::string& command, const Parsed& p, unsigned* jobs);

// How much a command that reports file by file says.
enum class Verbosity { kQuiet, kNormal, kVerbose };
// --quiet or --verbose; false, with a message, for both.
bool VerbosityOption(const std::string& command, const Parsed& p, Verbosity* verbosity);

// The mask that selects what a NAME of the command line means: with '*' or
// '?' the pattern as written; without, exactly the entry of that name (a
// name without extension is the entry with the dot, as add names it). Empty,
// with a message, for a plain name no mask can hold exactly (beyond 8.3).
std::optional<std::string> EntryMask(const std::string& name, const std::string& shown);

// The entries the NAMEs of a read command select; none given selects all.
class EntrySelection {
 public:
  // Takes the names as given on the command line (UTF-8); false, with a
  // message, for a name that is no entry name.
  bool Add(const std::vector<std::string>& names);
  // The entries that match a name, in archive order; notes which names matched.
  std::vector<ArchiveEntry> Select(const std::vector<ArchiveEntry>& entries);
  // Reports each name that matched no entry of archive; true when there was one.
  bool ReportUnmatched(const std::string& archive) const;

 private:
  std::vector<std::string> names_;
  std::vector<FileMaskList> masks_;
  std::vector<bool> matched_;
};

}  // namespace kelp::tool
