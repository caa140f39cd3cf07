/*
 * Turns DOS-style path texts into full, split or joined ones, asks the host what exists under
 * them, and lists directory trees. FullPath gives an upper-case path that starts with a drive and
 * its root, SplitPath and SplitDirFile cut paths up, and DirectoryOf mixes text rules with host
 * queries to find the directory a path means. A walk keeps its state in a DirectoryWalk:
 * StartDirectoryWalk collects the whole tree into sorted heap blocks, NextDirectory then steps
 * through them, and an empty current text marks the end.
 */
#include "services/paths.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/path_components.h"
#include "common/strings.h"
#include "platform/break_key.h"
#include "platform/dos_files.h"
#include "services/memory.h"

namespace kelp {
namespace {

constexpr std::size_t kMaxDirPart = 67;
constexpr std::size_t kMaxNamePart = 8;
constexpr std::size_t kMaxExtPart = 4;
constexpr std::size_t kWalkBlock = kMaxPath + 1;  // length byte and text
constexpr std::size_t kWalkReserve = 1024;        // memory left free while walking
constexpr std::string_view kExcludedMarker = "$$FM$$";

bool IsDelimiter(char c) {
  return c == ':' || c == '\\';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// A bare drive: "X:" or "X:\" for any character X.
bool IsBareDrive(std::string_view p) {
  return (p.size() == 2 && p[1] == ':') || (p.size() == 3 && p[1] == ':' && p[2] == '\\');
}

// Attributes of path, or false when the query fails.
bool QueryAttributes(const PathText& path, std::uint8_t* attr) {
  if (path.empty()) return false;
  return dos::GetAttributes(path, attr) == kOk;
}

PathText BlockText(const std::uint8_t* block) {
  return PathText(std::string_view(reinterpret_cast<const char*>(block + 1), block[0]));
}

// FreeBlock clears only the local p, so the list is emptied afterwards to drop the stale pointers.
// The size must be the one Record allocated with, since the heap accounting subtracts it.
void ReleaseList(DirectoryWalk* walk) {
  for (auto*& block : walk->list) {
    void* p = block;
    FreeBlock(&p, kWalkBlock);
  }
  walk->list.clear();
  walk->position = 0;
}

// Inserts path at its place in ascending order, before an equal one; left
// out when memory is short.
void Record(DirectoryWalk* walk, const PathText& path) {
  if (MaxAvail() < kWalkBlock + kWalkReserve) return;
  void* block = nullptr;
  if (!AllocBlock(&block, kWalkBlock)) return;
  auto* b = static_cast<std::uint8_t*>(block);
  b[0] = static_cast<std::uint8_t>(path.size());
  std::memcpy(b + 1, path.data(), path.size());
  // The walk's paths end in '\', so a directory is a prefix of everything below it and sorts ahead
  // of it. That puts the start directory in list[0], where StartDirectoryWalk takes it from.
  auto it = std::lower_bound(
      walk->list.begin(), walk->list.end(), path,
      [](const std::uint8_t* e, const PathText& p) { return BlockText(e).view() < p.view(); });
  walk->list.insert(it, b);
}

PathText WithBackslash(const PathText& p) {
  return PathText(AddBackslash(p));
}

}  // namespace

// Builds the result from the drive, the root and the cleaned components. With C:\WORK as the
// current directory of drive C, "c:sub/" becomes "C:\WORK\SUB\"; a rest that begins with '\'
// ignores the current directory.
PathText FullPath(std::string_view path_in) {
  std::string p(PathText(path_in).view());
  std::replace(p.begin(), p.end(), '/', '\\');
  std::uint8_t drive = 0;  // 0: current
  char letter;
  std::string rest;
  if (p.size() >= 2 && p[1] == ':') {
    letter = AsciiUpper(p[0]);
    drive = static_cast<std::uint8_t>(IsLetter(letter) ? letter - 'A' + 1 : 0);
    rest = p.substr(2);
  } else {
    letter = static_cast<char>('A' + dos::GetCurrentDrive());
    rest = p;
  }
  std::string base;
  if (rest.empty() || rest[0] != '\\') {
    PathText cur;
    if (drive != 0 || IsLetter(letter)) {
      std::uint8_t number = drive != 0 ? drive : static_cast<std::uint8_t>(letter - 'A' + 1);
      // substr(2) drops the drive and colon. If the query fails, base stays empty and becomes "\"
      // below, so the path then starts at the root.
      if (dos::GetCurrentDirectory(number, &cur) == kOk && cur.size() >= 3)
        base = std::string(cur.view().substr(2));
    }
    if (base.empty() || base.back() != '\\') base.push_back('\\');
  }
  std::string whole = base + rest;
  bool trailing = !rest.empty() && rest.back() == '\\';
  std::vector<std::string> comps = CleanComponents(whole, '\\');
  std::string out{letter, ':', '\\'};
  out += JoinComponents(comps, '\\');
  // The joined components lack the final '\', so it is put back; without components out is just
  // the drive's root and would end in two.
  if (trailing && !comps.empty()) out += '\\';
  for (char& c : out) c = AsciiUpper(c);
  return PathText(out);
}

void SplitPath(std::string_view path_in, PathText* dir, Text* name, Text* ext) {
  PathText path(path_in);
  std::string_view p = path.view();
  auto cut = p.find_last_of(":\\");
  std::string_view d = cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
  std::string_view rest = cut == std::string_view::npos ? p : p.substr(cut + 1);
  // The first dot splits, not the last, and it stays with the extension: "A.B.C" gives "A" and
  // ".B.C", and "README.HTML" gives "README" and ".HTM" after the cut to 4.
  auto dot = rest.find('.');
  std::string_view n = rest.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  if (dir) *dir = PathText(d.substr(0, kMaxDirPart));
  if (name) *name = Text(n.substr(0, kMaxNamePart));
  if (ext) *ext = Text(e.substr(0, kMaxExtPart));
}

PathText SearchDirList(std::string_view name_in, std::string_view dir_list) {
  PathText name(name_in);
  if (name.empty()) return PathText();
  if (FileExists(name)) return name;
  std::size_t start = 0;
  while (start < dir_list.size()) {
    auto end = dir_list.find(';', start);
    if (end == std::string_view::npos) end = dir_list.size();
    std::string_view dir = dir_list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string candidate(dir);
    if (!IsDelimiter(candidate.back())) candidate += '\\';
    candidate += name.view();
    // A candidate cut to 79 characters would name another file.
    if (candidate.size() > kMaxPath) continue;
    if (FileExists(candidate)) return PathText(candidate);
  }
  return PathText();
}

PathText StripTrailingBackslash(std::string_view path_in) {
  PathText p(path_in);
  if (p.empty() || p.back() != '\\' || p == "\\") return p;
  // The '\' of a drive root must stay: "C:\" is the root, while "C:" means the drive's current
  // directory.
  if (p.size() == 3 && p[1] == ':') return p;
  p.pop_back();
  return p;
}

// Splits path in place; name must be another object, since it is cleared first. A single capital
// letter counts as a drive, so "C" gives "C:" and an empty name. The directory keeps its '\' only
// at a root: "C:\F" gives "C:\" and "F", "C:\DIR\F" gives "C:\DIR" and "F".
void SplitDirFile(PathText* path, PathText* name) {
  name->clear();
  if (path->size() == 1 && (*path)[0] >= 'A' && (*path)[0] <= 'Z') *path += ':';
  auto pos = path->view().find_last_of(":\\");
  if (pos == std::string_view::npos) {
    *name = *path;
    path->clear();
    return;
  }
  *name = path->substr(pos + 1);
  *path = StripTrailingBackslash(path->view().substr(0, pos + 1));
}

// A path to an existing directory stands for itself, even with a dot in its last part. Otherwise a
// last part with a dot or wildcard is taken as a file name and dropped. One without either, unless
// a file has that name, is taken as a directory that need not exist: "C:\NEW" gives "C:\NEW\".
PathText DirectoryOf(std::string_view path_in) {
  PathText p(path_in);
  PathText d = p, n;
  SplitDirFile(&d, &n);
  bool is_directory = IsDirectory(p);
  if (is_directory) d = p;
  if (n.view().find_first_of(".?*") != std::string_view::npos) p = d;
  // An existing file without an extension (the host's programs have none)
  // names its directory all the same.
  else if (!is_directory && !n.empty() && FileExists(p))
    p = d;
  if (p.size() == 1 && IsLetter(p[0])) p += ":\\";
  return PathText(AddBackslash(p));
}

PathText BareDirectoryOf(std::string_view path) {
  return StripTrailingBackslash(DirectoryOf(path));
}

PathText JoinPath(std::string_view dir_in, std::string_view name_in) {
  return JoinToDirectory(DirectoryOf(dir_in).view(), name_in);
}

// Takes directory as it stands, unlike JoinPath, which passes it through DirectoryOf first. An
// empty directory leads to the root of the current drive.
PathText JoinToDirectory(std::string_view directory, std::string_view name_in) {
  Text dir = TrimText(PathText(directory));
  Text name = TrimText(PathText(name_in));
  // A name with a dot or colon loses its own directory part and is cut to 8 and 3 characters; one
  // without either keeps it, as in "SUB\FILE".
  if (name.contains('.') || name.contains(':')) name = NameExtOf(name);
  if (dir.ends_with('\\')) dir.pop_back();
  if (name.starts_with("\\")) name.erase(0, 1);
  std::string joined = dir.str() + "\\" + name.str();
  return FullPath(joined);
}

PathText DirPartOf(std::string_view path) {
  PathText dir;
  SplitPath(path, &dir, nullptr, nullptr);
  return dir;
}

PathText NameExtOf(std::string_view path) {
  Text name, ext;
  SplitPath(path, nullptr, &name, &ext);
  return PathText(name + ext);
}

PathText NameOf(std::string_view path) {
  Text name;
  SplitPath(path, nullptr, &name, nullptr);
  return PathText(name);
}

// A path in upper case for a look at the host: letters beyond ASCII keep
// their case, which the host's names match in any case already, instead of
// losing their accents to the upper-case table (e to E would name another file).
static PathText UpperForLookup(std::string_view path) {
  PathText p(path);
  for (char& c : p) c = AsciiUpper(c);
  return p;
}

bool IsDirectory(std::string_view path) {
  PathText p = StripTrailingBackslash(UpperForLookup(path));
  if (IsBareDrive(p)) return DriveValid(p[0]);
  std::uint8_t attr = 0;
  return QueryAttributes(p, &attr) && (attr & dos::kAttrDirectory) != 0;
}

bool DirExists(std::string_view path) {
  PathText p = BareDirectoryOf(UpperForLookup(path));
  if (IsBareDrive(p) && p[0] >= 'A' && p[0] <= 'Z' && LastDrive() >= p[0]) return true;
  std::uint8_t attr = 0;
  return QueryAttributes(p, &attr) && (attr & dos::kAttrDirectory) != 0;
}

bool DriveValid(char letter) {
  char up = AsciiUpper(letter);
  if (up < 'A' || up > 'Z') return false;
  // DiskFree counts drives from 1 for A, whereas DriveMapped in LastDrive counts from 0.
  return dos::DiskFree(static_cast<std::uint8_t>(up - 'A' + 1)) != -1;
}

char LastDrive() {
  // The highest drive the host maps, as asking DOS for the number of logical
  // drives and walking down to the first that can be made current finds it.
  for (int d = 25; d >= 0; --d) {
    if (dos::DriveMapped(static_cast<std::uint8_t>(d))) return static_cast<char>('A' + d);
  }
  return 'C';
}

bool FileExists(std::string_view name) {
  PathText p(name);
  std::uint8_t attr = 0;
  if (!QueryAttributes(p, &attr)) return false;
  return (attr & (dos::kAttrDirectory | dos::kAttrVolumeLabel)) == 0;
}

bool AnyEntryExists(std::string_view name) {
  PathText p(name);
  if (p.empty()) return false;
  dos::SearchRec rec;
  return dos::FindFirst(p, dos::kAttrAnyFile, &rec) == kOk;
}

bool EraseFile(std::string_view name) {
  PathText p(name);
  if (p.empty()) return false;
  {
    // Opening for reading and writing first turns down a file that does not permit it. The inner
    // block ends the life of f before the delete.
    dos::File f;
    if (f.Open(p, dos::OpenMode::kReadWrite) != kOk) return false;
  }
  return dos::DeleteFile(p) == kOk;
}

// A result of 0 stands for an empty name, a failed search and a file of no bytes alike.
std::uint32_t FileSizeOf(std::string_view name) {
  PathText p(name);
  if (p.empty()) return 0;
  dos::SearchRec rec;
  if (dos::FindFirst(p, dos::kAttrAnyFile, &rec) != kOk) return 0;
  return rec.size;
}

// Tries the name as given, then beside the program, then along PATH. On success found holds a full
// path; on failure it holds the name as given, or nothing for an empty name.
bool LocateFile(std::string_view name_in, PathText* found) {
  PathText name(name_in);
  found->clear();
  if (name.empty()) return false;
  *found = FullPath(name);
  if (FileExists(name)) return true;
  // The program's own directory, when it lies on a drive at all.
  PathText program = dos::ProgramPath();
  PathText beside = program.empty() ? PathText() : JoinPath(program, name);
  if (!beside.empty() && FileExists(beside)) {
    *found = beside;
    return true;
  }
  PathText r = SearchDirList(name, dos::GetEnv("PATH"));
  if (!r.empty()) {
    *found = FullPath(r);
    return true;
  }
  *found = name;
  return false;
}

DirectoryWalk::~DirectoryWalk() {
  ReleaseList(this);
}

PathText WalkEntry(const DirectoryWalk& walk, std::size_t i) {
  return i < walk.list.size() ? BlockText(walk.list[i]) : PathText();
}

// A counter of 0 marks the outermost call, which empties the list and records the start; nested
// calls see at least 1 and add to the list. The counter also goes up for directories that Record
// leaves out when memory is short, so it can exceed the list's size.
void WalkDirectories(std::string_view d_in, DirectoryWalk* walk, std::uint16_t* counter) {
  PathText d(d_in);
  if (*counter == 0) {
    ReleaseList(walk);
    Record(walk, FullPath(AddBackslash(d)));
    *counter = 1;
  }
  Text base = AddBackslash(d);
  std::string pattern = base.str() + "*.*";
  if (pattern.size() > kMaxPath) return;
  dos::SearchRec rec;
  for (StatusCode e = dos::FindFirst(PathText(pattern), dos::kAttrDirectory, &rec); e == kOk;
       e = dos::FindNext(&rec)) {
    if ((rec.attr & dos::kAttrDirectory) == 0) continue;
    if (UpperCaseText(rec.name).contains(kExcludedMarker) || rec.name.starts_with(".")) continue;
    // Links could lead back up the tree; pseudo file systems hold no files.
    if (rec.host_link || rec.host_pseudo) continue;
    std::string sub = base.str() + rec.name.str() + "\\";
    if (sub.size() > kMaxPath) continue;  // cut, it would name another directory
    if (*counter < 0xFFFF) ++*counter;    // a wrap to 0 would start the list anew
    PathText s = FullPath(sub);
    WalkDirectories(s, walk, counter);
    Record(walk, s);
  }
}

void StartDirectoryWalk(DirectoryWalk* walk) {
  walk->found = 0;
  if (!DirExists(walk->current)) walk->current = "\\";
  std::uint16_t counter = 0;
  WalkDirectories(walk->current, walk, &counter);
  // Nothing could be recorded for lack of memory: current still names one directory to look in,
  // and found, still 0, makes the next NextDirectory end the walk.
  if (walk->list.empty()) {
    walk->current = WithBackslash(FullPath("\\."));
    return;
  }
  walk->current = WithBackslash(FullPath(BlockText(walk->list[0])));
  // list[0] is already in current, so the next step takes index 1.
  walk->position = 1;
  walk->found = static_cast<std::uint16_t>(std::min<std::size_t>(walk->list.size(), 0xFFFF));
}

void NextDirectory(DirectoryWalk* walk) {
  if (walk->found != 0 && walk->position < walk->list.size()) {
    walk->current = WithBackslash(FullPath(BlockText(walk->list[walk->position])));
    ++walk->position;
  } else {
    walk->current.clear();
  }
}

void ResetDirectoryWalk(DirectoryWalk* walk) {
  ReleaseList(walk);
  walk->found = 0;
  walk->current = FullPath("\\.");
}

// Looks in widening steps: the name as given, the current directory, PATH, then a walk started at
// "\." on the current drive. The PATH step finds files only, since SearchDirList uses FileExists;
// the others go through AnyEntryExists.
PathText FindFileAnywhere(std::string_view name_in) {
  PathText name(name_in);
  if (name.empty()) return PathText();
  if (AnyEntryExists(name)) return FullPath(name);
  Text here = FullPath(".\\") + name;
  if (here.size() <= kMaxPath && AnyEntryExists(here)) return PathText(here);
  PathText r = SearchDirList(name, dos::GetEnv("PATH"));
  if (!r.empty()) return FullPath(r);
  DirectoryWalk walk;
  ResetDirectoryWalk(&walk);
  StartDirectoryWalk(&walk);
  while (!walk.current.empty()) {
    EndOnBreak();
    Text candidate = walk.current + name;
    // A candidate cut to 79 characters would name another entry.
    if (candidate.size() <= kMaxPath && AnyEntryExists(candidate)) {
      ResetDirectoryWalk(&walk);
      return PathText(candidate);
    }
    NextDirectory(&walk);
  }
  ResetDirectoryWalk(&walk);
  return PathText();
}

}  // namespace kelp
