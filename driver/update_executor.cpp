#include "driver/update_executor.h"

#include "archive/archive_access.h"
#include "archive/archive_delete.h"
#include "archive/archive_rewrite.h"
#include "archive/file_masks.h"
#include "archive/rewrite_probe.h"
#include "collection/fatal_stop.h"
#include "driver/payload_packing.h"
#include "driver/snippet_merge.h"
#include "driver/text_buffer.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {
namespace {

bool FileStandsAt(const PathText& path) {
  dos::FileFacts facts;
  return dos::FactsOfName(path, &facts, true) == kOk;
}

// Applies each decision to the collection on the disk.
class RealExecutor final : public UpdateExecutor {
 public:
  bool dry() const override { return false; }
  void Apply(const ArchiveLook& look, const Decision& d, const EntryNode* node) override {
    UpdateState& run = Update();
    run.subject = d.archive;
    if (d.kind == DecisionKind::kRemove) {
      Remove(look, d);
    } else {
      ExtractPayloadEntry(*node, OfferPayloadPacking(*node));
      AddSnippet(d, look, ProgramTextBuffer());
    }
    // What the change left serves the looks of the entries to come.
    run.model.Applied(d.archive, LookAfter(look, d));
  }

 private:
  static void Remove(const ArchiveLook& look, const Decision& d) {
    const std::size_t remaining = look.entries.size() - static_cast<std::size_t>(d.removed);
    if (d.erase) {
      // Nothing stays: the archive goes in one step, never through an
      // archive without entries that a stopped run would leave behind.
      if (!EraseFile(d.archive.view())) StopOnStatus(kAccessDenied);
      return;
    }
    OpenArchive(d.archive);
    StopOnStatus(ArchiveStatus());
    // The deletion removes the entries of the name, compared as the
    // archive compares names and taken literally, that carry the key:
    // another snippet under the same name stays.
    FileMaskList masks;
    InitFileMaskList(masks);
    if (!AddFileName(d.entry_name.view(), masks)) StopOnStatus(ArchiveStatus());
    // The header goes out with the entries that stay, in the same step.
    ArchiveHeader header = d.header;
    SetRewriteTrailer(header);
    DeleteEntries(masks, [&](const EntryHeader& h) {
      return h.EntryKey() == d.key && SameDosName(h.Name().view(), d.entry_name.view());
    });
    CloseArchive();
    FreeFileMaskList(masks);
    StopOnStatus(ArchiveStatus());
    // A stale count is lowered by the entries removed, not rebuilt.
    if (header.EntryCount() != 0 && header.EntryCount() != remaining) {
      OpenArchive(d.archive);
      WriteArchiveHeader(header, header.EntryCount());
      CloseArchive();
      StopOnStatus(ArchiveStatus());
    }
  }
};

// Changes nothing: keeps what the change would make of the archive as the
// plan (the checks that it could go ahead ran before, as for the real run).
class DryExecutor final : public UpdateExecutor {
 public:
  bool dry() const override { return true; }
  void Apply(const ArchiveLook& look, const Decision& d, const EntryNode*) override {
    UpdateState& run = Update();
    if (d.kind == DecisionKind::kInstall && run.work_dir.empty() && run.work_dir_wanted)
      MakeRunWorkDirectory();
    run.model.Planned(d.archive, LookAfter(look, d));
  }
};

// Tells the run's listener of one decision carried out.
void Tell(const Decision& d, const EntryNode* node, const std::string& archive_host) {
  UpdateState& run = Update();
  UpdateChange change;
  change.archive = d.archive;
  change.archive_host = archive_host;
  change.key = d.key;
  switch (d.kind) {
    case DecisionKind::kRemove:
      change.kind = ChangeKind::kRemoved;
      change.topic_file = d.topic_file;
      change.entry_name = d.entry_name;
      change.archive_erased = d.erase;
      run.counts.removed += d.removed;
      break;
    case DecisionKind::kInstall:
      change.kind = ChangeKind::kInstalled;
      change.new_name = d.new_name;
      change.archive_created = d.into == InstallInto::kCreate;
      ++run.counts.installed;
      if (change.archive_created) ++run.counts.created;
      break;
    case DecisionKind::kPresent:
      change.kind = ChangeKind::kPresent;
      ++run.counts.present;
      break;
    case DecisionKind::kSkip:
      change.kind = ChangeKind::kSkipped;
      change.reason = d.reason;
      ++run.counts.skipped;
      break;
    default:
      return;
  }
  if (node != nullptr) {
    change.topic_file = node->header.TopicFile();
    change.entry_name = node->header.Name();
  }
  if (run.on_change) run.on_change(change);
}

// What packing may add to an entry's text, beyond what the archive's size
// counts for it: an eighth of the text, and room for its header.
std::uint64_t PackingSlack(const EntryHeader& h) {
  return 256 + h.UnpackedSize() / 8;
}

// The checks of a change without the change, the same for both executors:
// that the archive may be erased, created or rewritten (its file, its
// temporary names, a directory that takes names and lets them go), and that
// its file system has room for the archive the rewrite writes beside the
// old one. Stops the run with the status the change would end with.
void CheckChange(const ArchiveLook& look, const Decision& d, const EntryNode* node) {
  const PathText& path = d.archive;
  if (d.kind == DecisionKind::kRemove && d.erase) {
    StopOnStatus(ProbeErase(path));
    return;
  }
  if (d.kind == DecisionKind::kInstall && d.into == InstallInto::kCreate) {
    StopOnStatus(ProbeCreate(path, FileStandsAt(path)));
  } else if (FileStandsAt(path)) {
    // An archive a dry run's plan made has no file to check.
    OpenForChange(path);
    StopOnStatus(ArchiveStatus());
    const StatusCode status = ProbeRewrite();
    CloseArchive();
    StopOnStatus(status);
  }
  const std::uint64_t needed =
      LookAfter(look, d).bytes + (node != nullptr ? PackingSlack(node->header) : 0);
  const std::int64_t free = dos::FreeBytesAt(BareDirectoryOf(path.view()));
  if (free >= 0 && static_cast<std::uint64_t>(free) < needed) StopOnStatus(kDiskWriteError);
}

}  // namespace

