#include "read_commands.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/decoder.h"
#include "catalogue/archive_survey.h"
#include "catalogue/entry_decoding.h"
#include "catalogue/entry_text.h"
#include "catalogue/json_writer.h"
#include "common/dos_time.h"
#include "common/worker_pool.h"
#include "platform/cp437.h"
#include "platform/host_paths.h"
#include "platform/partial_files.h"
#include "build_update.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

std::string DateText(const EntryHeader& h) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (h.FileDate() >> 9),
                (h.FileDate() >> 5) & 15u, h.FileDate() & 31u, h.FileTime() >> 11,
                (h.FileTime() >> 5) & 63u, (h.FileTime() & 31u) * 2);
  return text;
}

void EntryJson(JsonWriter& j, const ArchiveEntry& e) {
  const EntryHeader& h = e.header;
  char key[16];
  std::snprintf(key, sizeof key, "%08X", h.EntryKey());
  j.BeginObject()
      .Key("name").Cp437Text(h.Name())
      .Key("method").Cp437Text(h.MethodId())
      .Key("header_size").Number(h.HeaderSize())
      .Key("checksum").Number(h.Checksum())
      .Key("packed_size").Number(h.PackedSize())
      .Key("unpacked_size").Number(h.UnpackedSize())
      .Key("file_time").Number(h.FileTime())
      .Key("file_date").Number(h.FileDate())
      .Key("date").HostText(DateText(h))
      .Key("attribute").Number(h.Attribute())
      .Key("entry_key").Number(h.EntryKey())
      .Key("entry_key_hex").HostText(key)
      .Key("topic_file").Cp437Text(h.TopicFile())
      .Key("subject").Cp437Text(h.Subject())
      .Key("author").Cp437Text(h.Author())
      .Key("keywords").Cp437Text(h.Keywords())
      .Key("data_crc").Number(h.DataCrc())
      .Key("data_position").Number(e.data_position)
      .EndObject();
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

// "ARCHIVE: entry N (NAME)", naming an entry in a message.
std::string EntryWhere(const std::string& archive, std::size_t index, const EntryHeader& h) {
  return archive + ": entry " + std::to_string(index + 1) + " (" + Utf8(h.Name()) + ")";
}

// What went wrong reading an entry, in words: the shape of its header, or its status.
std::string EntryFailure(const EntryHeader& h, StatusCode status) {
  if (std::string shape = HeaderShapeFault(h); status == kBadArchiveHeader && !shape.empty())
    return "damaged: " + Utf8(shape);
  return StatusWords(status);
}

int ListOne(JsonWriter* json, std::string archive, bool several) {
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  const std::string failure =
      s.complete() ? "" : archive + ": after entry " + std::to_string(s.entries.size());
  if (json != nullptr) {
    // One JSON object: the archive header's title and count, what the walk
    // found, and one entry object a line. With several archives each object
    // names its archive first.
    JsonWriter& j = *json;
    if (several) j.Break();
    j.BeginObject();
    if (several) j.Key("archive").HostText(archive);
    j.Key("title").Cp437Text(s.header.Title()).Key("archive_header").Bool(s.has_header);
    j.Key("stored_count");
    if (s.has_header) {
      j.Number(s.header.EntryCount());
    } else {
      j.Null();
    }
    j.Key("entries_found").Number(s.entries.size()).Key("complete").Bool(s.complete());
    j.Key("entries").BeginArray();
    for (const ArchiveEntry& e : s.entries) EntryJson(j.Break(), e);
    j.Break().EndArray().EndObject();
    std::fputs(j.Take().c_str(), stdout);
  } else {
    if (several) std::printf("%s:\n", Shown(archive).c_str());
    if (ArchiveStart() != 0) PrintUpdateDescription(archive);
    std::printf("Title:   %s%s\n", Utf8(s.header.Title()).c_str(),
                s.has_header ? "" : "  (no archive header)");
    std::printf("Entries: %zu", s.entries.size());
    if (s.has_header && s.header.EntryCount() != s.entries.size()) {
      std::printf("  (the archive header says %u)", s.header.EntryCount());
    }
    std::printf("\n\n%-12s %-12s %8s %8s %-6s %-19s %-8s %s\n", "Name", "Topic", "Unpacked",
                "Packed", "Method", "Date", "Key", "Subject");
    for (const ArchiveEntry& e : s.entries) {
      const EntryHeader& h = e.header;
      std::printf("%-12s %-12s %8u %8u %-6s %-19s %08X %s\n", Utf8(h.Name()).c_str(),
                  Utf8(h.TopicFile()).c_str(), h.UnpackedSize(), h.PackedSize(),
                  Utf8(h.MethodId()).c_str(), DateText(h).c_str(), h.EntryKey(),
                  Utf8(h.Subject()).c_str());
    }
  }
  std::fflush(stdout);
  if (!s.complete()) return FailStatus(failure, s.walk_status);
  if (s.misshapen_entries > 0) return Fail(archive, Utf8(s.first_misshapen));
  return 0;
}

// Checks one archive: every header, then the data of every entry, decoded on
// the pool and reported in entry order; a summary ends the report.
int TestOne(WorkerPool& pool, std::string archive, Verbosity verbosity) {
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  int result = 0;
  if (s.leading_bytes > 0) {
    result = Fail(archive, BytesText(s.leading_bytes) +
                               " before the first entry: the archive is damaged at its start");
  }
  std::size_t damaged = 0;
  ReadEntriesInOrder<StatusCode>(
      pool, s.entries,
      [](const ArchiveEntry&, EntryText& text) {
        return text.Read([](std::span<const std::uint8_t>) {});
      },
      [&](std::size_t i, StatusCode& status) {
        const EntryHeader& h = s.entries[i].header;
        if (status != kOk) {
          Fail(EntryWhere(archive, i, h), EntryFailure(h, status));
          ++damaged;
        } else if (verbosity == Verbosity::kVerbose) {
          std::printf("%s: %s: OK\n", Shown(archive).c_str(), Utf8(h.Name()).c_str());
        }
        return true;
      });
  if (damaged > 0) result = 1;
  if (!s.complete()) {
    std::string where = "entry " + std::to_string(s.entries.size() + 1);
    if (s.walk_status == kBadArchiveHeader) where += " (" + Utf8(s.stopped_at.Name()) + ")";
    FailStatus(archive + ": " + where, s.walk_status);
    result = 1;
  } else if (!s.trailer_fault.empty()) {
    result = Fail(archive, s.trailer_fault);
  } else if (s.header_behind_terminator && s.header.EntryCount() != s.entries.size()) {
    // Only a warning: stored archives hold such counts.
    const std::size_t count = s.entries.size();
    std::fputs(Shown("kelp-archive: warning: " + archive + ": the archive header says " +
                     std::to_string(s.header.EntryCount()) + " entries, " +
                     std::to_string(count) + (count == 1 ? " was" : " were") + " found")
                   .c_str(),
               stderr);
    std::fputc('\n', stderr);
  }
  const std::string entries = std::to_string(s.entries.size()) +
                              (s.complete() ? "" : " readable") +
                              (s.entries.size() == 1 ? " entry" : " entries");
  if (damaged > 0) {
    std::printf("%s: %zu of %s damaged\n", Shown(archive).c_str(), damaged, entries.c_str());
  } else if (result == 0 && verbosity != Verbosity::kQuiet) {
    std::printf("%s: OK, %s\n", Shown(archive).c_str(), EntriesText(s.entries.size()).c_str());
  }
  return result;
}

}  // namespace

