/*
 * Turns archive entries into files in one directory. Place cuts the entry name to its last part,
 * refuses it if it is unusable or taken, streams the text into a partial file and only then gives
 * that file its final name. WriteEntries calls it from the ordered reader, and written_ fills up
 * as entries succeed, so that a later entry is checked against the earlier ones.
 */
#include "catalogue/entry_files.h"

#include <random>

#include "catalogue/archive_survey.h"
#include "catalogue/entry_text.h"
#include "common/dos_time.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "platform/host_paths.h"
#include "platform/partial_files.h"

namespace kelp {

namespace {

PlacedEntry Fault(std::string words) {
  PlacedEntry p;
  p.fault = std::move(words);
  return p;
}

PlacedEntry Status(StatusCode status) {
  PlacedEntry p;
  p.status = status;
  return p;
}

}  // namespace

std::optional<PathText> SafeFileName(const PathText& entry_name) {
  std::string_view name = entry_name.view();
  // "C:\DOCS\A.TXT" gives "A.TXT"; a name that ends in a delimiter leaves nothing and is refused
  // below.
  if (std::size_t cut = name.find_last_of(":\\/"); cut != std::string_view::npos)
    name.remove_prefix(cut + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return PathText(name);
}

StatusCode CreatePartialFile(const PathText& dir, dos::File* file, PathText* name) {
  // One generator serves all calls and has no lock, so calls must not overlap on several threads.
  static std::mt19937 random{std::random_device{}()};
  StatusCode rc = kFileExists;
  // Only a name clash is tried again; any other status, success included, ends the loop. After 100
  // clashes the caller gets kFileExists.
  for (int attempt = 0; attempt < 100 && rc == kFileExists; ++attempt) {
    *name = PathText(dir.view()) + "K" + HexText(random(), 7).view() + ".)X(";
    rc = file->CreateNew(*name);
  }
  return rc;
}

PlacedEntry EntryFiles::Place(const ArchiveEntry& e, EntryText& text) {
  const PathText entry_name = e.header.Name();
  const std::optional<PathText> file_name = SafeFileName(entry_name);
  if (!file_name) return Fault("the entry has no file name to write it under");
  if (dir_.size() + file_name->size() > kMaxPath)
    return Fault("skipped: the name is too long to be written in " + shown_dir_);
  const PathText target = PathText(dir_.view()) + file_name->view();
  StatusCode rc = kOk;
  const std::optional<std::string> host = dos::HostPath(target, true, &rc);
  if (!host) return Status(rc);
  const std::string host_name = host::FileNameOf(*host);
  // Tested before force_, which covers only files from before this extraction: A\README and
  // B\README both become README, and the second is refused even with force.
  if (auto it = written_.find(*host); it != written_.end()) {
    return Fault("skipped: entry " + it->second + " was written under the name " + host_name +
                 " in this extraction");
  }
  if (!force_ && host::ExistsNoFollow(*host))
    return Fault("kept the existing " + host_name + " in " + shown_dir_ + " (--force replaces it)");
  dos::File out;
  PathText partial;
  host::PartialFileGuard guard([&]() -> std::optional<std::string> {
    rc = CreatePartialFile(dir_, &out, &partial);
    if (rc != kOk) return std::nullopt;
    return dos::HostPath(partial);
  });
  if (rc != kOk) return Status(rc);
  PlacedEntry placed;
  placed.host = *host;
  // After a failed write rc keeps the first error and later blocks are only counted. The size
  // reaches the caller only on success, since failures return a fresh PlacedEntry.
  const auto write = [&](std::span<const std::uint8_t> b) {
    if (rc == kOk && !b.empty()) rc = out.WriteExact(b.data(), static_cast<std::uint32_t>(b.size()));
    placed.size += b.size();
  };
  TerminalTextStream terminal;
  const StatusCode status = text.Read([&](std::span<const std::uint8_t> b) {
    if (!as_text_) return write(b);
    const std::string utf8 = terminal.Feed(b);
    write({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()});
  });
  if (as_text_) {
    const std::string rest = terminal.End();
    write({reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()});
  }
  // A reading error outranks a writing error held in rc.
  if (status != kOk) {
    out.Close();
    dos::DeleteFile(partial);
    const std::string shape = HeaderShapeFault(e.header);
    return status == kBadArchiveHeader && !shape.empty()
               ? Fault("damaged: " + Cp437ToUtf8(shape, true))
               : Status(status);
  }
  // A stamp that names no real moment is not set: the file keeps the time of writing.
  if (rc == kOk && ValidDosTime(e.header.TimeStamp())) rc = out.SetTime(e.header.TimeStamp());
  // Close runs even after a failed write, but its status counts only when nothing failed earlier.
  if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
  // Without force the file takes a name that must still be free.
  if (rc == kOk) rc = force_ ? dos::ReplaceFile(partial, target, dos::Inherit::kNothing)
                             : dos::LinkFile(partial, target);
  // A link leaves the file under both names, so the partial one has to go.
  if (rc == kOk && !force_) rc = dos::DeleteFile(partial);
  if (rc != kOk) {
    dos::DeleteFile(partial);
    if (rc == kFileExists) {
      return Fault("kept " + host_name + ", which appeared in " + shown_dir_ +
                   " while the entry was written (--force replaces it)");
    }
    return Status(rc);
  }
  // Recorded only on success, so a failed entry leaves its name open to a later one.
  written_.emplace(*host, Cp437ToUtf8(entry_name.view(), true));
  placed.written = true;
  return placed;
}

void WriteEntries(WorkerPool& pool, const std::vector<ArchiveEntry>& entries, EntryFiles& files,
                  const std::function<void(const ArchiveEntry&, const PlacedEntry&)>& done) {
  const auto place = [&](const ArchiveEntry& e, EntryText& text) { done(e, files.Place(e, text)); };
  // A text held whole comes back to this thread to be written; a streamed
  // one is written as it is read, on this thread.
  ReadEntriesInOrder<std::optional<DecodedEntry>>(
      pool, entries,
      [&](const ArchiveEntry& e, EntryText& text) -> std::optional<DecodedEntry> {
        // The nullopt tells the second callback that done has already been called.
        if (text.streamed()) {
          place(e, text);
          return std::nullopt;
        }
        DecodedEntry d;
        // assign replaces what was there, so this relies on a held text arriving in one call.
        d.status = text.Read(
            [&d](std::span<const std::uint8_t> b) { d.bytes.assign(b.begin(), b.end()); });
        return d;
      },
      [&](std::size_t i, std::optional<DecodedEntry>& d) {
        if (d) {
          EntryText held(&*d);
          place(entries[i], held);
        }
        // True even after a failure: one bad entry does not stop the rest.
        return true;
      });
}

}  // namespace kelp
