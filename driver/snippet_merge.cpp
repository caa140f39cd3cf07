#include "driver/snippet_merge.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_rewrite.h"
#include "archive/rewrite_probe.h"
#include "collection/colour_sets.h"
#include "collection/fatal_stop.h"
#include "common/strings.h"
#include "common/work_meter.h"
#include "driver/run_report.h"
#include "driver/update_decision.h"
#include "driver/topic_table.h"
#include "driver/update_manifest.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/screen_kit.h"
#include "services/paths.h"
#include "ui/text_output.h"

namespace kelp {
namespace {

// What stands under a topic archive's name.
enum class TopicFile { kNone, kCandidate, kForeign };

// Nothing; a regular file with bytes in it (a link counts with its target),
// which may be an archive of the collection; or something that is none: a
// FIFO, a device, a directory, a dangling link, an empty file. The last is
// the user's, never opened as an archive: this program never leaves an
// empty file under a topic name.
TopicFile WhatStandsAt(const PathText& path) {
  dos::FileFacts facts;
  if (dos::FactsOfName(path, &facts) != kOk) return TopicFile::kNone;
  if (facts.link && dos::FactsOfName(path, &facts, true) != kOk) return TopicFile::kForeign;
  return facts.regular && facts.size > 0 ? TopicFile::kCandidate : TopicFile::kForeign;
}

}  // namespace

bool IsCollectionArchive(const PathText& path) {
  std::uint8_t bytes[5] = {};
  dos::File file;
  if (file.Open(path, dos::OpenMode::kRead) != kOk) return false;
  std::uint32_t got = 0;
  file.Read(bytes, sizeof bytes, &got);
  file.Close();
  return HasCollectionMark(bytes, got);
}

// Opens the archive at path for the change (reading and writing), also one
// of the format without entries: 0, or the status that stops the change.
StatusCode OpenForChange(const PathText& path) {
  OpenArchive(path);
  OpenedEmptyArchive();
  return ArchiveStatus();
}

ArchiveLook ReadTopicArchive(const PathText& path) {
  ArchiveLook look;
  // Only a file that may be an archive is opened.
  const TopicFile what = WhatStandsAt(path);
  if (what == TopicFile::kNone) return look;
  look.standing = Standing::kForeign;
  if (what == TopicFile::kForeign) return look;
  MeterScope meter(Meter().reload_ns);
  ++Meter().reloads;
  const StatusCode opened = OpenForChange(path);
  const ArchiveContext& archive = Archive();
  const bool empty_archive = opened == kOk && archive.lead_size > 0 && archive.lead[0] == 0;
  if (opened == kFileNotFound) {
    look.standing = Standing::kNone;
  } else if (opened != kOk && opened != kNotAnArchive) {
    // Not to be opened for writing: a foreign file is left alone as ever, an
    // archive stops the run with the reason.
    CloseArchive();
    if (IsCollectionArchive(path)) {
      look.standing = Standing::kStop;
      look.status = opened;
    }
  } else if (opened == kOk &&
             (empty_archive || HasCollectionMark(archive.lead.data(), archive.lead_size))) {
    look.has_facts = dos::FactsOf(archive.file, &look.facts) == kOk;
    EntryList list;  // its nodes go with it
    if (!empty_archive) ScanOpenArchive(list);
    if (ArchiveStatus() != kOk) {
      look.standing = Standing::kStop;
      look.status = ArchiveStatus();
    } else {
      look.standing = Standing::kArchive;
      look.bytes = look.has_facts ? look.facts.size : 0;
      for (const EntryNode* n = list.first; n != nullptr; n = n->next)
        look.entries.push_back(LookedEntry{n->header.Name(), n->header.EntryKey(),
                                           n->header.HeaderSize() + 2u + n->header.PackedSize()});
      // An archive without a header reads as the defaults; that is no failure here.
      ReadArchiveHeader(look.header);
    }
  }
  CloseArchive();
  ArchiveStatus() = kOk;
  return look;
}

Text TopicTitle(const PathText& path) {
  const PathText name = NameExtOf(path.view());
  for (const auto& row : TopicTable()) {
    if (!row.contains(name.view())) continue;
    const std::size_t comma = row.find(',');
    return TrimText(row.substr(comma + 1).view());
  }
  // The update may title a topic the table does not know.
  if (std::optional<std::string> own = OwnTopicTitle(name.view())) return Text(*own);
  return "UNKNOWN TITLE";
}

PathText SnippetFileName(std::uint32_t n) {
  return PathText(NumberText(n, 4, true) + ".PAS");
}

void FillHeaderFromPayload(EntryHeader& header) {
  const EntryHeader& p = Update().pending_header;
  header.SetFileTime(p.FileTime());
  header.SetFileDate(p.FileDate());
  header.SetAttribute(p.Attribute());
  header.SetEntryKey(p.EntryKey());
  header.SetTopicFile(p.TopicFile().view());
  header.SetSubject(p.Subject().view());
  header.SetAuthor(p.Author().view());
  header.SetKeywords(p.Keywords().view());
}

namespace {

// Ends the run after a failed step of an add (a new archive is made only
// by the add's commit, so none is left of one).
void StopAdding(StatusCode status, const PathText& temporary) {
  CloseArchive();
  EraseFile(temporary.view());
  StopOnStatus(status);
}

}  // namespace

void LockTopicDirectory(const PathText& path, dos::WriterLock& lock) {
  const RunOptions& options = UpdateRunOptions();
  const bool unattended = options.answer != PathAnswer::kPrompt;
  // On the screen the wait shows as a line in the progress window, gone
  // once the lock is taken.
  constexpr int kRow = 18, kCol = 7, kWidth = 62;
  std::array<Cell, kWidth> saved{};
  bool shown = false;
  const StatusCode status = lock.Acquire(
      path,
      [&] {
        if (unattended) {
          std::fprintf(stderr, "kelp-update: %s: waiting for another writer to finish\n",
                       HostText(path).c_str());
          return;
        }
        KitMoveCells(kRow, kCol, saved.data(), kWidth);
        WriteAt(kRow, kCol, ColourSlot(2),
                PadRight("Waiting for another program writing to the collection ...", kWidth).view());
        Kit().Present();
        shown = true;
      },
      unattended ? options.lock_timeout_ms : -1);
  if (shown) {
    KitMoveCells(saved.data(), kRow, kCol, kWidth);
    Kit().Present();
  }
  if (status == dos::kLockWaitOver) {
    StopWithExitCode("ERROR : another program is still writing to the collection; gave up waiting",
                     kExitLockTimeout);
  }
  StopOnStatus(status);
}

void AddSnippet(const Decision& d, const ArchiveLook& look, TextBuffer& buffer) {
  UpdateState& run = Update();
  const PathText& target = d.archive;
  run.subject = target;
  ShowElapsed();
  ArchiveHeader header = d.header;
  if (d.into == InstallInto::kCreate) {
    // Written whole with its first entry and put in place in one step: no
    // empty archive ever stands under the name.
    CreateArchiveOnCommit(target);
  } else {
    OpenForChange(target);
  }
  StopOnStatus(ArchiveStatus());
  if (d.retitle) {
    // The header written for the title counts the entries the archive holds.
    ArchiveHeader titled = header;
    WriteArchiveHeader(titled, 0);
    StopOnStatus(ArchiveStatus());
  }
  if (run.work_dir.empty() && run.work_dir_wanted) MakeRunWorkDirectory();
  const PathText temporary =
      run.work_dir.empty() ? d.new_name : PathText(run.work_dir + "\\" + d.new_name);
  run.subject = temporary;
  if (SaveTextBuffer(buffer, temporary, false) != kSaveOk)
    StopAdding(buffer.save_status != kOk ? buffer.save_status : kDiskWriteError, temporary);
  run.subject = target;
  SetHeaderFiller(FillHeaderFromPayload);
  SetArchiveOption(kStripDirectories);
  run.pending_header = run.current_entry->header;
  // The new header goes out with the entries, in the same step; it counts
  // the entries written, which is the header's count unless that was stale.
  SetRewriteTrailer(header);
  AddFiles(temporary);
  ShowElapsed();
  if (ArchiveStatus() != kOk) StopAdding(ArchiveStatus(), temporary);
  CloseArchive();
  EraseFile(temporary.view());
  if (header.EntryCount() != look.entries.size() + 1) {
    OpenArchive(target);
    WriteArchiveHeader(header, header.EntryCount());
    CloseArchive();
    StopOnStatus(ArchiveStatus());
  }
}

}  // namespace kelp
