#include "build_update.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "driver/program_image.h"
#include "driver/text_buffer.h"
#include "driver/topic_name.h"
#include "platform/dos_files.h"
#include "platform/own_program.h"
#include "services/file_names.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "build-update";

// The update program the tool was installed with: beside it, or in the build
// tree's kelp_update folder next to the tool's own.
std::optional<fs::path> DefaultProgram() {
  fs::path self = dos::ProgramHostPath();
  if (self.empty()) return std::nullopt;
  std::error_code ec;
  for (const fs::path& candidate :
       {self.parent_path() / "kelp-update",
        self.parent_path().parent_path() / "kelp_update" / "kelp-update"}) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// An entry seen before, by topic file (upper case) and key.
struct KeyedEntry {
  std::size_t number = 0;
  std::string name;
};

// Checks that the payload is an archive the update can install from: its
// first entry at offset 0, every header and every entry's data sound, at
// least one entry, every topic file a name the update takes, every key not
// 0 and not that of another entry of the same topic, every text without a
// Ctrl-Z before its end, and the archive header as the file's last bytes.
// Prints the reason and gives false when not.
bool CheckPayload(const std::string& host_path, const PathText& path, std::size_t* entries) {
  OpenArchive(path, dos::OpenMode::kRead);
  if (ArchiveStatus() != kOk) {
    if (OpenedEmptyArchive())
      Fail(host_path, "the payload holds no entries");
    else
      FailStatus(host_path, ArchiveStatus());
    return false;
  }
  if (Archive().first_entry_offset != 0) {
    Fail(host_path, "bytes stand before the first entry");
    return false;
  }
  Archive().read_position = 0;
  std::size_t count = 0;
  std::map<std::pair<std::string, std::uint32_t>, KeyedEntry> keys;
  for (;;) {
    EntryHeader h;
    std::uint32_t data_position = 0;
    if (!ReadEntryHeader(h, data_position)) {
      if (ArchiveStatus() == kOk) break;
      FailStatus(host_path + ": entry " + std::to_string(count + 1), ArchiveStatus());
      return false;
    }
    ++count;
    const std::string shown =
        host_path + ": entry " + std::to_string(count) + " (" + Utf8(h.Name()) + ")";
    if (const TopicNameFault fault = CheckTopicName(h.TopicFile().view());
        fault != TopicNameFault::kNone) {
      Fail(shown, "its topic file '" + Utf8(h.TopicFile()) + "' " + TopicNameFaultText(fault));
      return false;
    }
    // The update installs an entry unless its topic archive holds its key.
    if (h.EntryKey() == 0) {
      Fail(shown, "its key is 00000000; key each entry by its text (add does so without --key)");
      return false;
    }
    const auto [seen, fresh] = keys.try_emplace(
        {UpperText(h.TopicFile().view()).str(), h.EntryKey()}, KeyedEntry{count, Utf8(h.Name())});
    if (!fresh) {
      Fail(shown, "its key is that of entry " + std::to_string(seen->second.number) + " (" +
                      seen->second.name + ") of " + Utf8(h.TopicFile()) +
                      "; the update would install only one of them");
      return false;
    }
    const std::uint32_t next = Archive().read_position;
    // A Ctrl-Z before the last byte: the reader's editor would end the text there.
    bool mark_last = false;
    bool mark_inside = false;
    SetExtractSink([&](const std::uint8_t* block, std::uint16_t n) {
      if (n == 0) return;
      if (mark_last) mark_inside = true;
      const void* mark = std::memchr(block, kEndOfText, n);
      if (mark != nullptr && mark != block + n - 1) mark_inside = true;
      mark_last = block[n - 1] == kEndOfText;
    });
    ExtractEntry(h, data_position);
    if (ArchiveStatus() != kOk) {
      FailStatus(shown, ArchiveStatus());
      return false;
    }
    if (mark_inside) {
      Fail(shown, "its text holds a Ctrl-Z (end-of-text mark) before its end");
      return false;
    }
    Archive().read_position = next;
  }
  const std::uint32_t end = FindArchiveEnd();
  std::uint32_t size = 0;
  Archive().file.Size(&size);
  ArchiveHeader header;
  ReadArchiveHeader(header);
  if (ArchiveStatus() != kOk || size != end + kArchiveHeaderSize) {
    Fail(host_path, "the archive header does not follow the terminator as the file's last bytes");
    return false;
  }
  *entries = count;
  return true;
}

// Appends count bytes of from, read from its current position, to to.
StatusCode CopyBytes(dos::File& from, dos::File& to, std::uint32_t count) {
  std::vector<std::uint8_t> buffer(1 << 16);
  while (count > 0) {
    std::uint32_t n = std::min<std::uint32_t>(count, buffer.size());
    if (StatusCode rc = from.ReadExact(buffer.data(), n)) return rc;
    if (StatusCode rc = to.WriteExact(buffer.data(), n)) return rc;
    count -= n;
  }
  return kOk;
}

// Writes the program's image and then the payload into a fresh file in dir,
// flushed to disk; *partial receives its name.
StatusCode WriteUpdate(const PathText& program, std::uint32_t image, const PathText& payload,
                       const PathText& dir, PathText* partial) {
  dos::File prog, data, out;
  std::uint32_t payload_size = 0;
  if (StatusCode rc = prog.Open(program, dos::OpenMode::kRead)) return rc;
  if (StatusCode rc = data.Open(payload, dos::OpenMode::kRead)) return rc;
  if (StatusCode rc = data.Size(&payload_size)) return rc;
  if (StatusCode rc = CreatePartialFile(dir, &out, partial)) return rc;
  StatusCode rc = CopyBytes(prog, out, image);
  if (rc == kOk) rc = CopyBytes(data, out, payload_size);
  if (rc == kOk) rc = out.Flush();
  if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
  return rc;
}

}  // namespace

