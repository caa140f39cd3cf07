/*
 * Puts an update run into words: lines for the screen, the cause of a stop and the JSON document,
 * all returned as strings for the caller to output. NoteStop is the one function here that changes
 * the run's state. It fills run.stop, which EarlyEnd and JsonDocument read later, so it has to be
 * called before them when a failure ends the run. Screen lines have control characters written
 * out, while the file names kept for JSON stay unescaped and are left to the writer.
 */
#include "driver/run_report.h"

#include "archive/archive_rewrite.h"
#include "catalogue/json_writer.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "driver/update_manifest.h"
#include "platform/break_key.h"
#include "platform/cp437.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/own_program.h"
#include "services/paths.h"

namespace kelp {
namespace {

// Only 1 takes the singular, so 0 gives "0 entries".
std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The change line and the JSON document share this form; in JSON the key is a string, not a
// number.
std::string KeyText(std::uint32_t key) {
  return std::string(HexText(key, 8).view());
}

const char* KindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kRemoved:
      return "removed";
    case ChangeKind::kInstalled:
      return "installed";
    case ChangeKind::kSkipped:
      return "skipped";
    case ChangeKind::kPresent:
      return "present";
  }
  return "";
}

// The host path of a file as the run knows it, unescaped, for JSON.
std::string HostUtf8(const PathText& dos_path) {
  // When no host path is found, the DOS path stands in for it, converted to UTF-8.
  if (std::optional<std::string> host = dos::HostPath(dos_path, true)) return *host;
  return Cp437ToUtf8(dos_path.view(), false);
}

}  // namespace

std::string HostText(const PathText& dos_path) {
  // Host names are UTF-8 already; only their controls are written out.
  if (std::optional<std::string> host = dos::HostPath(dos_path, true))
    return Utf8ToPrintable(*host);
  return Cp437ToPrintable(dos_path.view());
}

std::string OriginText(DirectoryOrigin origin) {
  switch (origin) {
    case DirectoryOrigin::kTyped:
      return "typed at the prompt";
    case DirectoryOrigin::kNamed:
      return "named with --collection";
    case DirectoryOrigin::kReaderSettings:
      return "from KELPDIR of READER.INI";
    case DirectoryOrigin::kKelpVariable:
      return "from the KELP variable";
    case DirectoryOrigin::kSearch:
      return "found by the search for topic archives";
    case DirectoryOrigin::kCurrentDirectory:
      return "the current directory (no topic archive found elsewhere)";
  }
  return "";
}

// Host path, DOS path in brackets, then origin, as in "/srv/kelp (C:\KELP), typed at the prompt".
std::string CollectionText(const PathText& dir, DirectoryOrigin origin) {
  // A directory named by a host path that no DOS path stands for is named as given.
  if (dir.empty() && !Update().named_host.empty())
    return Utf8ToPrintable(Update().named_host) + ", " + OriginText(origin);
  return HostText(dir) + " (" + Cp437ToPrintable(dir.view()) + "), " + OriginText(origin);
}

std::string CollectionLine(const PathText& dir, DirectoryOrigin origin) {
  return "collection " + CollectionText(dir, origin);
}

// Both wordings give the same five counts in the same order; in a dry run they count what would
// have been done.
std::string SummaryLine(const UpdateCounts& c, bool dry_run) {
  if (dry_run) {
    return "dry run, nothing changed: " + Counted(c.removed, "obsolete entry", "obsolete entries") +
           " to remove, " + Counted(c.installed, "entry", "entries") + " to install, " +
           Counted(c.created, "archive", "archives") + " to create, " +
           Counted(c.present, "entry", "entries") + " already present, " +
           Counted(c.skipped, "entry", "entries") + " skipped";
  }
  return Counted(c.removed, "obsolete entry", "obsolete entries") + " removed, " +
         Counted(c.installed, "entry", "entries") + " installed, " +
         Counted(c.created, "archive", "archives") + " created, " +
         Counted(c.present, "entry", "entries") + " already present, " +
         Counted(c.skipped, "entry", "entries") + " skipped";
}

