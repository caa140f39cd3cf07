/*
 * Carries out the commands that read archives: listing, checking, extracting, printing and
 * exporting. They share one path: options are checked, OpenForReading opens the archive,
 * SurveyOpenArchive walks its headers into a list of entries, and the entries are then shown or
 * decoded on a worker pool. The open archive is state shared by the whole program, so an
 * ArchiveSession stands in scope before each opening and releases it on every way out.
 * ArchiveStart has to be read after the opening, since that is what sets it. A walk that stops
 * early does not discard the entries found before it; they are still handled and the failure is
 * reported afterwards.
 */
#include "read_commands.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/decoder.h"
#include "catalogue/archive_survey.h"
#include "catalogue/entry_decoding.h"
#include "catalogue/entry_files.h"
#include "catalogue/entry_index.h"
#include "catalogue/entry_output.h"
#include "catalogue/entry_text.h"
#include "catalogue/json_writer.h"
#include "common/dos_time.h"
#include "common/strings.h"
#include "common/worker_pool.h"
#include "platform/cp437.h"
#include "platform/host_paths.h"
#include "platform/output_terminal.h"
#include "platform/partial_files.h"
#include "build_update.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

// Unpacks the DOS date and time words: 7 bits of years since 1980, 4 of month, 5 of day; 5 bits of
// hour, 6 of minutes, 5 of seconds halved. Date 0x2301 with time 0x6000 gives "1997-08-01
// 12:00:00". The fields are not checked, so a header with month 0 or 15 shows that number.
std::string DateText(const EntryHeader& h) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (h.FileDate() >> 9),
                (h.FileDate() >> 5) & 15u, h.FileDate() & 31u, h.FileTime() >> 11,
                (h.FileTime() >> 5) & 63u, (h.FileTime() & 31u) * 2);
  return text;
}

// Texts out of the archive go through Cp437Text, while those made here are host text. The key is
// written twice, as a number and as eight hexadecimal digits, the form the table shows. The object
// is closed before returning, so the caller can go straight on with the next one.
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

// "ARCHIVE: entry N (NAME)", naming an entry in a message.
std::string EntryWhere(const std::string& archive, std::size_t index, const EntryHeader& h) {
  // The index counts from 0 and the message from 1: index 0 is shown as "entry 1".
  return archive + ": entry " + std::to_string(index + 1) + " (" + Utf8(h.Name()) + ")";
}

// How an entry written out fared: its message, or its line for --verbose and by default.
int ReportPlaced(const ArchiveEntry& e, const PlacedEntry& placed, Verbosity verbosity) {
  const std::string shown = Utf8(e.header.Name());
  // A fault text says more than a status code, so the code is put into words only when there is no
  // such text. A failure is reported at any verbosity, --quiet included.
  if (!placed.written)
    return Fail(shown, placed.fault.empty() ? StatusWords(placed.status) : placed.fault);
  if (verbosity == Verbosity::kVerbose) {
    std::printf("%s: %s, %s\n", shown.c_str(), Shown(placed.host).c_str(),
                BytesText(placed.size).c_str());
  } else if (verbosity == Verbosity::kNormal) {
    // By default the name shown is that of the file written, without its directory.
    std::printf("%s\n", Shown(host::FileNameOf(placed.host)).c_str());
  }
  return 0;
}

// What went wrong reading an entry, in words: the shape of its header, or its status.
std::string EntryFailure(const EntryHeader& h, StatusCode status) {
  // The shape is worth naming only when the header was what failed. For another status, or a
  // header whose shape shows nothing wrong, the words of the status are used.
  if (std::string shape = HeaderShapeFault(h); status == kBadArchiveHeader && !shape.empty())
    return "damaged: " + Utf8(shape);
  return StatusWords(status);
}

// A UTF-8 text cut to at most width characters.
std::string Cut(const std::string& utf8, std::size_t width) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A byte of the form 10xxxxxx continues a character and is not counted, so a cut falls in
    // front of a lead byte and never inside a character. "naïve" cut to 3 runs through n, a and
    // the two bytes of ï, then stops at the v and returns 4 bytes.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (chars++ == width) return utf8.substr(0, i);
  }
  return utf8;
}

