#include "driver/work_directory.h"

#include <cctype>
#include <random>
#include <string_view>
#include <vector>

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
  StatusCode e =
      dos::FindFirst(PathText(dir + "\\*.*"), dos::kAttrAnyFile & ~dos::kAttrVolumeLabel, &rec);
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

// The mark inside every work directory, which tells it from a user's directory.
constexpr std::string_view kMarkName = "KELPUPD.RUN";

bool IsWorkDirectoryName(std::string_view name) {
  if (name.size() != 12 || !name.starts_with("KU") || !name.ends_with(".TMP")) return false;
  for (char c : name.substr(2, 6))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void RemoveTree(const PathText& dir) {
  EmptyDirectory(dir, true);
  dos::RemoveDirectory(dir);
}

}  // namespace

void RemoveStaleWorkDirectories() {
  std::vector<PathText> stale;
  dos::SearchRec rec;
  StatusCode e = dos::FindFirst("KU*.TMP", dos::kAttrDirectory, &rec);
  while (e == kOk) {
    std::uint8_t attr = 0;
    const PathText dir(rec.name);
    if ((rec.attr & dos::kAttrDirectory) != 0 && IsWorkDirectoryName(rec.name.view()) &&
        dir != Current() && dos::GetAttributes(PathText(dir + "\\" + kMarkName), &attr) == kOk) {
      stale.push_back(dir);
    }
    e = dos::FindNext(&rec);
  }
  for (const PathText& dir : stale) RemoveTree(dir);
}

bool MakeWorkDirectory(PathText* name) {
  RemoveWorkDirectory();
  RemoveStaleWorkDirectories();
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    const PathText candidate("KU" + HexText(pick(), 6) + ".TMP");
    dos::SearchRec rec;
    if (dos::FindFirst(candidate, dos::kAttrAnyFile, &rec) == kOk) continue;
    if (dos::MakeDirectory(candidate) != kOk) continue;
    dos::File mark;
    if (mark.Create(PathText(candidate + "\\" + kMarkName)) != kOk) {
      dos::RemoveDirectory(candidate);
      return false;
    }
    mark.Close();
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
  RemoveTree(Current());
  Current().clear();
}

}  // namespace kelp