// An empty result means that there is no early end to report, which callers test for. A recorded
// stop also gives it, so that a failure is not reported a second time as a key press or signal.
std::string EarlyEnd(const UpdateState& run) {
  if (run.stop.stopped) return std::string();
  const int signal_code = NotedBreakCode();
  // The first that applies is named: the break key before another signal, and either before
  // Escape. Escape at entry 3 of 10 gives "stopped by Escape after 3 of 10 entries".
  const char* by = signal_code == kBreakExitCode ? "the break key"
                   : signal_code != 0            ? "a signal to end it"
                   : run.escaped                 ? "Escape"
                                                 : nullptr;
  if (by == nullptr) return std::string();
  return std::string("stopped by ") + by + " after " + std::to_string(run.entry_number) + " of " +
         std::to_string(run.entry_total) + " entries";
}

std::string EndSummary(const UpdateState& run, bool dry_run) {
  const std::string early = EarlyEnd(run);
  const std::string counts = SummaryLine(run.counts, dry_run);
  return early.empty() ? counts : early + "; " + counts;
}

std::string ChangeLine(const UpdateChange& change, bool dry_run) {
  const std::string entry =
      Cp437ToPrintable(change.entry_name.view()) + " (key " + KeyText(change.key) + ")";
  // archive_host, when set, is a host name already and only needs its controls written out;
  // archive is a DOS path that must first be turned into one.
  const std::string archive =
      change.archive_host.empty() ? HostText(change.archive) : Utf8ToPrintable(change.archive_host);
  switch (change.kind) {
    case ChangeKind::kRemoved: {
      std::string line = (dry_run ? "would remove " : "removed ") + entry + " from " + archive;
      if (change.archive_erased) line += ", erasing the archive (no entry left)";
      return line;
    }
    case ChangeKind::kInstalled: {
      std::string line = (dry_run ? "would install " : "installed ") + entry + " into " + archive +
                         " as " + Cp437ToPrintable(change.new_name.view());
      if (change.archive_created) line += " (new archive)";
      return line;
    }
    case ChangeKind::kSkipped:
      // A skipped entry is worded as a message of the program, with its name and the reason but
      // neither key nor archive.
      return "kelp-update: " + Cp437ToPrintable(change.entry_name.view()) +
             ": not installed: " + Cp437ToPrintable(change.reason.view());
    case ChangeKind::kPresent:
      // Nothing is changed for such an entry, so a dry run needs no wording of its own.
      return entry + " already in " + archive;
  }
  return "";
}

