#include "driver/known_directories.h"

#include <algorithm>
#include <ctime>

#include "archive/archive_access.h"

namespace kelp {
namespace {

// File times are coarse: a change in the same clock tick as the one a file's
// time records leaves it as it was. Seconds on, none can hide behind it.
bool Settled(std::int64_t changed_ns, int seconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - changed_ns / 1000000000 >= seconds;
}

// Sets keys and names to those of the list's entries, each sorted.
void ReadEntries(const EntryList& list, std::vector<std::uint32_t>* keys,
                 std::vector<std::string>* names) {
  keys->clear();
  names->clear();
  keys->reserve(list.count);
  names->reserve(list.count);
  for (const EntryNode* n = list.first; n != nullptr; n = n->next) {
    keys->push_back(n->header.EntryKey());
    names->push_back(n->header.Name().str());
  }
  std::sort(keys->begin(), keys->end());
  std::sort(names->begin(), names->end());
}

// Adds one entry's key and name to the sorted keys and names.
void InsertEntry(std::uint32_t key, const std::string& name, std::vector<std::uint32_t>* keys,
                 std::vector<std::string>* names) {
  keys->insert(std::upper_bound(keys->begin(), keys->end(), key), key);
  names->insert(std::upper_bound(names->begin(), names->end(), name), name);
}

}  // namespace

void KnownDirectories::Record(const PathText& path, const EntryList& list) {
  Known known;
  // The state of the file the directory came from, not of whatever the name
  // leads to by now.
  if (dos::FactsOf(Archive().file, &known.facts) != kOk || !known.facts.regular) {
    known_.erase(path);
    return;
  }
  known.settled = Settled(known.facts.changed_ns, settle_seconds_);
  ReadEntries(list, &known.keys, &known.names);
  known_[path] = std::move(known);
}

const KnownDirectories::Known* KnownDirectories::Current(const PathText& path,
                                                         bool settled_only) const {
  const auto it = known_.find(path);
  if (it != known_.end() && it->second.plan) return &it->second;
  if (it == known_.end() || (settled_only && !it->second.settled)) return nullptr;
  dos::FileFacts now;
  // Without following links: a name that became a link is not the file read.
  if (dos::FactsOfName(path, &now) != kOk || now.link || !now.regular ||
      !now.SameState(it->second.facts))
    return nullptr;
  return &it->second;
}

KnownDirectories::Answer KnownDirectories::Find(const Known* known, std::uint32_t key) {
  if (known == nullptr) return Answer::kUnknown;
  return std::binary_search(known->keys.begin(), known->keys.end(), key) ? Answer::kHeld
                                                                        : Answer::kNotHeld;
}

KnownDirectories::Answer KnownDirectories::Holds(const PathText& path, std::uint32_t key) const {
  return Find(Current(path, true), key);
}

KnownDirectories::Answer KnownDirectories::HoldsAsRead(const PathText& path,
                                                       std::uint32_t key) const {
  return Find(Current(path, false), key);
}

const std::vector<std::string>* KnownDirectories::NamesAsRead(const PathText& path) const {
  const Known* known = Current(path, false);
  return known != nullptr ? &known->names : nullptr;
}

void KnownDirectories::Changed(const PathText& path) {
  known_.erase(path);
  changed_.insert(path);
}

const KnownDirectories::Plan* KnownDirectories::PlanOf(const PathText& path) const {
  const auto it = known_.find(path);
  return it != known_.end() && it->second.plan ? &*it->second.plan : nullptr;
}

void KnownDirectories::PlanAdded(const PathText& path, std::uint32_t key, const std::string& name,
                                 bool is_new, std::uint16_t count) {
  changed_.insert(path);
  Known& known = known_[path];
  if (is_new) known = Known{};
  known.plan = Plan{true, count};
  InsertEntry(key, name, &known.keys, &known.names);
}

void KnownDirectories::PlanRemoved(const PathText& path, const EntryList& list, bool erased,
                                   std::uint16_t count) {
  changed_.insert(path);
  Known& known = known_[path];
  ReadEntries(list, &known.keys, &known.names);
  known.plan = Plan{!erased, count};
}

void KnownDirectories::Added(const PathText& path, std::uint32_t key, const std::string& name,
                             bool is_new) {
  changed_.insert(path);
  auto it = known_.find(path);
  if (is_new) {
    it = known_.insert_or_assign(path, Known{}).first;
  } else if (it == known_.end()) {
    return;
  }
  Known& known = it->second;
  if (dos::FactsOfName(path, &known.facts) != kOk || known.facts.link || !known.facts.regular) {
    known_.erase(it);
    return;
  }
  known.settled = false;
  InsertEntry(key, name, &known.keys, &known.names);
}

}  // namespace kelp