int RunList(const Parsed& p) {
  const bool json = p.Has("--json");
  const bool several = p.operands.size() > 1;
  JsonWriter writer;
  if (json && several) writer.BeginArray();
  int result = 0;
  for (std::size_t i = 0; i < p.operands.size(); ++i) {
    if (!json && several && i > 0) std::printf("\n");
    if (ListOne(json ? &writer : nullptr, p.operands[i], several) != 0) result = 1;
  }
  if (json && several) std::fputs(writer.Break().EndArray().Take().c_str(), stdout);
  return result;
}

int RunTest(const Parsed& p) {
  unsigned jobs = 0;
  Verbosity verbosity = Verbosity::kNormal;
  if (!JobsOption("test", p, &jobs) || !VerbosityOption("test", p, &verbosity))
    return cli::kUsageExit;
  WorkerPool pool(jobs > 1 ? jobs : 0);
  int result = 0;
  for (const std::string& archive : p.operands) {
    if (TestOne(pool, archive, verbosity) != 0) result = 1;
  }
  return result;
}

int RunExtract(const Parsed& p) {
  unsigned jobs = 0;
  Verbosity verbosity = Verbosity::kNormal;
  if (!JobsOption("extract", p, &jobs) || !VerbosityOption("extract", p, &verbosity))
    return cli::kUsageExit;
  const bool force = p.Has("--force");
  std::string archive = p.operands[0];
  EntrySelection selection;
  if (!selection.Add({p.operands.begin() + 1, p.operands.end()})) return 1;
  const std::string dir = p.Value("-C", ".");
  ArchiveSession session;
  std::optional<PathText> out_dir = DosDirectoryPath(dir, true);
  if (!out_dir) return 1;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  const std::vector<ArchiveEntry> entries = selection.Select(s.entries);
  // The host files this extraction has written, with the entry each holds:
  // no entry is written over another.
  std::map<std::string, std::string> written;
  int result = 0;
  // Writes one entry, its text read by read, under its name in DIR.
  const auto place = [&](const ArchiveEntry& e, EntryText& text) {
    const PathText entry_name = e.header.Name();
    const std::string shown = Utf8(entry_name);
    std::optional<PathText> file_name = SafeFileName(entry_name);
    if (!file_name) {
      result = Fail(shown, "the entry has no file name to write it under");
      return;
    }
    if (out_dir->size() + file_name->size() > kMaxPath) {
      result = Fail(shown, "skipped: the name is too long to be written in " + dir);
      return;
    }
    const PathText target = PathText(out_dir->view()) + file_name->view();
    StatusCode rc = kOk;
    const std::optional<std::string> host = dos::HostPath(target, true, &rc);
    if (!host) {
      result = FailStatus(shown, rc);
      return;
    }
    const std::string host_name = host::FileNameOf(*host);
    if (auto it = written.find(*host); it != written.end()) {
      result = Fail(shown, "skipped: entry " + it->second + " was written under the name " +
                               host_name + " in this extraction");
      return;
    }
    if (!force && host::ExistsNoFollow(*host)) {
      result = Fail(shown, "kept the existing " + host_name + " in " + dir +
                               " (--force replaces it)");
      return;
    }
    // The bytes go to a new file of our own that then takes the entry's name
    // in one step: a link standing under that name is never followed out of
    // DIR, the file keeps the mode of a new file, and a failed entry, or a
    // break, leaves nothing behind.
    dos::File out;
    PathText partial;
    host::PartialFileGuard guard([&]() -> std::optional<std::string> {
      rc = CreatePartialFile(*out_dir, &out, &partial);
      if (rc != kOk) return std::nullopt;
      return dos::HostPath(partial);
    });
    if (rc != kOk) {
      result = FailStatus(shown, rc);
      return;
    }
    std::uint64_t size = 0;
    const StatusCode status = text.Read([&](std::span<const std::uint8_t> b) {
      if (rc == kOk) rc = out.WriteExact(b.data(), static_cast<std::uint32_t>(b.size()));
      size += b.size();
    });
    if (status != kOk) {
      out.Close();
      dos::DeleteFile(partial);
      result = Fail(shown, EntryFailure(e.header, status));
      return;
    }
    // A stamp that names no real moment is not set: the file keeps the time of writing.
    if (rc == kOk && ValidDosTime(e.header.TimeStamp())) rc = out.SetTime(e.header.TimeStamp());
    if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
    // Without --force the file takes a name that must still be free: one
    // that appeared meanwhile is kept, never replaced.
    if (rc == kOk) rc = force ? dos::ReplaceFile(partial, target, dos::Inherit::kNothing)
                              : dos::LinkFile(partial, target);
    if (rc == kOk && !force) rc = dos::DeleteFile(partial);
    if (rc != kOk) {
      dos::DeleteFile(partial);
      if (rc == kFileExists) {
        result = Fail(shown, "kept " + host_name + ", which appeared in " + dir +
                                 " while the entry was written (--force replaces it)");
      } else {
        result = FailStatus(shown, rc);
      }
      return;
    }
    written.emplace(*host, shown);
    if (verbosity == Verbosity::kVerbose) {
      std::printf("%s: %s, %s\n", shown.c_str(), Shown(*host).c_str(), BytesText(size).c_str());
    } else if (verbosity == Verbosity::kNormal) {
      std::printf("%s\n", Shown(host_name).c_str());
    }
  };
  WorkerPool pool(jobs > 1 ? jobs : 0);
  // A text held whole comes back to this thread to be written; a streamed
  // one is written as it is read, on this thread.
  ReadEntriesInOrder<std::optional<DecodedEntry>>(
      pool, entries,
      [&](const ArchiveEntry& e, EntryText& text) -> std::optional<DecodedEntry> {
        if (text.streamed()) {
          place(e, text);
          return std::nullopt;
        }
        DecodedEntry d;
        d.status = text.Read([&d](std::span<const std::uint8_t> b) { d.bytes.assign(b.begin(), b.end()); });
        return d;
      },
      [&](std::size_t i, std::optional<DecodedEntry>& d) {
        if (d) {
          EntryText held(&*d);
          place(entries[i], held);
        }
        return true;
      });
  if (selection.ReportUnmatched(archive)) result = 1;
  if (!s.complete()) result = FailStatus(archive, s.walk_status);
  return result;
}

