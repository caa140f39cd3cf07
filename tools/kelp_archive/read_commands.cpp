#include "read_commands.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/decoder.h"
#include "catalogue/archive_survey.h"
#include "catalogue/entry_decoding.h"
#include "catalogue/entry_text.h"
#include "common/dos_time.h"
#include "common/worker_pool.h"
#include "platform/cp437.h"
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

void PrintJson(const ArchiveEntry& e) {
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

// "ARCHIVE: entry N (NAME)", naming an entry in a message.
std::string EntryWhere(const std::string& archive, std::size_t index, const EntryHeader& h) {
  return archive + ": entry " + std::to_string(index + 1) + " (" + Utf8(h.Name()) + ")";
}

int ListOne(std::string archive, bool json, bool several, bool last) {
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  const std::string failure =
      s.complete() ? "" : archive + ": after entry " + std::to_string(s.entries.size());
  if (json) {
    // One JSON object: the archive header's title and count, what the walk
    // found, and one entry object a line.
    // With several archives each object names its archive first.
    if (several) std::printf("{\"archive\":%s,", Json(Cp437Of(archive)).c_str());
    std::printf(
        "%s\"title\":%s,\"archive_header\":%s,\"stored_count\":%s,"
        "\"entries_found\":%zu,\"complete\":%s,\"entries\":[\n",
        several ? "" : "{", Json(s.header.Title()).c_str(),
        s.has_header ? "true" : "false",
        s.has_header ? std::to_string(s.header.EntryCount()).c_str() : "null", s.entries.size(),
        s.complete() ? "true" : "false");
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
      PrintJson(s.entries[i]);
      std::printf("%s\n", i + 1 < s.entries.size() ? "," : "");
    }
    std::printf("]}%s\n", several && !last ? "," : "");
  } else {
    if (several) std::printf("%s:\n", archive.c_str());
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
    if (several && !last) std::printf("\n");
  }
  std::fflush(stdout);
  if (!s.complete()) return FailStatus(failure, s.walk_status);
  return 0;
}

// Checks one archive: every header, then the data of every entry of a sound
// shape, decoded on the pool and reported in entry order.
int TestOne(WorkerPool& pool, std::string archive, Verbosity verbosity) {
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  int result = 0;
  if (s.leading_bytes > 0) {
    result = Fail(archive, BytesText(s.leading_bytes) +
                               " before the first entry: the archive is damaged at its start");
  }
  // Entries of an impossible shape are reported in their place, not decoded.
  std::vector<ArchiveEntry> decode;
  std::vector<std::size_t> place;
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    if (!HeaderShapeFault(s.entries[i].header).empty()) continue;
    decode.push_back(s.entries[i]);
    place.push_back(i);
  }
  std::size_t reported = 0;
  auto report_until = [&](std::size_t end) {
    for (; reported < end; ++reported) {
      const EntryHeader& h = s.entries[reported].header;
      if (std::string fault = HeaderShapeFault(h); !fault.empty())
        result = Fail(EntryWhere(archive, reported, h), fault);
    }
  };
  bool failed = false;
  DecodeEntriesInOrder<StatusCode>(
      pool, decode, [](const ArchiveEntry&, DecodedEntry& d) { return d.status; },
      [&](std::size_t k, StatusCode& status) {
        const std::size_t i = place[k];
        report_until(i);
        reported = i + 1;
        const EntryHeader& h = s.entries[i].header;
        if (status != kOk) {
          FailStatus(EntryWhere(archive, i, h), status);
          failed = true;
          return false;
        }
        if (verbosity == Verbosity::kVerbose)
          std::printf("%s: %s: OK\n", archive.c_str(), Utf8(h.Name()).c_str());
        return true;
      });
  if (failed) return 1;
  report_until(s.entries.size());
  if (!s.complete()) {
    std::string where = "entry " + std::to_string(s.entries.size() + 1);
    if (s.walk_status == kBadArchiveHeader) where += " (" + Utf8(s.stopped_at.Name()) + ")";
    return FailStatus(archive + ": " + where, s.walk_status);
  }
  if (!s.trailer_fault.empty()) {
    result = Fail(archive, s.trailer_fault);
  } else if (s.header_behind_terminator && s.header.EntryCount() != s.entries.size()) {
    // Only a warning: stored archives hold such counts.
    const std::size_t count = s.entries.size();
    std::fprintf(stderr,
                 "kelp-archive: warning: %s: the archive header says %u entries, %zu %s found\n",
                 archive.c_str(), s.header.EntryCount(), count, count == 1 ? "was" : "were");
  }
  if (result != 0) return result;
  if (verbosity != Verbosity::kQuiet)
    std::printf("%s: OK, %s\n", archive.c_str(), EntriesText(s.entries.size()).c_str());
  return 0;
}

}  // namespace