const ArchiveLook& UpdateExecutor::ReadNow(const PathText& path) {
  UpdateState& run = Update();
  scratch_ = ReadTopicArchive(run.model.Where(path));
  if (const ArchiveLook* kept = run.model.Record(path, scratch_)) return *kept;
  return scratch_;
}

const ArchiveLook* UpdateExecutor::Peek(const PathText& path) {
  UpdateState& run = Update();
  if (const ArchiveLook* standing = run.model.Standing(path, true)) return standing;
  if (run.model.ChangedByRun(path)) return nullptr;
  return &ReadNow(path);
}

const ArchiveLook& UpdateExecutor::Look(const PathText& path) {
  UpdateState& run = Update();
  if (const ArchiveLook* standing = run.model.Standing(path, false)) return *standing;
  return ReadNow(path);
}

UpdateExecutor& RunExecutor() {
  static RealExecutor real;
  static DryExecutor dry;
  if (UpdateRunOptions().dry_run) return dry;
  return real;
}

void CarryOut(UpdateExecutor& executor, const ArchiveLook& look, const Decision& d,
              const EntryNode* node) {
  UpdateState& run = Update();
  // The archive's host name as it stands before the change.
  std::string archive_host = run.model.HostName(d.archive);
  switch (d.kind) {
    case DecisionKind::kNothing:
      return;
    case DecisionKind::kStop:
      run.subject = d.archive;
      if (d.cause != kOk) StopOnStatus(d.cause);
      StopWithMessage(d.message);
    case DecisionKind::kRemove:
    case DecisionKind::kInstall:
      run.subject = d.archive;
      CheckChange(look, d, node);
      executor.Apply(look, d, node);
      break;
    case DecisionKind::kPresent:
    case DecisionKind::kSkip:
      break;
  }
  Tell(d, node, archive_host);
}

}  // namespace kelp
