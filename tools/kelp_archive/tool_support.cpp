#include "tool_support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "archive/archive_access.h"
#include "build_update.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "platform/extended_error.h"
#include "platform/own_program.h"
#include "services/error_messages.h"

namespace kelp::tool {

namespace {

// Where the archive that OpenForReading opened begins: 0, or the end of a
// program's image for the payload behind it.
std::uint32_t g_archive_start = 0;

std::optional<PathText> MapDirectory(const std::filesystem::path& dir, const std::string& what) {
  char letter = dos::MapSpareDrive(dir.string());
  if (letter == 0) {
    Fail(what, "no drive letter left to map its directory");
    return std::nullopt;
  }
  return PathText(std::string(1, letter) + ":\\");
}

}  // namespace

Parsed Parse(const std::vector<std::string>& args, std::initializer_list<const char*> value_options,
             std::initializer_list<const char*> flags) {
  auto known = [](std::initializer_list<const char*> names, const std::string& a) {
    for (const char* n : names)
      if (a == n) return true;
    return false;
  };
  Parsed p;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || a.size() < 2 || a[0] != '-') {
      p.positional.push_back(a);
    } else if (a == "--") {
      options_ended = true;
    } else if (known(flags, a)) {
      p.options[a] = "";
    } else if (!known(value_options, a)) {
      p.error = "unknown option " + a;
      return p;
    } else if (i + 1 >= args.size()) {
      p.error = a + " needs a value";
      return p;
    } else {
      p.options[a] = args[++i];
    }
  }
  return p;
}

int Fail(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "kelp-archive: %s: %s\n", what.c_str(), message.c_str());
  return 1;
}

int FailStatus(const std::string& what, StatusCode status) {
  std::string text = Utf8(StatusText(status));
  if (text.starts_with("Unknown error code")) text += " (" + HostWords(status) + ")";
  return Fail(what, text);
}

std::string HostWords(StatusCode status) {
  const ExtendedError last = ExtendedErrorInfo();
  if (last.code == status && last.host_error != 0) return std::strerror(last.host_error);
  return Utf8(TrimTrailing(ErrorDescription(status)));
}

bool RegularFileOrMissing(const std::string& host_path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(host_path, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return true;
  Fail(host_path, std::filesystem::is_directory(st) ? "is a directory, not an archive"
                                                    : "not a regular file; only files are archives");
  return false;
}

std::string Utf8(std::string_view cp437) {
  return Cp437ToUtf8(cp437, true);
}

std::optional<PathText> DosFilePath(const std::string& host_path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(host_path, ec).lexically_normal();
  if (ec || !full.has_filename()) {
    Fail(host_path, "not a file name");
    return std::nullopt;
  }
  std::optional<std::string> name = Utf8ToCp437(full.filename().string());
  if (!name || name->size() > kMaxPath - 3) {
    Fail(host_path, "the file name cannot be written as a DOS name");
    return std::nullopt;
  }
  if (!std::filesystem::is_directory(full.parent_path(), ec)) {
    const std::string given = std::filesystem::path(host_path).parent_path().string();
    Fail(host_path, "no such directory " + (given.empty() ? full.parent_path().string() : given));
    return std::nullopt;
  }
  std::optional<PathText> dir = MapDirectory(full.parent_path(), host_path);
  if (!dir) return std::nullopt;
  return PathText(dir->view()) + *name;
}

bool FileExists(const PathText& path) {
  return dos::HostPath(path).has_value();
}

std::optional<PathText> ArchivePath(std::string* host_path) {
  std::optional<PathText> path = DosFilePath(*host_path);
  if (!path || FileExists(*path)) return path;
  const PathText lzh = CreatedArchiveName(*path);
  if (lzh == *path || !FileExists(lzh)) return path;
  *host_path += lzh.view().substr(path->size());
  return lzh;
}

std::string CreatedHostName(const std::string& host_path, const PathText& asked) {
  const PathText made = CreatedArchiveName(asked);
  return host_path + Utf8(made.view().substr(asked.size()));
}

std::string EntriesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::optional<PathText> DosDirectoryPath(const std::string& host_dir) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(host_dir, ec).lexically_normal();
  if (ec || !std::filesystem::is_directory(full, ec)) {
    Fail(host_dir, "no such directory");
    return std::nullopt;
  }
  return MapDirectory(full, host_dir);
}

StatusCode CreatePartialFile(const PathText& dir, dos::File* file, PathText* name) {
  static std::mt19937 random{std::random_device{}()};
  StatusCode rc = kFileExists;
  for (int attempt = 0; attempt < 100 && rc == kFileExists; ++attempt) {
    *name = PathText(dir.view()) + "K" + HexText(random(), 7).view() + ".)X(";
    rc = file->CreateNew(*name);
  }
  return rc;
}

bool OpenedEmptyArchive() {
  bool empty = false;
  if (ArchiveStatus() != kNotAnArchive || CheckChainStart(0, &empty) != kOk || !empty) {
    return false;
  }
  ArchiveStatus() = kOk;
  Archive().first_entry_offset = 0;
  Archive().read_position = 0;
  return true;
}

std::uint32_t ArchiveStart() {
  return g_archive_start;
}

std::string BytesText(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

bool OpenForReading(std::string* shown) {
  std::optional<PathText> path = ArchivePath(shown);
  const std::string& host_path = *shown;
  if (path && !RegularFileOrMissing(host_path)) return false;
  if (!path) return false;
  OpenArchive(*path, dos::OpenMode::kRead);
  g_archive_start = 0;
  // An update program shows the payload behind its image.
  if (ProgramPayload p = OpenProgramPayload(*path, host_path); p != ProgramPayload::kNotAProgram) {
    g_archive_start = Archive().first_entry_offset;
    return p == ProgramPayload::kOpened;
  }
  if (ArchiveStatus() != kOk && !OpenedEmptyArchive()) {
    FailStatus(host_path, ArchiveStatus());
    return false;
  }
  return true;
}

}  // namespace kelp::tool
