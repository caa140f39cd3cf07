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

// The method ID's start two bytes into the file, where a collection
// archive's first entry has it.
bool HasCollectionMark(const std::uint8_t* bytes, std::uint32_t size) {
  return size >= 5 && bytes[2] == '-' && bytes[3] == 'k' && bytes[4] == 'p';
}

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

bool ListHoldsKey(const EntryList& list, std::uint32_t key) {
  for (const EntryNode* n = list.first; n != nullptr; n = n->next)
    if (n->header.EntryKey() == key) return true;
  return false;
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

bool LoadCollectionArchive(const PathText& path, EntryList& list) {
  MeterScope meter(Meter().reload_ns);
  ++Meter().reloads;
  OpenArchive(path);
  const StatusCode opened = ArchiveStatus();
  if (opened != kOk && opened != kNotAnArchive) {
    // Not to be opened for writing: a foreign file is left alone as ever, an
    // archive stops the run with the reason.
    CloseArchive();
    if (!IsCollectionArchive(path)) return false;
    StopOnStatus(opened);
  }
  const ArchiveContext& archive = Archive();
  if (!HasCollectionMark(archive.lead.data(), archive.lead_size)) {
    CloseArchive();
    return false;
  }
  StopOnStatus(opened);
  ScanOpenArchive(list);
  StopOnStatus(ArchiveStatus());
  return true;
}

KnownDirectories::Answer PeekTopicArchive(const PathText& path, std::uint32_t key) {
  EntryList& list = *Update().target_list;
  auto answer = KnownDirectories::Answer::kUnknown;
  // Only a file that may be an archive is opened; the check tells the rest.
  const TopicFile what = WhatStandsAt(path);
  if (what == TopicFile::kForeign) return answer;
  if (what == TopicFile::kNone) return KnownDirectories::Answer::kNotHeld;
  {
    MeterScope meter(Meter().reload_ns);
    OpenArchive(path);
    const ArchiveContext& archive = Archive();
    // No such file holds no entry; a missing directory is for the check to tell.
    if (ArchiveStatus() == kFileNotFound) answer = KnownDirectories::Answer::kNotHeld;
    if (ArchiveStatus() == kOk && HasCollectionMark(archive.lead.data(), archive.lead_size)) {
      ++Meter().reloads;
      ScanOpenArchive(list);
      if (ArchiveStatus() == kOk) {
        Update().known.Record(path, list);
        answer = ListHoldsKey(list, key) ? KnownDirectories::Answer::kHeld
                                         : KnownDirectories::Answer::kNotHeld;
      }
    }
  }
  ClearList(list);
  ArchiveStatus() = kOk;
  return answer;
}

bool IsDuplicate(const PathText& target, bool* foreign) {
  if (foreign != nullptr) *foreign = false;
  const TopicFile what = WhatStandsAt(target);
  if (what == TopicFile::kNone) return false;
  EntryList& list = *Update().target_list;
  if (what == TopicFile::kForeign || !LoadCollectionArchive(target, list)) {
    if (foreign != nullptr) *foreign = true;
    return true;
  }
  Update().known.Record(target, list);
  const bool found = ListHoldsKey(list, Update().current_entry->header.EntryKey());
  ClearList(list);
  return found;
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

void AddSnippet(const PathText& target, TextBuffer& buffer) {
  UpdateState& run = Update();
  // A dry run goes the same way with every write switched off: it checks
  // that each would go ahead, and keeps what it would have made of the
  // archive as its plan.
  const bool dry = UpdateRunOptions().dry_run;
  const KnownDirectories::Plan* plan = dry ? run.known.PlanOf(target) : nullptr;
  run.subject = target;
  ShowElapsed();
  // A foreign file under the name is never touched.
  if (plan == nullptr) {
    const TopicFile what = WhatStandsAt(target);
    if (what == TopicFile::kForeign ||
        (what == TopicFile::kCandidate && !IsCollectionArchive(target)))
      return;
  }
  ArchiveHeader& shared = run.shared_header;
  shared = ArchiveHeader{};
  bool is_new = false;
  if (plan != nullptr) {
    is_new = !plan->exists;
    // The archive the plan erased leaves its name free.
    if (is_new) StopOnStatus(ProbeCreate(target, true));
    shared.SetEntryCount(is_new ? 0 : plan->count);
  } else {
    OpenArchive(target);
    if (ArchiveStatus() == kOk) {
      ReadArchiveHeader(shared);
      // An archive without a header reads as the defaults; that is no failure here.
      ArchiveStatus() = kOk;
    } else if (ArchiveStatus() == kFileNotFound) {
      // Written whole with its first entry and put in place in one step: no
      // empty archive ever stands under the name.
      shared.SetTitle(TopicTitle(target).substr(0, kTitleCapacity).view());
      if (dry) {
        ArchiveStatus() = ProbeCreate(target);
      } else {
        CreateArchiveOnCommit(target);
      }
      StopOnStatus(ArchiveStatus());
      is_new = true;
    } else {
      StopOnStatus(ArchiveStatus());
    }
  }
  // The names the archive holds: the new entry takes the first number from
  // the count on that names none of them, so that no entry is replaced.
  // The duplicate check under the same lock has mostly just read them.
  std::size_t held = 0;
  std::uint32_t number = 0;
  {
    const std::vector<std::string>* read = is_new ? nullptr : run.known.NamesAsRead(target);
    EntryList names;  // its nodes go with it; the archive stays open
    if (read != nullptr) {
      held = read->size();
    } else if (!is_new) {
      ScanOpenArchive(names);
      if (ArchiveStatus() == kNoMatchingEntries) ArchiveStatus() = kOk;
      StopOnStatus(ArchiveStatus());
      for (const EntryNode* n = names.first; n != nullptr; n = n->next) ++held;
      // The plan a dry run makes starts from this reading.
      if (dry) run.known.Record(target, names);
    }
    // The header counts in 16 bits: an archive that counts 65535 entries, or
    // holds them, takes no more, and stays as it is.
    if (held >= kMaxArchiveEntries || shared.EntryCount() == kMaxArchiveEntries) {
      CloseArchive();
      SkipPayloadEntry(*run.current_entry, target,
                       "the topic archive " + NameExtOf(target.view()).str() +
                           " cannot take another entry: it counts 65535, the most an archive "
                           "header holds; it is left as it is");
      return;
    }
    if (plan == nullptr && !is_new && shared.Title() == "UNTITLED") {
      shared.SetTitle(TopicTitle(target).substr(0, kTitleCapacity).view());
      if (dry) {
        // The header written for the title counts the entries the archive holds.
        shared.SetEntryCount(static_cast<std::uint16_t>(held));
      } else {
        WriteArchiveHeader(shared, 0);
        StopOnStatus(ArchiveStatus());
      }
    }
    shared.SetEntryCount(static_cast<std::uint16_t>(shared.EntryCount() + 1));
    number = shared.EntryCount();
    auto taken = [&](const PathText& candidate) {
      if (read != nullptr) return std::binary_search(read->begin(), read->end(), candidate.str());
      for (const EntryNode* n = names.first; n != nullptr; n = n->next)
        if (n->header.Name() == candidate) return true;
      return false;
    };
    while (taken(SnippetFileName(number))) ++number;
  }
  const PathText name = SnippetFileName(number);
  if (run.work_dir.empty() && run.work_dir_wanted) MakeRunWorkDirectory();
  run.subject = target;
  const PathText temporary = run.work_dir.empty() ? name : PathText(run.work_dir + "\\" + name);
  if (dry) {
    // The rewrite of an archive the run would have made itself needs no check.
    if (!is_new && plan == nullptr) StopOnStatus(ProbeRewrite());
    CloseArchive();
    run.known.PlanAdded(target, run.current_entry->header.EntryKey(), name.str(), is_new,
                        shared.EntryCount());
  } else {
    run.subject = temporary;
    if (SaveTextBuffer(buffer, temporary, false) != kSaveOk) {
      StopAdding(buffer.save_status != kOk ? buffer.save_status : kDiskWriteError, temporary);
    }
    run.subject = target;

    SetHeaderFiller(FillHeaderFromPayload);
    SetArchiveOption(kStripDirectories);
    run.pending_header = run.current_entry->header;
    // The new header goes out with the entries, in the same step; it counts
    // the entries written, which is the header's count unless that was stale.
    SetRewriteTrailer(shared);
    AddFiles(temporary);
    ShowElapsed();
    if (ArchiveStatus() != kOk) StopAdding(ArchiveStatus(), temporary);
    CloseArchive();
    EraseFile(temporary.view());

    if (shared.EntryCount() != held + 1) {
      OpenArchive(target);
      WriteArchiveHeader(shared, shared.EntryCount());
      CloseArchive();
      StopOnStatus(ArchiveStatus());
    }

    // What the check read of the archive, with the new entry, serves the
    // checks of the entries to come.
    run.known.Added(target, run.current_entry->header.EntryKey(), name.str(), is_new);
  }
  ++run.counts.installed;
  if (is_new) ++run.counts.created;
  if (run.on_change) {
    UpdateChange change;
    change.kind = ChangeKind::kInstalled;
    change.archive = target;
    change.topic_file = run.current_entry->header.TopicFile();
    change.entry_name = run.current_entry->header.Name();
    change.new_name = name;
    change.key = run.current_entry->header.EntryKey();
    change.archive_created = is_new;
    run.on_change(change);
  }
}

}  // namespace kelp