int RunBuildUpdate(const Parsed& p) {
  const std::string& payload_host = p.operands[0];
  const std::string& out_host = p.operands[1];
  std::optional<fs::path> program_host;
  if (p.Has("--program")) program_host = p.Value("--program");
  if (!program_host) program_host = DefaultProgram();
  if (!program_host)
    return Fail(kCommand, "no kelp-update beside the tool; name one with --program");

  ArchiveSession session;
  std::optional<PathText> payload = DosFilePath(payload_host);
  std::optional<PathText> program = DosFilePath(program_host->string());
  std::optional<PathText> out = DosFilePath(out_host);
  if (!payload || !program || !out) return 1;
  std::size_t entries = 0;
  if (!CheckPayload(payload_host, *payload, &entries)) return 1;
  CloseArchive();

  // Only the program's image is taken: a payload it already carries is replaced.
  const std::uint32_t image = ImageSize(*program);
  std::error_code ec;
  const std::uintmax_t program_size = fs::file_size(*program_host, ec);
  if (ec) return Fail(program_host->string(), "cannot be read");
  if (image == 0) return Fail(program_host->string(), "not a program file (no MZ or ELF header)");
  if (image > program_size) return Fail(program_host->string(), "the program file is cut off");

  // The new file is written beside OUT and takes its name in one step.
  PathText partial;
  StatusCode rc =
      WriteUpdate(*program, image, *payload, AddBackslash(JustPathname(*out)), &partial);
  if (rc == kOk) rc = dos::ReplaceFile(partial, *out);
  if (rc != kOk) {
    if (!partial.empty()) dos::DeleteFile(partial);
    return FailStatus(out_host, rc);
  }
  const fs::perms mode = fs::status(*program_host, ec).permissions();
  if (!ec) fs::permissions(out_host, mode | fs::perms::owner_exec, ec);
  if (ec) return Fail(out_host, "cannot be made executable: " + ec.message());
  std::printf("%s: update program with %zu payload %s\n", out_host.c_str(), entries,
              entries == 1 ? "entry" : "entries");
  return 0;
}

ProgramPayload OpenProgramPayload(const PathText& path, const std::string& host_path) {
  if (!Archive().file.IsOpen()) return ProgramPayload::kNotAProgram;
  // A file that begins with neither an MZ nor an ELF header is no program;
  // its first bytes, as the open read them, tell without opening it again.
  const ArchiveContext& a = Archive();
  const bool mz = a.lead[0] == 'M' && a.lead[1] == 'Z';
  const bool elf = a.lead[0] == 0x7F && a.lead[1] == 'E' && a.lead[2] == 'L' && a.lead[3] == 'F';
  if (a.lead_size >= 4 && !mz && !elf) return ProgramPayload::kNotAProgram;
  const std::uint32_t image = ImageSize(path);
  if (image == 0) return ProgramPayload::kNotAProgram;
  std::uint32_t size = 0;
  if (StatusCode rc = Archive().file.Size(&size)) {
    FailStatus(host_path, rc);
    return ProgramPayload::kRefused;
  }
  if (image >= size) {
    Fail(host_path, "a program file with no payload appended");
    return ProgramPayload::kRefused;
  }
  StartArchiveAt(image);
  if (StatusCode rc = ArchiveStatus()) {
    FailStatus(host_path + ": the payload behind the program", rc);
    return ProgramPayload::kRefused;
  }
  return ProgramPayload::kOpened;
}

}  // namespace kelp::tool