// A UTF-8 text padded with spaces to width characters.
std::string Padded(const std::string& utf8, std::size_t width) {
  std::size_t chars = 0;
  for (char c : utf8) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // A text that is already wide enough comes back whole; padding never shortens it.
  return chars >= width ? utf8 : utf8 + std::string(width - chars, ' ');
}

// Lists one archive, as JSON when a writer is given, else as text; columns holds a value when the
// output is a terminal. The name is taken by value because OpenForReading may lengthen it to the
// name of the file it found. long_form has no effect on JSON, whose objects hold the author and
// keywords anyway.
int ListOne(JsonWriter* json, std::string archive, bool several, bool long_form,
            std::optional<unsigned> columns) {
  ArchiveSession session;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  // Kept for the end, since the entries that could be read are listed first. A walk that broke off
  // after three entries gives "X.KLP: after entry 3".
  const std::string failure =
      s.complete() ? "" : archive + ": after entry " + std::to_string(s.entries.size());
  // An update program also says what update it is.
  const UpdateDescription update = ReadUpdateDescription(archive);
  if (json != nullptr) {
    // One JSON object: the archive header's title and count, what the walk
    // found, and one entry object a line. With several archives each object
    // names its archive first.
    JsonWriter& j = *json;
    if (several) j.Break();
    j.BeginObject();
    if (several) j.Key("archive").HostText(archive);
    UpdateDescriptionJson(update, j);
    j.Key("title").Cp437Text(s.header.Title()).Key("archive_header").Bool(s.has_header);
    j.Key("stored_count");
    // Null tells an archive without a header apart from one whose header states 0 entries.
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
    PrintUpdateDescription(update);
    std::printf("Title:   %s%s\n", Utf8(s.header.Title()).c_str(),
                s.has_header ? "" : "  (no archive header)");
    std::printf("Entries: %zu", s.entries.size());
    if (s.has_header && s.header.EntryCount() != s.entries.size()) {
      std::printf("  (the archive header says %u)", s.header.EntryCount());
    }
    std::printf("\n\n");
    if (columns) {
      // For people at a terminal: the name, size, date and subject, the
      // subject cut to the width; with --long the author and keywords below.
      const std::size_t room = *columns > 34 ? *columns - 34 : 8;
      // Name, size and date with their spaces take 12+1+8+1+10+1 = 33 columns, and one is left
      // free at the right edge. A terminal of 80 columns thus leaves 46 for the subject; one of 34
      // or fewer still gets 8.
      std::printf("%-12s %8s %-10s %s\n", "Name", "Unpacked", "Date", Cut("Subject", room).c_str());
      for (const ArchiveEntry& e : s.entries) {
        const EntryHeader& h = e.header;
        // The precision in %-10.10s keeps the first ten characters of DateText, the date without
        // its time.
        std::printf("%-12s %8u %-10.10s %s\n", Utf8(h.Name()).c_str(), h.UnpackedSize(),
                    DateText(h).c_str(), Cut(Utf8(TrimTrailing(h.Subject())), room).c_str());
        if (long_form) {
          const std::size_t indent = 13;
          const std::size_t width = *columns > indent + 8 ? *columns - indent : 8;
          // Indented by 13, the name column and its space, so the line stands under the size. At
          // 80 columns 67 remain for the text.
          std::printf("%13s%s\n", "", Cut("by " + Utf8(TrimTrailing(h.Author())) + "; " +
                                           Utf8(TrimTrailing(h.Keywords())), width).c_str());
        }
      }
    } else {
      // The long headings are padded by spaces in the literals, which have to match the subject
      // and author capacities used for the rows below.
      std::printf("%-12s %-12s %8s %8s %-6s %-19s %-8s %s%s\n", "Name", "Topic", "Unpacked",
                  "Packed", "Method", "Date", "Key", long_form ? "Subject                                  " : "Subject",
                  long_form ? "Author                              Keywords" : "");
      for (const ArchiveEntry& e : s.entries) {
        const EntryHeader& h = e.header;
        std::string subject = Utf8(h.Subject());
        if (long_form) {
          // Padded counts characters where a printf width counts bytes, so a subject with accented
          // letters keeps the author in its column.
          subject = Padded(subject, kSubjectCapacity) + " " + Padded(Utf8(h.Author()), kAuthorCapacity) +
                    " " + Utf8(h.Keywords());
        }
        std::printf("%-12s %-12s %8u %8u %-6s %-19s %08X %s\n", Utf8(h.Name()).c_str(),
                    Utf8(h.TopicFile()).c_str(), h.UnpackedSize(), h.PackedSize(),
                    Utf8(h.MethodId()).c_str(), DateText(h).c_str(), h.EntryKey(),
                    subject.c_str());
      }
    }
  }
  // Sends the listing out before a message goes to standard error, so the two appear in order when
  // they share a terminal.
  std::fflush(stdout);
  // A walk that broke off is reported in preference to misshapen entries; either makes the command
  // fail although the list has been printed.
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
  // Bytes before the first entry count as damage, but the check goes on so that the entries behind
  // them are reported too.
  if (s.leading_bytes > 0) {
    result = Fail(archive, BytesText(s.leading_bytes) +
                               " before the first entry: the archive is damaged at its start");
  }
  std::size_t damaged = 0;
  ReadEntriesInOrder<StatusCode>(
      pool, s.entries,
      [](const ArchiveEntry&, EntryText& text) {
        // The decoded bytes go to a sink that ignores them; the status of the decoding is what
        // counts.
        return text.Read([](std::span<const std::uint8_t>) {});
      },
      [&](std::size_t i, StatusCode& status) {
        const EntryHeader& h = s.entries[i].header;
        if (status != kOk) {
          Fail(EntryWhere(archive, i, h), EntryFailure(h, status));
          // Counted instead of stopping: returning true below lets the remaining entries be
          // checked after a bad one.
          ++damaged;
        } else if (verbosity == Verbosity::kVerbose) {
          std::printf("%s: %s: OK\n", Shown(archive).c_str(), Utf8(h.Name()).c_str());
        }
        return true;
      });
  if (damaged > 0) result = 1;
  // At most one of these three is reported, the gravest first. The end of the archive and the
  // header's count are judged only when the walk got through.
  if (!s.complete()) {
    // The walk stopped at the entry behind the last one it read: after 4 entries that is entry 5.
    // Its name is added when its header was the trouble.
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
    // Printed only with result still 0, so an archive with a fault outside its entries never gets
    // an OK line. The damage count above is written even with --quiet.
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
    // A failed archive sets the exit code and the loop moves on to the next.
    if (ListOne(json ? &writer : nullptr, p.operands[i], several, p.Has("--long"),
                host::OutputTerminalColumns()) != 0)
      result = 1;
  }
  // The array is closed even after failures. An archive that could not be opened has added nothing
  // to the writer, so the JSON stays well formed.
  if (json && several) std::fputs(writer.Break().EndArray().Take().c_str(), stdout);
  return result;
}

