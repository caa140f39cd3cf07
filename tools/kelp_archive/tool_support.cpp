/*
 * Gives the commands their common ground: messages, option values, host and DOS paths, opening an
 * archive and picking entries by name. Failures are reported here, where they are found, so
 * callers mostly just return; Fail writes to standard error or, while a HeldMessages object lives
 * on the thread, into its text. OpenForReading resolves the name, opens the program-wide archive
 * and records where its entries begin, which ArchiveStart then returns. An EntrySelection is used
 * in the order Add, Select, ReportUnmatched, since Select records what the last one reads.
 */
#include "tool_support.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "archive/archive_access.h"
#include "build_update.h"
#include "common/worker_pool.h"
#include "collection/status_text.h"
#include "common/command_line.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "platform/extended_error.h"
#include "platform/host_paths.h"
#include "platform/own_program.h"
#include "services/error_messages.h"

namespace kelp::tool {

namespace {

// Where the archive that OpenForReading opened begins: 0, or the end of a
// program's image for the payload behind it.
std::uint32_t g_archive_start = 0;

}  // namespace

int UsageFail(const std::string& command, const std::string& what, const std::string& message) {
  return cli::UsageError("kelp-archive", "kelp-archive " + command, what + ": " + message);
}

namespace {
// One pointer a thread, so messages held on one worker do not mix with those of another. Null
// means Fail writes straight to standard error.
thread_local HeldMessages* g_held = nullptr;
}  // namespace

// Remembers the holder that was active, so holders can be nested. They must end in the reverse
// order on the thread that made them, as local objects do.
HeldMessages::HeldMessages() : outer_(g_held) {
  g_held = this;
}

HeldMessages::~HeldMessages() {
  g_held = outer_;
}

// Leaves the text empty, so a second call returns only what was reported since. Text not taken
// before the object ends is lost.
std::string HeldMessages::Take() {
  return std::exchange(text_, std::string());
}

int Fail(const std::string& what, const std::string& message) {
  // Names and texts reach the terminal in their printable form only.
  const std::string line = Shown("kelp-archive: " + what + ": " + message) + "\n";
  if (g_held != nullptr) {
    g_held->text_ += line;
    return 1;
  }
  std::fputs(line.c_str(), stderr);
  // The constant 1 lets a caller write "return Fail(...)" and end with the exit code of a failure.
  return 1;
}

std::string StatusWords(StatusCode status) {
  std::string text = Utf8(StatusText(status));
  // A code without a text of its own gets the system's description added in parentheses.
  if (text.starts_with("Unknown error code")) text += " (" + HostWords(status) + ")";
  return text;
}

int FailStatus(const std::string& what, StatusCode status) {
  return Fail(what, StatusWords(status));
}

std::string HostWords(StatusCode status) {
  const ExtendedError last = ExtendedErrorInfo();
  // The last host error is used only if it belongs to this status; otherwise the words would
  // describe some other failure.
  if (last.code == status && last.host_error != 0) return std::strerror(last.host_error);
  return Utf8(TrimTrailing(ErrorDescription(status)));
}

bool RegularFileOrMissing(const std::string& host_path) {
  const host::Kind kind = host::KindOf(host_path);
  // A missing file passes, because whether that is an error depends on the command: one may create
  // it, another fails when opening it.
  if (kind == host::Kind::kMissing || kind == host::Kind::kRegular) return true;
  Fail(host_path, kind == host::Kind::kDirectory ? "is a directory, not an archive"
                                                 : "not a regular file; only files are archives");
  return false;
}

std::string Shown(const std::string& host_text) {
  return host::Shown(host_text);
}

std::string Utf8(std::string_view cp437) {
  return Cp437ToUtf8(cp437, true);
}

std::optional<PathText> DosFilePath(const std::string& host_path, bool hold) {
  std::string why;
  std::optional<PathText> path = host::DosPathOfFile(host_path, &why, hold);
  if (!path) Fail(host_path, why);
  return path;
}

bool FileExists(const PathText& path) {
  return dos::HostPath(path).has_value();
}

std::optional<PathText> ArchivePath(std::string* host_path, bool hold) {
  std::optional<PathText> path = DosFilePath(*host_path, hold);
  // An existing file under the name as given wins. Otherwise the name a new archive would get is
  // tried, and if that is missing too the given path comes back for the caller to create or fail
  // on.
  if (!path || FileExists(*path)) return path;
  const PathText lzh = CreatedArchiveName(*path);
  if (lzh == *path || !FileExists(lzh)) return path;
  *host_path += lzh.view().substr(path->size());
  return lzh;
}

std::string CreatedHostName(const std::string& host_path, const PathText& asked) {
  const PathText made = CreatedArchiveName(asked);
  // Carries over just what CreatedArchiveName appended, so the host name keeps its own spelling.
  // If DATA became DATA.LZH, the part from position 4, ".LZH", would be added.
  return host_path + Utf8(made.view().substr(asked.size()));
}

std::string EntriesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::optional<PathText> DosDirectoryPath(const std::string& host_dir, bool hold) {
  std::string why;
  std::optional<PathText> path = host::DosPathOfDirectory(host_dir, &why, hold);
  if (!path) Fail(host_dir, why);
  return path;
}

// Holds for the archive opened last; ending an ArchiveSession does not set it back.
std::uint32_t ArchiveStart() {
  return g_archive_start;
}

bool OpenForReading(std::string* shown) {
  std::optional<PathText> path = ArchivePath(shown);
  // A reference, so messages below show the name as ArchivePath may have extended it.
  const std::string& host_path = *shown;
  if (path && !RegularFileOrMissing(host_path)) return false;
  if (!path) return false;
  OpenArchive(*path, dos::OpenMode::kRead);
  // Reset first, or an ordinary archive opened after an update program would be read from that
  // program's offset.
  g_archive_start = 0;
  // An update program shows the payload behind its image.
  if (ProgramPayload p = OpenProgramPayload(*path, host_path); p != ProgramPayload::kNotAProgram) {
    g_archive_start = Archive().first_entry_offset;
    return p == ProgramPayload::kOpened;
  }
  // An empty archive opens with a status other than kOk and is accepted all the same.
  if (ArchiveStatus() != kOk && !OpenedEmptyArchive()) {
    FailStatus(host_path, ArchiveStatus());
    return false;
  }
  return true;
}

ArchiveSession::~ArchiveSession() {
  ResetArchiveUnit();
}

std::string Json(std::string_view cp437) {
  return Cp437ToJson(cp437);
}

bool JobsOption(const std::string& command, const Parsed& p, unsigned* jobs) {
  *jobs = DefaultJobs();
  auto it = p.options.find("--jobs");
  if (it == p.options.end()) return true;
  const std::string& n = it->second;
  // Three digits bound the value at 999 and keep std::stoul from overflowing. "007" is taken as 7,
  // while "0" and "000" are refused below.
  bool ok = !n.empty() && n.size() <= 3;
  for (char c : n) ok = ok && std::isdigit(static_cast<unsigned char>(c));
  if (!ok || std::stoul(n) == 0) {
    UsageFail(command, "--jobs", "give a number of threads from 1 to 999");
    return false;
  }
  *jobs = static_cast<unsigned>(std::stoul(n));
  return true;
}

bool VerbosityOption(const std::string& command, const Parsed& p, Verbosity* verbosity) {
  const bool quiet = p.options.count("--quiet") != 0;
  const bool verbose = p.options.count("--verbose") != 0;
  if (quiet && verbose) {
    UsageFail(command, "--quiet", "cannot be given with --verbose");
    return false;
  }
  *verbosity = quiet ? Verbosity::kQuiet : verbose ? Verbosity::kVerbose : Verbosity::kNormal;
  return true;
}

std::optional<std::string> EntryMask(const std::string& name, const std::string& shown) {
  if (name.find_first_of("*?") != std::string::npos) return name;
  SplitName parts = SplitPath(name);
  // Lengths that do not add up mean SplitPath dropped part of the name. The extension counts its
  // dot, hence 4.
  if (parts.directory.size() + parts.name.size() + parts.extension.size() != name.size() ||
      parts.name.size() > 8 || parts.extension.size() > 4) {
    Fail(shown, "not an entry name (at most 8 characters, a dot and 3 more)");
    return std::nullopt;
  }
  // A name without an extension gets a closing dot: README becomes "README.".
  return parts.extension.empty() ? name + "." : name;
}

bool EntrySelection::Add(const std::vector<std::string>& names) {
  for (const std::string& given : names) {
    std::optional<std::string> name = Utf8ToCp437(given);
    if (!name || name->empty()) {
      Fail(given, "not an entry name");
      return false;
    }
    std::optional<std::string> spec = EntryMask(*name, given);
    if (!spec) return false;
    FileMaskList mask;
    if (!AddFileMask(*spec, mask)) {
      FailStatus(given, kNotEnoughMemory);
      return false;
    }
    // The three lists grow together; index i means the same name in each.
    names_.push_back(given);
    masks_.push_back(std::move(mask));
    matched_.push_back(false);
  }
  return true;
}

std::vector<ArchiveEntry> EntrySelection::Select(const std::vector<ArchiveEntry>& entries) {
  std::vector<ArchiveEntry> chosen;
  for (const ArchiveEntry& e : entries) {
    bool wanted = masks_.empty();
    for (std::size_t i = 0; i < masks_.size(); ++i) {
      // There is no early exit, so every mask that fits is marked. With A* and AB.TXT given, the
      // entry AB.TXT marks both and is still chosen once.
      if (MatchesAnyMask(e.header.Name(), masks_[i])) wanted = matched_[i] = true;
    }
    if (wanted) chosen.push_back(e);
  }
  return chosen;
}

bool EntrySelection::ReportUnmatched(const std::string& archive) const {
  bool any = false;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!matched_[i]) any = Fail(names_[i], "no such entry in " + archive) != 0;
  }
  return any;
}

}  // namespace kelp::tool