// Tries the causes from the particular to the general and gives the first that fits. The file
// system is asked now, after the failure, so the answer describes what stands under the name at
// this moment.
std::string StopCause(const PathText& file, StatusCode code, const Text& message) {
  // A stop with a message of its own says why in it.
  if (code == kOk) {
    std::string_view text = message.view();
    // The caller puts the program and file name in front, so the message's own 8-character opening
    // is dropped: "ERROR : No room" becomes "No room".
    if (text.starts_with("ERROR : ")) text.remove_prefix(8);
    return Cp437ToPrintable(text);
  }
  // A link the run may not follow says which one and why.
  PathText followed;
  std::string why;
  // A refusal that comes without words falls through to the checks below.
  if (code == kAccessDenied && !file.empty() && dos::FinalPath(file, &followed, &why) != kOk &&
      !why.empty())
    return why;
  using dos::NameKind;
  // Without a file there is no name to look at; kFile lets the switch pass on to the causes told
  // by the code.
  const NameKind kind = file.empty() ? NameKind::kFile : dos::KindOfName(file);
  switch (kind) {
    case NameKind::kNoDirectory:
      return "its directory does not exist";
    case NameKind::kDirectory:
      if (code != kOk) return "a directory stands under this name, not a file";
      break;
    case NameKind::kSpecial:
      return "a FIFO, device or socket stands under this name; it is never read as a file";
    case NameKind::kDanglingLink:
      return "a symbolic link to a file that does not exist";
    case NameKind::kLinkLoop:
      return "symbolic links that lead round in a circle";
    case NameKind::kMissing:
      // With another code the missing file is not the cause: a file that could not be created
      // because the disk is full is missing too.
      if (code == kFileNotFound) return "the file does not exist";
      break;
    case NameKind::kFile:
      break;
  }
  if (code == kOk) {
    std::string_view text = message.view();
    if (text.starts_with("ERROR : ")) text.remove_prefix(8);
    return Cp437ToPrintable(text);
  }
  PathText foreign;
  // Asked whatever the code is, because the file in the way is not the one the stop is about and
  // the status could not name it.
  if (!file.empty() && CheckTemporaryNames(file, &foreign) != kOk)
    return "a file that is not this program's stands under the temporary name " +
           HostText(foreign) + " that changing the archive needs; move it away";
  const PathText dir = file.empty() ? PathText() : DirectoryOf(file.view());
  if (code == kAccessDenied || code == kFileExists) {
    std::uint8_t attr = 0;
    // Either sign is enough: the DOS read-only attribute, or a host that refuses writing. When the
    // attributes cannot be read, MayWrite alone decides.
    if (!file.empty() && kind == NameKind::kFile &&
        ((dos::GetAttributes(file, &attr) == kOk && (attr & dos::kAttrReadOnly) != 0) ||
         !dos::MayWrite(file)))
      return "the file is read-only";
    // A writable file can still fail here, since changing an archive also puts temporary files
    // beside it.
    if (!dir.empty() && !dos::MayWrite(dir))
      return "its directory " + HostText(dir) + " is read-only";
  }
  // Only the last four digits choose the cause, so 19912 is treated as 9912. A label of 10000 or
  // more could never match, which is why some constants are reduced as well. The default hands the
  // whole code to StatusText.
  switch (code % 10000) {
    case kBadArchiveHeader % 10000:
    case kNotAnArchive:
      return "the file is damaged or is no topic archive (bad archive format)";
    case 9912:
    case 9913:
    case 9915:
    case kBadDataCrc % 10000:
      return "the file is damaged (a size, date, checksum or CRC does not match)";
    case kDiskWriteError:
    case kDiskFull:
      return "the disk is full";
    case kNotEnoughMemory:
      return "out of memory";
    default:
      return Cp437ToPrintable(StatusText(code).view());
  }
}

// Records the stop for the JSON document and returns the line for the screen. It judges by
// run.subject, so that must still name the file at fault when this is called.
std::string NoteStop(const Text& message, StatusCode code) {
  UpdateState& run = Update();
  // The payload file lies in the run's work directory, which goes with the
  // run: a stop about it names the program file that carries the payload.
  if (!run.work_dir.empty() && !run.subject.empty() && run.subject == run.payload_file &&
      run.payload_written) {
    run.stop.stopped = true;
    run.stop.message = Cp437ToPrintable(message.view());
    run.stop.file = dos::ProgramHostPath();
    run.stop.cause = StopCause(run.subject, code, message);
    // Only a status needs these words in front, since its cause would otherwise seem to be about
    // the program file itself; a message of its own stays as it is.
    if (code != kOk) run.stop.cause = "the payload it carries: " + run.stop.cause;
    return "kelp-update: " + Utf8ToPrintable(run.stop.file) + ": " + run.stop.cause;
  }
  run.stop.stopped = true;
  run.stop.message = Cp437ToPrintable(message.view());
  run.stop.cause = StopCause(run.subject, code, message);
  if (run.subject.empty() && run.installing == false && !run.named_host.empty()) {
    // The collection named by a host path that no DOS path stands for.
    run.stop.file = run.named_host;
    return "kelp-update: " + Utf8ToPrintable(run.named_host) + ": " + run.stop.cause;
  }
  // Kept unescaped for JSON, while the returned line takes the printable form of the same name.
  // Without a subject the file stays empty, which JSON shows as null, and the line gives the cause
  // alone.
  run.stop.file = run.subject.empty() ? std::string() : HostUtf8(run.subject);
  return "kelp-update: " + (run.subject.empty() ? std::string() : HostText(run.subject) + ": ") +
         run.stop.cause;
}