int RunTest(const Parsed& p) {
  unsigned jobs = 0;
  Verbosity verbosity = Verbosity::kNormal;
  if (!JobsOption("test", p, &jobs) || !VerbosityOption("test", p, &verbosity))
    return cli::kUsageExit;
  // One pool serves the whole run; a job count of 1 is passed on as 0.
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
  // The names are checked before the archive is opened, so a malformed one ends the command with
  // nothing written.
  if (!selection.Add({p.operands.begin() + 1, p.operands.end()})) return 1;
  const std::string dir = p.Value("-C", ".");
  ArchiveSession session;
  std::optional<PathText> out_dir = DosDirectoryPath(dir, true);
  if (!out_dir) return 1;
  if (!OpenForReading(&archive)) return 1;
  const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
  // The chosen entries keep the archive's order, whatever the order of the names given; without
  // names this is the whole list.
  const std::vector<ArchiveEntry> entries = selection.Select(s.entries);
  EntryFiles files(*out_dir, dir, force, false);
  WorkerPool pool(jobs > 1 ? jobs : 0);
  int result = 0;
  WriteEntries(pool, entries, files, [&](const ArchiveEntry& e, const PlacedEntry& placed) {
    if (ReportPlaced(e, placed, verbosity) != 0) result = 1;
  });
  // Asked after Select, which notes the names that found an entry. Entries that did match have
  // been written by then.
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
  WriteEntryTexts(
      pool, entries, text,
      [](std::span<const std::uint8_t> b) { std::fwrite(b.data(), 1, b.size(), stdout); },
      [&](std::size_t i, StatusCode status) {
        // Flushed after each entry, so its bytes come before a message about it and a failed write
        // shows up in the ferror test below.
        std::fflush(stdout);
        if (status != kOk) {
          result = Fail(Utf8(entries[i].header.Name()), EntryFailure(entries[i].header, status));
          // Returning false ends the run at the first bad entry, where extract would go on with
          // the others.
          return false;
        }
        // Output that cannot be written ends the command; the caller says so.
        if (std::ferror(stdout)) {
          result = 1;
          return false;
        }
        return true;
      });
  // After a failure the checks below are skipped, so names that matched nothing are not reported
  // on top of it.
  if (result != 0) return result;
  if (selection.ReportUnmatched(archive)) result = 1;
  if (!s.complete()) result = FailStatus(archive, s.walk_status);
  return result;
}

