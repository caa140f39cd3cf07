#include "read_commands.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "common/dos_time.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "services/file_names.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

// Closes the archive and resets the unit when a command ends.
struct ArchiveSession {
  ~ArchiveSession() { ResetArchiveUnit(); }
};

struct Entry {
  EntryHeader header;
  std::uint32_t data_position = 0;
};

// Reads every entry header of the open archive; false (with the status in
// ArchiveStatus) when the walk stops before the terminator.
bool ReadDirectory(std::vector<Entry>* entries) {
  ArchiveStatus() = kOk;
  Archive().read_position = Archive().first_entry_offset;
  Entry e;
  while (ReadEntryHeader(e.header, e.data_position)) entries->push_back(e);
  return ArchiveStatus() == kOk;
}

std::string DateText(const EntryHeader& h) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (h.FileDate() >> 9),
                (h.FileDate() >> 5) & 15u, h.FileDate() & 31u, h.FileTime() >> 11,
                (h.FileTime() >> 5) & 63u, (h.FileTime() & 31u) * 2);
  return text;
}

// A JSON string of a code page 437 text, as UTF-8.
std::string Json(std::string_view cp437) {
  std::string utf8 = Cp437ToUtf8(cp437, false);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void PrintJson(const Entry& e) {
  const EntryHeader& h = e.header;
  std::printf(
      "{\"name\":%s,\"method\":%s,\"header_size\":%u,\"checksum\":%u,\"packed_size\":%u,"
      "\"unpacked_size\":%u,\"file_time\":%u,\"file_date\":%u,\"date\":\"%s\",\"attribute\":%u,"
      "\"entry_key\":%u,\"entry_key_hex\":\"%08X\",\"topic_file\":%s,\"subject\":%s,"
      "\"author\":%s,\"keywords\":%s,\"data_crc\":%u,\"data_position\":%u}",
      Json(h.Name()).c_str(), Json(h.MethodId()).c_str(), h.HeaderSize(), h.Checksum(),
      h.PackedSize(), h.UnpackedSize(), h.FileTime(), h.FileDate(), DateText(h).c_str(),
      h.Attribute(), h.EntryKey(), h.EntryKey(), Json(h.TopicFile()).c_str(),
      Json(h.Subject()).c_str(), Json(h.Author()).c_str(), Json(h.Keywords()).c_str(), h.DataCrc(),
      e.data_position);
}

// The bare file name an entry is written under: what follows the last
// drive, directory or '/' delimiter, whole; never "." or "..".
std::optional<PathText> SafeFileName(const PathText& entry_name) {
  std::string_view name = entry_name.view();
  if (std::size_t cut = name.find_last_of(":\\/"); cut != std::string_view::npos)
    name.remove_prefix(cut + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return PathText(name);
}

bool NameMatches(const PathText& entry_name, const std::string& wanted) {
  Text entry_upper = UpperText(entry_name);
  std::optional<std::string> cp437 = Utf8ToCp437(wanted);
  if (!cp437) return false;
  Text wanted_upper = UpperText(*cp437);
  // README names the entry "README." too: the dot only says the extension is empty.
  auto same = [&](const Text& name) { return name == wanted_upper || name == wanted_upper + "."; };
  return same(entry_upper) || same(UpperText(JustFilename(entry_name)));
}

// What is wrong with a header the walk accepted: a HeaderSize other than
// 187 + the name length, or stored data whose two sizes differ; empty when sound.
std::string HeaderShapeFault(const EntryHeader& h) {
  const unsigned expected = kEntryHeaderFixedSize + h.NameLength();
  if (h.HeaderSize() != expected) {
    return "header size " + std::to_string(h.HeaderSize()) + " is not 187 + the name length (" +
           std::to_string(expected) + ")";
  }
  if (h.MethodChar() == '0' && h.PackedSize() != h.UnpackedSize()) {
    return "stored entry whose sizes differ (" + std::to_string(h.PackedSize()) + " packed, " +
           std::to_string(h.UnpackedSize()) + " unpacked)";
  }
  return "";
}

// Checks what follows the terminator at offset terminator: nothing, or an
// archive header; true (damage reported) for anything else. A stored count
// that differs from the entries found is only a warning: stored archives
// hold such counts.
bool TrailerFault(const std::string& archive, std::uint32_t terminator, std::size_t count) {
  std::uint32_t size = 0;
  if (StatusCode e = Archive().file.Size(&size)) return FailStatus(archive, e) != 0;
  const std::uint64_t behind = std::uint64_t{size} - terminator - 1;
  if (behind == 0) return false;
  if (behind != static_cast<std::uint64_t>(kArchiveHeaderSize)) {
    Fail(archive, BytesText(behind) + " behind the terminator: " +
                      (behind < static_cast<std::uint64_t>(kArchiveHeaderSize)
                           ? "a partial archive header"
                           : "more than an archive header"));
    return true;
  }
  ArchiveHeader header;
  ArchiveStatus() = kOk;
  ReadArchiveHeader(header);
  if (ArchiveStatus() != kOk) {
    Fail(archive, "the 129 bytes behind the terminator are no archive header");
    return true;
  }
  if (header.EntryCount() != count) {
    std::fprintf(stderr, "kelp-archive: warning: %s: the archive header says %u entries, %zu %s found\n",
                 archive.c_str(), header.EntryCount(), count, count == 1 ? "was" : "were");
  }
  return false;
}

}  // namespace

int RunList(const Args& args) {
  Parsed p = Parse(args, {}, {"--json"});
  if (!p.error.empty()) return Fail("list", p.error);
  if (p.positional.size() != 1) return Fail("list", "usage: list ARCHIVE [--json]");
  std::string archive = p.positional[0];
  const bool json = p.options.count("--json") != 0;
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  ArchiveHeader header;
  ReadArchiveHeader(header);
  const bool has_header = ArchiveStatus() == kOk;
  std::vector<Entry> entries;
  const bool complete = ReadDirectory(&entries);
  const StatusCode status = ArchiveStatus();
  const std::string failure =
      complete ? "" : archive + ": after entry " + std::to_string(entries.size());
  if (json) {
    // One JSON object: the archive header's title and count, what the walk
    // found, and one entry object a line.
    std::printf(
        "{\"title\":%s,\"archive_header\":%s,\"stored_count\":%s,"
        "\"entries_found\":%zu,\"complete\":%s,\"entries\":[\n",
        Json(header.Title()).c_str(), has_header ? "true" : "false",
        has_header ? std::to_string(header.EntryCount()).c_str() : "null", entries.size(),
        complete ? "true" : "false");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      PrintJson(entries[i]);
      std::printf("%s\n", i + 1 < entries.size() ? "," : "");
    }
    std::printf("]}\n");
  } else {
    std::printf("Title:   %s%s\n", Utf8(header.Title()).c_str(),
                has_header ? "" : "  (no archive header)");
    std::printf("Entries: %zu", entries.size());
    if (has_header && header.EntryCount() != entries.size()) {
      std::printf("  (the archive header says %u)", header.EntryCount());
    }
    std::printf("\n\n%-12s %-12s %8s %8s %-6s %-19s %-8s %s\n", "Name", "Topic", "Unpacked",
                "Packed", "Method", "Date", "Key", "Subject");
    for (const Entry& e : entries) {
      const EntryHeader& h = e.header;
      std::printf("%-12s %-12s %8u %8u %-6s %-19s %08X %s\n", Utf8(h.Name()).c_str(),
                  Utf8(h.TopicFile()).c_str(), h.UnpackedSize(), h.PackedSize(),
                  Utf8(h.MethodId()).c_str(), DateText(h).c_str(), h.EntryKey(),
                  Utf8(h.Subject()).c_str());
    }
  }
  std::fflush(stdout);
  if (!complete) return FailStatus(failure, status);
  return 0;
}