// The writer is driven strictly in order: each key is followed by its one value, and each object
// or array is ended before the next key of the level above.
std::string JsonDocument(const UpdateState& run, bool dry_run,
                         const std::vector<UpdateChange>& changes) {
  // The same choice as in CollectionText: the host name given stands in when there is no DOS path,
  // and "dos" is then an empty string.
  const std::string host = run.collection_dir.empty() && !run.named_host.empty()
                               ? run.named_host
                               : HostUtf8(run.collection_dir);
  JsonWriter j;
  j.BeginObject().Key("collection").BeginObject();
  j.Key("host").HostText(host);
  j.Key("dos").Cp437Text(run.collection_dir.view());
  j.Key("origin").HostText(OriginText(run.origin));
  j.EndObject();
  // An update made with build-update's options says what it is; the
  // August 1997 one's document stays as it always was.
  if (const UpdateManifest& own = ProgramManifest(); own.Describes()) {
    j.Key("update").BeginObject();
    j.Key("name").Cp437Text(UpdateName());
    j.Key("month").Cp437Text(UpdateMonth());
    // These two tell whether the program's manifest gave the value. With only a month of its own,
    // the update still has a "name" here, and "own_name" is false.
    j.Key("own_name").Bool(!own.name.empty());
    j.Key("own_month").Bool(!own.month.empty());
    j.EndObject();
  }
  j.Key("dry_run").Bool(dry_run);
  j.Key("changes").BeginArray();
  for (const UpdateChange& c : changes) {
    j.BeginObject();
    j.Key("change").HostText(KindName(c.kind));
    j.Key("archive");
    // The DOS path alone decides between null and a name, even when archive_host is set.
    if (c.archive.empty()) {
      j.Null();
    } else {
      j.HostText(c.archive_host.empty() ? HostUtf8(c.archive) : c.archive_host);
    }
    j.Key("topic_file").Cp437Text(c.topic_file.view());
    j.Key("entry").Cp437Text(c.entry_name.view());
    j.Key("key").HostText(KeyText(c.key));
    // The members from here on depend on the kind of change; an entry already present gets none of
    // them.
    if (c.kind == ChangeKind::kInstalled) {
      j.Key("new_name").Cp437Text(c.new_name.view());
      j.Key("archive_created").Bool(c.archive_created);
    }
    if (c.kind == ChangeKind::kRemoved) j.Key("archive_erased").Bool(c.archive_erased);
    if (c.kind == ChangeKind::kSkipped) j.Key("reason").Cp437Text(c.reason.view());
    j.EndObject();
  }
  j.EndArray();
  const UpdateCounts& n = run.counts;
  j.Key("counts").BeginObject();
  // The counts must not be negative: the cast would turn -1 into 18446744073709551615.
  j.Key("removed").Number(static_cast<std::uint64_t>(n.removed));
  j.Key("installed").Number(static_cast<std::uint64_t>(n.installed));
  j.Key("created").Number(static_cast<std::uint64_t>(n.created));
  j.Key("present").Number(static_cast<std::uint64_t>(n.present));
  j.Key("skipped").Number(static_cast<std::uint64_t>(n.skipped));
  j.EndObject();
  // One of three values: an object for a failure, an object for an early end by key or signal, or
  // null for a run that reached its end.
  j.Key("stop");
  if (run.stop.stopped) {
    j.BeginObject();
    j.Key("message").HostText(run.stop.message);
    j.Key("file");
    if (run.stop.file.empty()) {
      j.Null();
    } else {
      j.HostText(run.stop.file);
    }
    j.Key("cause").HostText(run.stop.cause);
    j.EndObject();
  } else if (const std::string early = EarlyEnd(run); !early.empty()) {
    j.BeginObject();
    j.Key("message").HostText(early);
    j.Key("file").Null();
    // Asks in the same order as EarlyEnd, so that message and cause agree. Escape is what remains,
    // since an early end is already certain here.
    j.Key("cause").HostText(NotedBreakCode() == kBreakExitCode ? "the break key was pressed"
                            : NotedBreakCode() != 0          ? "a signal to end the run came"
                                                             : "Escape was pressed");
    j.EndObject();
  } else {
    j.Null();
  }
  j.EndObject();
  // The writer ends the document with a line end; the caller places its own.
  std::string doc = j.Take();
  if (!doc.empty() && doc.back() == '\n') doc.pop_back();
  return doc;
}

}  // namespace kelp
