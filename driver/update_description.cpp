/*
 * Finds the manifest record in a program's image and resolves it to the values a run would use,
 * filling in the defaults for an absent month, name or obsolete list.
 */
#include "driver/update_description.h"

#include <optional>
#include <span>

#include "driver/update_assembly.h"

namespace kelp {

StatusCode DescribeUpdateProgram(const PathText& program, std::uint32_t image,
                                 UpdateDescription* d) {
  *d = UpdateDescription{};
  std::vector<std::uint8_t> bytes;
  if (StatusCode rc = ReadProgramImage(program, image, &bytes)) return rc;
  const ManifestPlace place = FindManifestRecord(bytes);
  // No record, or several, still returns kOk with found false, so the status alone does not tell
  // whether there is a description.
  if (place.kind != ManifestPlace::kOne) return kOk;
  d->found = true;
  // The slice stays in range, since FindManifestRecord reports only an offset with a whole record
  // behind it.
  std::optional<UpdateManifest> m = DecodeManifestRecord(
      std::span<const std::uint8_t>(bytes).subspan(place.offset, kManifestRecordSize));
  if (!m) {
    d->damaged = true;
    return kOk;
  }
  d->name = m->name.empty() ? std::string(kDefaultUpdateName) : m->name;
  d->month = m->month.empty() ? std::string(kDefaultMonth) : m->month;
  const std::span<const ObsoleteRow> rows =
      m->own_obsolete_list ? std::span<const ObsoleteRow>(m->obsolete) : FixedObsoleteList();
  d->obsolete.assign(rows.begin(), rows.end());
  d->titles = std::move(m->titles);
  return kOk;
}

}  // namespace kelp