int RunList(const Parsed& p) {
  const bool json = p.Has("--json");
  const bool several = p.operands.size() > 1;
  if (json && several) std::printf("[\n");
  int result = 0;
  for (std::size_t i = 0; i < p.operands.size(); ++i) {
    if (ListOne(p.operands[i], json, several, i + 1 == p.operands.size()) != 0) result = 1;
  }
  if (json && several) std::printf("]\n");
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
  std::optional<PathText> out_dir = DosDirectoryPath(dir);
  if (!out_dir) return 1;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  const std::vector<ArchiveEntry> entries = selection.Select(s.entries);
  // The host files this extraction has written, with the entry each holds:
  // no entry is written over another.
  std::map<std::string, std::string> written;
  int result = 0;
  WorkerPool pool(jobs > 1 ? jobs : 0);
  DecodeEntriesInOrder<DecodedEntry>(
      pool, entries, [](const ArchiveEntry&, DecodedEntry& d) { return std::move(d); },
      [&](std::size_t i, DecodedEntry& d) {
        const ArchiveEntry& e = entries[i];
        const PathText entry_name = e.header.Name();
        const std::string shown = Utf8(entry_name);
        std::optional<PathText> file_name = SafeFileName(entry_name);
        if (!file_name) {
          result = Fail(shown, "the entry has no file name to write it under");
          return true;
        }
        if (out_dir->size() + file_name->size() > kMaxPath) {
          result = Fail(shown, "skipped: the name is too long to be written in " + dir);
          return true;
        }
        const PathText target = PathText(out_dir->view()) + file_name->view();
        StatusCode rc = kOk;
        const std::optional<std::string> host = dos::HostPath(target, true, &rc);
        if (!host) {
          result = FailStatus(shown, rc);
          return true;
        }
        const std::string host_name = std::filesystem::path(*host).filename().string();
        if (auto it = written.find(*host); it != written.end()) {
          result = Fail(shown, "skipped: entry " + it->second + " was written under the name " +
                                   host_name + " in this extraction");
          return true;
        }
        std::error_code ec;
        if (!force && std::filesystem::exists(std::filesystem::symlink_status(*host, ec))) {
          result = Fail(shown, "kept the existing " + host_name + " in " + dir +
                                   " (--force replaces it)");
          return true;
        }
        if (d.status != kOk) {
          result = FailStatus(shown, d.status);
          return true;
        }
        // The bytes go to a new file of our own that then takes the entry's
        // name in one step: a link standing under that name is replaced, never
        // followed out of DIR, the file keeps the mode of a new file, and a
        // failed entry leaves nothing behind.
        dos::File out;
        PathText partial;
        rc = CreatePartialFile(*out_dir, &out, &partial);
        if (rc != kOk) {
          result = FailStatus(shown, rc);
          return true;
        }
        for (std::size_t at = 0; rc == kOk && at < d.bytes.size(); at += kOutputBlockSize) {
          const std::size_t n = std::min<std::size_t>(kOutputBlockSize, d.bytes.size() - at);
          rc = out.WriteExact(d.bytes.data() + at, static_cast<std::uint32_t>(n));
        }
        // A stamp that names no real moment is not set: the file keeps the time of writing.
        if (rc == kOk && ValidDosTime(e.header.TimeStamp())) rc = out.SetTime(e.header.TimeStamp());
        if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
        if (rc == kOk) rc = dos::ReplaceFile(partial, target, dos::Inherit::kNothing);
        if (rc != kOk) {
          dos::DeleteFile(partial);
          result = FailStatus(shown, rc);
          return true;
        }
        written.emplace(*host, shown);
        if (verbosity == Verbosity::kVerbose) {
          std::printf("%s: %s, %s\n", shown.c_str(), host->c_str(),
                      BytesText(d.bytes.size()).c_str());
        } else if (verbosity == Verbosity::kNormal) {
          std::printf("%s\n", host_name.c_str());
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
  WorkerPool pool(jobs > 1 ? jobs : 0);
  DecodeEntriesInOrder<DecodedEntry>(
      pool, entries,
      [text](const ArchiveEntry&, DecodedEntry& d) {
        if (text) d.bytes = TerminalText(d.bytes);
        return std::move(d);
      },
      [&](std::size_t i, DecodedEntry& d) {
        std::fwrite(d.bytes.data(), 1, d.bytes.size(), stdout);
        std::fflush(stdout);
        if (d.status != kOk) {
          result = FailStatus(Utf8(entries[i].header.Name()), d.status);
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
