#include "driver/snippet_merge.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_rewrite.h"
#include "collection/fatal_stop.h"
#include "common/strings.h"
#include "common/work_meter.h"
#include "driver/topic_table.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {
namespace {

// The most entries an archive header counts.
constexpr std::size_t kMaxEntryCount = 0xFFFF;

// The method ID's start two bytes into the file, where a collection
// archive's first entry has it.
bool HasCollectionMark(const std::uint8_t* bytes, std::uint32_t size) {
  return size >= 5 && bytes[2] == '-' && bytes[3] == 'k' && bytes[4] == 'p';
}

std::uint32_t ClampedSize(std::uint64_t size) {
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// The size a directory search shows for a name (0 for a missing name, a
// directory or another special file; a link counts with its target, a
// dangling one with its own size), taken from the name's status alone,
// without reading the directory.
std::uint32_t ListedSize(const PathText& path) {
  dos::FileFacts facts;
  if (dos::FactsOfName(path, &facts) != kOk) return 0;
  if (facts.link) {
    dos::FileFacts target;
    if (dos::FactsOfName(path, &target, true) != kOk) return ClampedSize(facts.size);
    facts = target;
  }
  return facts.regular ? ClampedSize(facts.size) : 0;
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
  // An empty file is what an interrupted run leaves of an archive it was
  // creating: it holds nothing, and the entry goes in as into a new archive.
  // The size is 0 as well for a missing name and for a directory, so the one
  // look at the size also tells that a file is there.
  if (ListedSize(target) == 0) return false;
  EntryList& list = *Update().target_list;
  if (!LoadCollectionArchive(target, list)) {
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

// Ends the run after a failed step of an add; an archive the add created
// holds nothing yet and goes again, so that no empty topic file is left.
void StopAdding(StatusCode status, const PathText& target, const PathText& temporary, bool is_new) {
  CloseArchive();
  EraseFile(temporary.view());
  if (is_new) EraseFile(target.view());
  StopOnStatus(status);
}

}  // namespace

void LockTopicDirectory(const PathText& path, dos::WriterLock& lock) {
  const bool unattended = UpdateRunOptions().answer != PathAnswer::kPrompt;
  const StatusCode status = lock.Acquire(path, [&] {
    if (unattended)
      std::fprintf(stderr, "kelp-update: %s: waiting for another writer to finish\n",
                   path.c_str());
  });
  StopOnStatus(status);
}

void AddSnippet(const PathText& target, TextBuffer& buffer) {
  UpdateState& run = Update();
  ShowElapsed();
  if (FileExists(target.view())) {
    if (ListedSize(target) == 0) {
      // What a run stopped during its first add leaves: the empty archive
      // and, beside it, the empty second name of its rewrite.
      EraseFile(target.view());
      const PathText old_copy = OldCopyName(target);
      if (FileExists(old_copy.view()) && ListedSize(old_copy) == 0)
        EraseFile(old_copy.view());
    } else if (!IsCollectionArchive(target)) {
      return;
    }
  }
  ArchiveHeader& shared = run.shared_header;
  shared = ArchiveHeader{};
  bool is_new = false;
  OpenArchive(target);
  if (ArchiveStatus() == kOk) {
    ReadArchiveHeader(shared);
    // An archive without a header reads as the defaults; that is no failure here.
    ArchiveStatus() = kOk;
  } else if (ArchiveStatus() == kFileNotFound) {
    shared.SetTitle(TopicTitle(target).substr(0, kTitleCapacity).view());
    CreateArchive(target);
    StopOnStatus(ArchiveStatus());
    is_new = true;
  } else {
    StopOnStatus(ArchiveStatus());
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
    }
    // The header counts in 16 bits: an archive that counts 65535 entries, or
    // holds them, takes no more, and stays as it is.
    if (held >= kMaxEntryCount || shared.EntryCount() == kMaxEntryCount) {
      CloseArchive();
      SkipPayloadEntry(run.current_entry->header,
                       "the topic archive " + NameExtOf(target.view()).str() +
                           " cannot take another entry: it counts 65535, the most an archive "
                           "header holds; it is left as it is");
      return;
    }
    if (!is_new && shared.Title() == "UNTITLED") {
      shared.SetTitle(TopicTitle(target).substr(0, kTitleCapacity).view());
      WriteArchiveHeader(shared, 0);
      StopOnStatus(ArchiveStatus());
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
  const PathText temporary = run.work_dir.empty() ? name : PathText(run.work_dir + "\\" + name);
  if (SaveTextBuffer(buffer, temporary, false) != kSaveOk) {
    StopAdding(buffer.save_status != kOk ? buffer.save_status : kDiskWriteError, target, temporary,
               is_new);
  }

  SetHeaderFiller(FillHeaderFromPayload);
  SetArchiveOption(kStripDirectories);
  run.pending_header = run.current_entry->header;
  // The new header goes out with the entries, in the same step; it counts
  // the entries written, which is the header's count unless that was stale.
  SetRewriteTrailer(shared);
  AddFiles(temporary);
  ShowElapsed();
  if (ArchiveStatus() != kOk) StopAdding(ArchiveStatus(), target, temporary, is_new);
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
  ++run.counts.installed;
  if (is_new) ++run.counts.created;
  if (run.on_change) {
    UpdateChange change;
    change.archive = target;
    change.entry_name = run.current_entry->header.Name();
    change.new_name = name;
    change.key = run.current_entry->header.EntryKey();
    change.archive_created = is_new;
    run.on_change(change);
  }
}

}  // namespace kelp
