#include "driver/collection_model.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {
namespace {

// File times are coarse: a change in the same clock tick as the one a file's
// time records leaves it as it was. Seconds on, none can hide behind it.
bool Settled(std::int64_t changed_ns, int seconds) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return now - changed_ns / 1000000000 >= seconds;
}

std::string HostKey(const PathText& path) {
  std::optional<std::string> host = dos::HostPath(path);
  if (!host) host = dos::HostPath(path, true);
  return host ? *host : std::string(path.view());
}

}  // namespace

bool CollectionModel::PlannedAway(const std::string& key) const {
  const auto it = known_.find(key);
  return it != known_.end() && it->second.planned && it->second.look.standing == Standing::kNone;
}

std::string CollectionModel::KeyOf(const PathText& path, PathText* read, bool* gone) const {
  if (read != nullptr) *read = path;
  if (gone != nullptr) *gone = false;
  // Without a plan every reading is checked against its file: the name serves.
  if (!planning_) return std::string(path.view());
  PathText final_path = path;
  if (PathText f; dos::FinalPath(path, &f) == kOk) final_path = f;
  const std::string key = HostKey(final_path);
  if (!PlannedAway(key)) return key;
  // The file the name found is planned away: the name then finds, as the
  // host resolves it, the first other file named like it in another case.
  std::vector<std::string> names;
  dos::SearchRec rec;
  constexpr std::uint8_t kFiles = dos::kAttrAnyFile & ~dos::kAttrVolumeLabel & ~dos::kAttrDirectory;
  // Host names as they stand: FullPath would upper-case them.
  const std::string dir = DirPartOf(final_path.view()).str();
  const PathText name = NameExtOf(final_path.view());
  for (StatusCode e = dos::FindFirst(PathText(dir + "*.*"), kFiles, &rec); e == kOk;
       e = dos::FindNext(&rec))
    if (SameDosName(rec.name.view(), name.view())) names.push_back(rec.name.str());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const PathText other(dir + name);
    const std::string other_key = HostKey(other);
    if (PlannedAway(other_key)) continue;
    if (read != nullptr) *read = other;
    return other_key;
  }
  // Every file of the name planned away: the name is free, and a file made
  // under it gets the name as given.
  if (gone != nullptr) *gone = true;
  if (std::optional<std::string> host_dir = dos::HostPath(PathText(dir)))
    return *host_dir + (host_dir->ends_with('/') ? "" : "/") + Cp437ToUtf8(name.view(), false);
  return key;
}

std::string CollectionModel::HostName(const PathText& path) const {
  if (path.empty()) return std::string();
  if (!planning_) return HostKey(path);
  if (PathText f; dos::FinalPath(path, &f) == kOk && PlannedAway(HostKey(f))) return KeyOf(path);
  return HostKey(path);
}

PathText CollectionModel::Where(const PathText& path) const {
  PathText read;
  KeyOf(path, &read);
  return read;
}

const ArchiveLook* CollectionModel::Standing(const PathText& path, bool settled_only) const {
  PathText read;
  bool gone = false;
  const auto it = known_.find(KeyOf(path, &read, &gone));
  // Nothing stands where the plan erased every file of the name.
  static const ArchiveLook kNothing;
  if (it == known_.end()) return gone ? &kNothing : nullptr;
  const Known& known = it->second;
  if (known.planned) return &known.look;
  if (!known.look.has_facts || (settled_only && !known.settled)) return nullptr;
  dos::FileFacts now;
  // Without following links: a name that became a link is not the file read.
  if (dos::FactsOfName(read, &now) != kOk || now.link || !now.regular ||
      !now.SameState(known.look.facts))
    return nullptr;
  return &known.look;
}

const ArchiveLook* CollectionModel::Record(const PathText& path, const ArchiveLook& look) {
  const std::string key = KeyOf(path);
  if (known_.contains(key) && known_[key].planned) return nullptr;
  if (look.standing != Standing::kArchive || !look.has_facts || !look.facts.regular) {
    known_.erase(key);
    return nullptr;
  }
  Known& known = known_[key];
  known = Known{look, Settled(look.facts.changed_ns, settle_seconds_), false};
  return &known.look;
}

void CollectionModel::Applied(const PathText& path, const ArchiveLook& after) {
  PathText read;
  const std::string key = KeyOf(path, &read);
  changed_.insert(key);
  Known known{after, false, false};
  // The state of the file as the change left it.
  if (after.standing != Standing::kArchive || dos::FactsOfName(read, &known.look.facts) != kOk ||
      known.look.facts.link || !known.look.facts.regular) {
    known_.erase(key);
    return;
  }
  known.look.has_facts = true;
  known_[key] = known;
}

void CollectionModel::Planned(const PathText& path, const ArchiveLook& after) {
  // From the first plan on, archives are known by the files their names lead
  // to; what was kept by name is read again.
  if (!planning_) {
    planning_ = true;
    known_.clear();
    changed_.clear();
  }
  const std::string key = KeyOf(path);
  changed_.insert(key);
  known_[key] = Known{after, true, true};
}

bool CollectionModel::ChangedByRun(const PathText& path) const {
  return changed_.contains(KeyOf(path));
}

bool CollectionModel::IsPlanned(const PathText& path) const {
  const auto it = known_.find(KeyOf(path));
  return it != known_.end() && it->second.planned;
}

}  // namespace kelp
