// The two executors of the update run's decisions (driver/update_decision.h).
// Both look at a topic archive the same way, through the run's model of the
// collection (driver/collection_model.h); the real executor carries a
// decision out on the disk and notes what the archive holds then, the dry
// executor checks that the change could go ahead (stopping where it would
// stop) and notes what the archive would hold as the plan later decisions
// read. The deciding, the lock, the counts and the reports are shared
// (CarryOut), so that the dry run's plan is the real run's change.
#pragma once

#include "archive/entry_list.h"
#include "driver/collection_model.h"
#include "driver/update_decision.h"

namespace kelp {

class UpdateExecutor {
 public:
  virtual ~UpdateExecutor() = default;
  // A look at the archive path leads to that stands without the writers'
  // lock: a plan, a settled reading of the unchanged file, or one read now
  // (none for an archive the run has changed, which is looked at under the lock).
  // The look stays good until the next Peek or Look, or a change.
  const ArchiveLook* Peek(const PathText& path);
  // The look under the writers' lock: what stands for the archive, or a
  // reading now (good as Peek's).
  const ArchiveLook& Look(const PathText& path);
  // Carries out a kRemove or kInstall decision made on look (node: the
  // payload entry of an install).
  virtual void Apply(const ArchiveLook& look, const Decision& decision, const EntryNode* node) = 0;
  virtual bool dry() const = 0;

 private:
  // A reading the model keeps none of (nothing, or a foreign file).
  ArchiveLook scratch_;
  // The reading of path now, as the model keeps it or in scratch_.
  const ArchiveLook& ReadNow(const PathText& path);
};

// The executor of this run: the dry one when the run is a dry run.
UpdateExecutor& RunExecutor();

// The shared end of every decision: a stop ends the run; a removal or an
// install goes to the executor and is counted and told; a present or skipped
// entry is counted and told.
void CarryOut(UpdateExecutor& executor, const ArchiveLook& look, const Decision& decision,
              const EntryNode* node);

}  // namespace kelp
