/*
 * Runs the checks of a rewrite, a creation or an erase in turn and returns the first failing
 * status. Each probe ends in DirectoryTakesNames, since each change needs a writable directory.
 */
#include "archive/rewrite_probe.h"

#include "archive/archive_access.h"
#include "archive/archive_rewrite.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {
namespace {

// New names may be made in the directory of name.
StatusCode DirectoryTakesNames(const PathText& name) {
  const PathText dir = BareDirectoryOf(name.view());
  // Tested first, so a missing directory gives kPathNotFound rather than kAccessDenied.
  if (dos::KindOfName(dir) != dos::NameKind::kDirectory) return kPathNotFound;
  return dos::MayWrite(dir) ? kOk : kAccessDenied;
}

}  // namespace

StatusCode ProbeRewrite() {
  if (!Archive().just_created) {
    if (StatusCode e = CheckRewritable()) return e;
  }
  PathText final_name;
  // The checks below use the resolved name, so they look at the directory of the real file, not
  // that of a link.
  if (StatusCode e = dos::FinalPath(Archive().archive_name, &final_name)) return e;
  PathText foreign;
  if (StatusCode e = CheckTemporaryNames(final_name, &foreign)) return e;
  std::uint8_t attr = 0;
  if (StatusCode e = dos::GetAttributes(final_name, &attr)) return e;
  if ((attr & dos::kAttrReadOnly) != 0) return kAccessDenied;
  return DirectoryTakesNames(final_name);
}

StatusCode ProbeCreate(const PathText& name, bool name_freed) {
  // With name_freed set, a file still present under the name is no obstacle.
  if (!name_freed && dos::KindOfName(name) != dos::NameKind::kMissing) return kArchiveExists;
  PathText foreign;
  if (StatusCode e = CheckTemporaryNames(name, &foreign)) return e;
  return DirectoryTakesNames(name);
}

StatusCode ProbeErase(const PathText& name) {
  if (dos::KindOfName(name) != dos::NameKind::kFile || !dos::MayWrite(name)) return kAccessDenied;
  return DirectoryTakesNames(name);
}

}  // namespace kelp
