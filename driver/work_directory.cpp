#include "driver/work_directory.h"

#include <random>

#include "common/strings.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"

namespace kelp {
namespace {

PathText& Current() {
  static PathText dir;
  return dir;
}

// Erases the files in dir and, when descend is set, the directories in it with theirs.
void EmptyDirectory(const PathText& dir, bool descend) {
  dos::SearchRec rec;
  StatusCode e = dos::FindFirst(PathText(dir + "\\*.*"),
                                dos::kAttrAnyFile & ~dos::kAttrVolumeLabel, &rec);
  while (e == kOk) {
    const PathText path(dir + "\\" + rec.name);
    if ((rec.attr & dos::kAttrDirectory) != 0) {
      if (descend) {
        EmptyDirectory(path, false);
        dos::RemoveDirectory(path);
      }
    } else {
      dos::DeleteFile(path);
    }
    e = dos::FindNext(&rec);
  }
}

}  // namespace

bool MakeWorkDirectory(PathText* name) {
  RemoveWorkDirectory();
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    const PathText candidate("KU" + HexText(pick(), 6) + ".TMP");
    dos::SearchRec rec;
    if (dos::FindFirst(candidate, dos::kAttrAnyFile, &rec) == kOk) continue;
    if (dos::MakeDirectory(candidate) != kOk) continue;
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
  EmptyDirectory(Current(), true);
  dos::RemoveDirectory(Current());
  Current().clear();
}

}  // namespace kelp