int RunPrint(const Parsed& p) {
  unsigned jobs = 0;
  if (!JobsOption("print", p, &jobs)) return cli::kUsageExit;
  const bool text = p.Has("--text");
  std::string archive = p.operands[0];
  EntrySelection selection;
  if (!selection.Add({p.operands.begin() + 1, p.operands.end()})) return 1;
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  const std::vector<ArchiveEntry> entries = selection.Select(s.entries);
  int result = 0;
  const auto write = [](std::span<const std::uint8_t> b) {
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), stdout);
  };
  // An entry's bytes, or with --text its terminal text, as they are read.
  const auto print = [&](EntryText& t) {
    TerminalTextStream terminal;
    const StatusCode status = t.Read([&](std::span<const std::uint8_t> b) {
      if (!text) return write(b);
      const std::string utf8 = terminal.Feed(b);
      write({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()});
    });
    if (text) {
      const std::string rest = terminal.End();
      write({reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()});
    }
    return status;
  };
  WorkerPool pool(jobs > 1 ? jobs : 0);
  ReadEntriesInOrder<std::optional<DecodedEntry>>(
      pool, entries,
      [&](const ArchiveEntry&, EntryText& t) -> std::optional<DecodedEntry> {
        DecodedEntry d;
        if (t.streamed()) {
          d.status = print(t);
          d.bytes.clear();
          return d;  // written already
        }
        d.status = t.Read([&d](std::span<const std::uint8_t> b) { d.bytes.assign(b.begin(), b.end()); });
        return d;
      },
      [&](std::size_t i, std::optional<DecodedEntry>& d) {
        // A held text is written here, in entry order; a streamed one was written as it was read.
        EntryText held(&*d);
        const StatusCode status = d->bytes.empty() ? d->status : print(held);
        std::fflush(stdout);
        if (status != kOk) {
          result = Fail(Utf8(entries[i].header.Name()), EntryFailure(entries[i].header, status));
          return false;
        }
        // Output that cannot be written ends the command; the caller says so.
        if (std::ferror(stdout)) {
          result = 1;
          return false;
        }
        return true;
      });
  if (result != 0) return result;
  if (selection.ReportUnmatched(archive)) result = 1;
  if (!s.complete()) result = FailStatus(archive, s.walk_status);
  return result;
}

}  // namespace kelp::tool