int RunTest(const Args& args) {
  Parsed p = Parse(args, {});
  if (!p.error.empty()) return Fail("test", p.error);
  if (p.positional.size() != 1) return Fail("test", "usage: test ARCHIVE");
  std::string archive = p.positional[0];
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  ArchiveStatus() = kOk;
  int result = 0;
  // The search for the first method ID steps over anything, a damaged first
  // header included: bytes before the first entry are damage.
  if (std::uint32_t leading = Archive().first_entry_offset - ArchiveStart(); leading > 0) {
    result = Fail(archive, BytesText(leading) +
                               " before the first entry: the archive is damaged at its start");
  }
  Archive().read_position = Archive().first_entry_offset;
  std::size_t count = 0;
  for (;;) {
    Entry e;
    if (!ReadEntryHeader(e.header, e.data_position)) {
      if (ArchiveStatus() == kOk) break;
      std::string where = "entry " + std::to_string(count + 1);
      if (ArchiveStatus() == kBadArchiveHeader) where += " (" + Utf8(e.header.Name()) + ")";
      return FailStatus(archive + ": " + where, ArchiveStatus());
    }
    ++count;
    const std::uint32_t next = Archive().read_position;
    if (std::string fault = HeaderShapeFault(e.header); !fault.empty()) {
      result = Fail(
          archive + ": entry " + std::to_string(count) + " (" + Utf8(e.header.Name()) + ")", fault);
      continue;
    }
    SetExtractSink([](const std::uint8_t*, std::uint16_t) {});
    ExtractEntry(e.header, e.data_position);
    if (ArchiveStatus() != kOk) {
      return FailStatus(
          archive + ": entry " + std::to_string(count) + " (" + Utf8(e.header.Name()) + ")",
          ArchiveStatus());
    }
    Archive().read_position = next;
  }
  if (TrailerFault(archive, Archive().read_position, count)) result = 1;
  if (result != 0) return result;
  std::printf("%s: OK, %s\n", archive.c_str(), EntriesText(count).c_str());
  return 0;
}