int RunExport(const Parsed& p) {
  unsigned jobs = 0;
  Verbosity verbosity = Verbosity::kNormal;
  if (!JobsOption("export", p, &jobs) || !VerbosityOption("export", p, &verbosity))
    return cli::kUsageExit;
  const bool force = p.Has("--force");
  const bool as_text = p.Has("--text");
  const std::string& dir = p.operands[0];
  const std::string& out = p.operands[1];
  if (host::KindOf(dir) != host::Kind::kDirectory)
    return Fail(dir, host::KindOf(dir) == host::Kind::kMissing ? "no such directory" : "not a directory");
  const std::vector<std::string> archives = host::FilesWithExtension(dir, ".KLP");
  if (archives.empty()) return Fail(dir, "no topic archives (*.KLP) in this directory");
  std::string why;
  // OUT is created only once DIR is known to hold topic archives, so a mistyped DIR leaves no
  // empty directory behind.
  if (!host::MakeDirectories(out, &why)) return Fail(out, why);
  // Both index files are checked before anything is written: without
  // --force an index standing there stops the export at once.
  const std::string json_path = host::Join(out, "index.json");
  const std::string csv_path = host::Join(out, "index.csv");
  for (const std::string& index : {json_path, csv_path}) {
    if (!force && host::ExistsNoFollow(index))
      return Fail(index, "kept the existing index; nothing was exported (--force replaces it)");
  }
  int result = 0;
  std::vector<IndexRow> rows;
  WorkerPool pool(jobs > 1 ? jobs : 0);
  for (std::string archive : archives) {
    // Each topic archive's entries go to a directory named as the archive without its extension.
    std::string topic = host::FileNameOf(archive);
    // Drops the four characters of ".KLP", the extension the files were picked by: CRC.KLP goes to
    // OUT/CRC.
    topic = topic.substr(0, topic.size() - 4);
    const std::string topic_dir = host::Join(out, topic);
    if (!host::MakeDirectories(topic_dir, &why)) {
      result = Fail(topic_dir, why);
      // An archive that cannot be handled is passed over with exit code 1; the others are still
      // exported.
      continue;
    }
    // Declared inside the loop so that one archive is released before the next is opened.
    ArchiveSession session;
    std::optional<PathText> out_dir = DosDirectoryPath(topic_dir, true);
    if (!out_dir) {
      result = 1;
      continue;
    }
    if (!OpenForReading(&archive)) {
      result = 1;
      continue;
    }
    const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
    EntryFiles files(*out_dir, topic_dir, force, as_text);
    WriteEntries(pool, s.entries, files, [&](const ArchiveEntry& e, const PlacedEntry& placed) {
      if (ReportPlaced(e, placed, verbosity) != 0) result = 1;
      // Rows are made for files really written, with paths relative to OUT, so the index does not
      // list a file that was kept or failed.
      if (placed.written)
        rows.push_back(IndexRow{archive, host::Join(topic, host::FileNameOf(placed.host)), e.header});
    });
    if (!s.complete()) result = FailStatus(archive, s.walk_status);
  }
  // Built after the last archive, when the rows are complete. Both indexes are written even if
  // some archives failed, and describe what did get out.
  const std::pair<const std::string*, std::string> indexes[] = {
      {&json_path, IndexJson(dir, rows)}, {&csv_path, IndexCsv(rows)}};
  for (const auto& [path, text] : indexes) {
    if (!host::PlaceNewFile(*path, text, force, &why)) result = Fail(*path, why);
  }
  if (verbosity != Verbosity::kQuiet)
    std::printf("exported %s to %s\n", EntriesText(rows.size()).c_str(), Shown(out).c_str());
  return result;
}

}  // namespace kelp::tool
