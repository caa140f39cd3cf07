#include "driver/work_directory.h"

#include <cctype>
#include <random>
#include <string_view>
#include <vector>

#include "common/strings.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/marked_directory.h"

namespace kelp {
namespace {

// The run's own directory, held while the run lives.
dos::MarkedDirectory& Made() {
  static dos::MarkedDirectory dir;
  return dir;
}

PathText& Current() {
  static PathText dir;
  return dir;
}

// The mark inside every work directory, which tells it from a user's directory.
constexpr std::string_view kMarkName = "KELPUPD.RUN";
// The work directory's name while it is made and marked.
constexpr std::string_view kStagingExtension = ".NEW";
constexpr std::string_view kWorkExtension = ".TMP";

// "KU", six hexadecimal digits and the extension.
bool IsWorkDirectoryName(std::string_view name, std::string_view extension) {
  if (name.size() != 12 || !name.starts_with("KU") || !name.ends_with(extension)) return false;
  for (char c : name.substr(2, 6))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool NameTaken(const PathText& name) {
  dos::SearchRec rec;
  return dos::FindFirst(name, dos::kAttrAnyFile, &rec) == kOk;
}

}  // namespace

void RemoveStaleWorkDirectories() {
  struct Stale {
    PathText name;
    bool staging;
  };
  std::vector<Stale> stale;
  dos::SearchRec rec;
  StatusCode e = dos::FindFirst("KU*.*", dos::kAttrDirectory, &rec);
  while (e == kOk) {
    const PathText dir(rec.name);
    const bool work = IsWorkDirectoryName(rec.name.view(), kWorkExtension);
    const bool staging = IsWorkDirectoryName(rec.name.view(), kStagingExtension);
    if ((rec.attr & dos::kAttrDirectory) != 0 && (work || staging) && dir != Current())
      stale.push_back({dir, staging});
    e = dos::FindNext(&rec);
  }
  // Only what a run of this program made and no living run holds goes.
  // A work directory goes back under its first name before it is emptied,
  // so that a run stopped half way through this leaves a leftover still.
  for (const Stale& s : stale) {
    const Text digits = s.name.str().substr(0, 8);
    dos::RemoveAbandonedDirectory(s.name, kMarkName, s.staging,
                                  s.staging ? PathText() : PathText(digits + kStagingExtension));
  }
}

bool MakeWorkDirectory(PathText* name) {
  RemoveWorkDirectory();
  RemoveStaleWorkDirectories();
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    const Text digits = "KU" + HexText(pick(), 6);
    const PathText candidate(digits + kWorkExtension);
    const PathText staging(digits + kStagingExtension);
    if (NameTaken(candidate) || NameTaken(staging)) continue;
    const StatusCode made = Made().Make(staging, candidate, kMarkName);
    if (made == kFileExists) continue;
    if (made != kOk) return false;
    Current() = candidate;
    *name = candidate;
    InstallExitRoutine(RemoveWorkDirectory);
    return true;
  }
  return false;
}

const PathText& WorkDirectory() {
  return Current();
}

void RemoveWorkDirectory() {
  if (Current().empty()) return;
  Made().Remove();
  Current().clear();
}

}  // namespace kelp