int RunExtract(const Args& args) {
  Parsed p = Parse(args, {"-C"});
  if (!p.error.empty()) return Fail("extract", p.error);
  if (p.positional.empty()) return Fail("extract", "usage: extract ARCHIVE [NAME ...] [-C DIR]");
  std::string archive = p.positional[0];
  const std::vector<std::string> names(p.positional.begin() + 1, p.positional.end());
  const std::string dir = p.options.count("-C") ? p.options["-C"] : ".";
  ArchiveSession session;
  std::optional<PathText> out_dir = DosDirectoryPath(dir);
  if (!out_dir) return 1;
  if (!OpenForReading(&archive)) return 1;
  std::vector<Entry> entries;
  const bool complete = ReadDirectory(&entries);
  const StatusCode walk_status = ArchiveStatus();
  std::vector<bool> found(names.size(), false);
  // The host files this extraction has written, with the entry each holds:
  // no entry is written over another.
  std::map<std::string, std::string> written;
  int result = 0;
  for (const Entry& e : entries) {
    const PathText entry_name = e.header.Name();
    bool wanted = names.empty();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (NameMatches(entry_name, names[i])) wanted = found[i] = true;
    }
    if (!wanted) continue;
    const std::string shown = Utf8(entry_name);
    std::optional<PathText> file_name = SafeFileName(entry_name);
    if (!file_name) {
      result = Fail(shown, "the entry has no file name to write it under");
      continue;
    }
    if (out_dir->size() + file_name->size() > kMaxPath) {
      result = Fail(shown, "skipped: the name is too long to be written in " + dir);
      continue;
    }
    const PathText target = PathText(out_dir->view()) + file_name->view();
    StatusCode rc = kOk;
    const std::optional<std::string> host = dos::HostPath(target, true, &rc);
    if (!host) {
      result = FailStatus(shown, rc);
      continue;
    }
    const std::string host_name = std::filesystem::path(*host).filename().string();
    if (auto it = written.find(*host); it != written.end()) {
      result = Fail(shown, "skipped: entry " + it->second + " was written under the name " +
                               host_name + " in this extraction");
      continue;
    }
    // The bytes go to a new file of our own that then takes the entry's name
    // in one step: a link already standing under that name is replaced, never
    // followed out of DIR, the file keeps the mode of a new file, and a failed
    // entry leaves nothing behind.
    dos::File out;
    PathText partial;
    rc = CreatePartialFile(*out_dir, &out, &partial);
    if (rc != kOk) {
      result = FailStatus(shown, rc);
      continue;
    }
    StatusCode write_status = kOk;
    SetExtractSink([&](const std::uint8_t* block, std::uint16_t count) {
      if (write_status == kOk) write_status = out.WriteExact(block, count);
    });
    ExtractEntry(e.header, e.data_position, target);
    rc = ArchiveStatus() != kOk ? ArchiveStatus() : write_status;
    // A stamp that names no real moment is not set: the file keeps the time of writing.
    if (rc == kOk && ValidDosTime(e.header.TimeStamp())) rc = out.SetTime(e.header.TimeStamp());
    if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
    if (rc == kOk) rc = dos::ReplaceFile(partial, target, dos::Inherit::kNothing);
    if (rc != kOk) {
      dos::DeleteFile(partial);
      result = FailStatus(shown, rc);
      continue;
    }
    written.emplace(*host, shown);
    std::printf("%s\n", host_name.c_str());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!found[i]) result = Fail(names[i], "no such entry in " + archive);
  }
  if (!complete) result = FailStatus(archive, walk_status);
  return result;
}

int RunPrint(const Args& args) {
  Parsed p = Parse(args, {});
  if (!p.error.empty()) return Fail("print", p.error);
  if (p.positional.size() != 2) return Fail("print", "usage: print ARCHIVE NAME");
  std::string archive = p.positional[0];
  const std::string& name = p.positional[1];
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  std::vector<Entry> entries;
  const bool complete = ReadDirectory(&entries);
  const StatusCode walk_status = ArchiveStatus();
  for (const Entry& e : entries) {
    if (!NameMatches(e.header.Name(), name)) continue;
    SetExtractSink([](const std::uint8_t* block, std::uint16_t count) {
      std::fwrite(block, 1, count, stdout);
    });
    ExtractEntry(e.header, e.data_position);
    std::fflush(stdout);
    if (ArchiveStatus() != kOk) return FailStatus(Utf8(e.header.Name()), ArchiveStatus());
    return 0;
  }
  if (!complete) return FailStatus(archive, walk_status);
  return Fail(name, "no such entry in " + archive);
}

}  // namespace kelp::tool
