/*
 * Builds, matches and expands lists of DOS file patterns. Records enter a list through AppendMask,
 * which normalises the text, splits it with SplitPath and links a record at the tail; AddFileMask
 * has it complete the pattern, AddFileName does not. ExpandFileMasks enters each mask's directory
 * under a DirectoryKeeper, searches there and appends what it finds to a second list. Each record
 * owns its directory text, and a list frees its records on destruction.
 */
#include "archive/file_masks.h"

#include <new>
#include <utility>

#include "archive/archive_access.h"
#include "common/strings.h"
#include "platform/dos_files.h"
#include "services/file_names.h"

namespace kelp {
namespace {

constexpr std::size_t kMaxSplitDirectory = 67;
constexpr std::size_t kMaxSplitName = 8;
constexpr std::size_t kMaxSplitExtension = 4;

// Cut to a path's length, '/' turned into '\', upper case.
PathText NormaliseName(std::string_view text) {
  PathText cut(text);
  Text upper = UpperText(cut);
  PathText out(upper);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Raw storage comes from AllocBlock and the record is constructed in place, so it must be given
// back through DeleteMask, not with delete.
FileMask* NewMask() {
  void* block = nullptr;
  if (!AllocBlock(&block, sizeof(FileMask))) return nullptr;
  return new (block) FileMask();
}

void DeleteMask(FileMask* mask) {
  // The directory text goes first, while the record that points to it still exists; the block is
  // then freed with the size it was obtained with.
  FreeHeapText(mask->directory);
  mask->~FileMask();
  void* block = mask;
  FreeBlock(&block, sizeof(FileMask));
}

// Replaces every position from the first '*' up to the capacity by '?'.
template <std::size_t Cap>
void ExpandStar(BoundedText<Cap>& pattern) {
  std::size_t star = pattern.find('*');
  if (star == BoundedText<Cap>::npos) return;
  pattern.resize(star);
  while (pattern.size() < Cap) pattern.push_back('?');
}

bool AppendMask(std::string_view text, FileMaskList& list, bool complete) {
  SplitName parts = SplitPath(NormaliseName(text));
  HeapText directory = TextToHeap(parts.directory);
  if (directory == nullptr) {
    ArchiveStatus() = kNotEnoughMemory;
    return false;
  }
  Text name = parts.name;
  Text ext = parts.extension;
  if (!ext.empty()) ext.erase(0, 1);  // the dot
  if (complete) {
    if (name.empty()) name = "????????";
    if (parts.extension.empty()) ext = "???";
  }
  FileMask* mask = NewMask();
  if (mask == nullptr) {
    // No record owns the directory text yet, so it has to be freed here.
    FreeHeapText(directory);
    ArchiveStatus() = kNotEnoughMemory;
    return false;
  }
  mask->directory = directory;
  mask->name_pattern = BoundedText<kMaskNameCapacity>(name);
  mask->ext_pattern = BoundedText<kMaskExtCapacity>(ext);
  if (complete) {
    ExpandStar(mask->name_pattern);
    ExpandStar(mask->ext_pattern);
  }
  if (list.tail == nullptr) {
    list.head = mask;
  } else {
    list.tail->next = mask;
  }
  list.tail = mask;
  return true;
}

template <std::size_t Cap>
bool MatchPart(const BoundedText<Cap>& pattern, std::string_view part) {
  if (part.size() > pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = i < part.size() ? part[i] : '\0';
    if (pattern[i] != '?' && pattern[i] != c) return false;
  }
  return true;
}

// Orders records by directory, then name, then extension, in byte order.
bool MaskLess(const FileMask& a, const FileMask& b) {
  Text da = a.Directory();
  Text db = b.Directory();
  if (da != db) return da < db;
  if (a.name_pattern != b.name_pattern) return a.name_pattern < b.name_pattern;
  return a.ext_pattern < b.ext_pattern;
}

// Puts the current drive and the directories it changed back when it goes.
class DirectoryKeeper {
 public:
  DirectoryKeeper() : drive_(dos::GetCurrentDrive()) {
    have_home_ = dos::GetCurrentDirectory(0, &home_) == kOk;
  }
  ~DirectoryKeeper() { Restore(); }
  DirectoryKeeper(const DirectoryKeeper&) = delete;
  DirectoryKeeper& operator=(const DirectoryKeeper&) = delete;

  // Enters directory (a mask's directory text); the I/O result of the change.
  StatusCode Enter(const Text& directory) {
    PathText target(JustPathname(directory));
    if (target.size() >= 2 && target[1] == ':') {
      // Drives count from 0 here, so 'C' gives 2; GetCurrentDirectory below takes drive + 1
      // because its 0 means the current drive.
      std::uint8_t drive = static_cast<std::uint8_t>(UpCaseChar(target[0]) - 'A');
      if (!dos::DriveMapped(drive)) return kInvalidDrive;
      if (drive != drive_) {
        other_drive_ = drive;
        PathText other;
        // The other drive's directory is noted before anything changes on it, so that Restore can
        // put it back.
        have_other_ = dos::GetCurrentDirectory(drive + 1, &other) == kOk;
        other_home_ = other;
        dos::SetCurrentDrive(drive);
      }
    }
    // Set before the change is tried: the drive may already have been switched, and Restore must
    // undo that even when ChangeDirectory fails.
    changed_ = true;
    // "C:" alone names the drive's current directory: nothing to change.
    if (target.size() == 2 && target[1] == ':') return kOk;
    return dos::ChangeDirectory(target);
  }

  void Restore() {
    if (!changed_) return;
    // Clearing the flag makes a second call do nothing.
    changed_ = false;
    // The other drive's directory is put back before the switch to the starting drive, whose own
    // directory comes last.
    if (other_drive_ >= 0) {
      if (have_other_) dos::ChangeDirectory(other_home_);
      other_drive_ = -1;
    }
    dos::SetCurrentDrive(drive_);
    if (have_home_) dos::ChangeDirectory(home_);
  }

 private:
  std::uint8_t drive_;
  PathText home_;
  bool have_home_ = false;
  int other_drive_ = -1;
  PathText other_home_;
  bool have_other_ = false;
  bool changed_ = false;
};

}  // namespace

FileMaskList::~FileMaskList() {
  FreeFileMaskList(*this);
}

FileMaskList::FileMaskList(FileMaskList&& other) noexcept
    : head(std::exchange(other.head, nullptr)), tail(std::exchange(other.tail, nullptr)) {}

FileMaskList& FileMaskList::operator=(FileMaskList&& other) noexcept {
  if (this != &other) {
    // The records held so far are freed before the new ones are taken over; the self-assignment
    // test keeps this from destroying the source.
    FreeFileMaskList(*this);
    head = std::exchange(other.head, nullptr);
    tail = std::exchange(other.tail, nullptr);
  }
  return *this;
}

int FileMaskList::size() const {
  int n = 0;
  for (const FileMask* m = head; m != nullptr; m = m->next) ++n;
  return n;
}

SplitName SplitPath(std::string_view path) {
  std::size_t dir_end = 0;  // characters of the directory part
  // Scans backwards for the last separator, which stays with the directory: "C:\DOS\README.TXT"
  // splits into "C:\DOS\", "README" and ".TXT". A '/' is not recognised, so callers normalise the
  // path first.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '\\' || path[i - 1] == ':') {
      dir_end = i;
      break;
    }
  }
  std::string_view rest = path.substr(dir_end);
  // The last dot starts the extension, and overlong parts are cut: "LONGFILENAME.HTML" gives
  // "LONGFILE" and ".HTM".
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) dot = rest.size();
  SplitName parts;
  parts.directory = Text(path.substr(0, std::min(dir_end, kMaxSplitDirectory)));
  parts.name = Text(rest.substr(0, std::min(dot, kMaxSplitName)));
  parts.extension = Text(rest.substr(dot, kMaxSplitExtension));
  return parts;
}

void InitFileMaskList(FileMaskList& list) {
  list.head = nullptr;
  list.tail = nullptr;
}

bool AddFileMask(std::string_view spec, FileMaskList& list) {
  return AppendMask(spec, list, true);
}

bool AddFileName(std::string_view name, FileMaskList& list) {
  return AppendMask(name, list, false);
}

bool MatchFileMask(std::string_view name, const FileMask& mask) {
  SplitName parts = SplitPath(name);
  Text ext = parts.extension;
  if (!ext.empty()) ext.erase(0, 1);
  if (parts.name.size() > mask.name_pattern.size()) return false;
  if (ext.size() > mask.ext_pattern.size()) return false;
  // A mask without a directory matches names in any directory; otherwise the directory texts must
  // be equal, with no wildcards.
  if (mask.directory != nullptr && mask.directory[0] != 0 && mask.Directory() != parts.directory)
    return false;
  return MatchPart(mask.name_pattern, parts.name) && MatchPart(mask.ext_pattern, ext);
}

bool MatchesAnyMask(std::string_view name, const FileMaskList& list) {
  if (list.empty()) return true;
  PathText normal = NormaliseName(name);
  for (const FileMask* m = list.head; m != nullptr; m = m->next)
    if (MatchFileMask(normal, *m)) return true;
  return false;
}

void SortFileMaskList(FileMaskList& list) {
  // Selection sort that exchanges the contents of records and leaves their next pointers alone, so
  // head and tail stay valid.
  for (FileMask* x = list.head; x != nullptr; x = x->next) {
    FileMask* smallest = x;
    for (FileMask* y = x->next; y != nullptr; y = y->next)
      if (MaskLess(*y, *smallest)) smallest = y;
    if (smallest != x) {
      std::swap(x->directory, smallest->directory);
      std::swap(x->name_pattern, smallest->name_pattern);
      std::swap(x->ext_pattern, smallest->ext_pattern);
    }
  }
}

void ExpandFileMasks(const FileMaskList& masks, FileMaskList& files) {
  ArchiveStatus() = kOk;
  for (const FileMask* m = masks.head; m != nullptr; m = m->next) {
    // One keeper per mask: it restores drive and directories at the end of each pass, so a
    // relative directory in the next mask starts from the original place.
    DirectoryKeeper keeper;
    Text directory = m->Directory();
    if (!directory.empty()) {
      ArchiveStatus() = keeper.Enter(directory);
      if (ArchiveStatus() != kOk) return;
    }
    PathText pattern(m->name_pattern + "." + m->ext_pattern);
    dos::SearchRec rec;
    StatusCode found = dos::FindFirst(pattern, dos::kAttrReadOnly | dos::kAttrArchive, &rec);
    if (found != kOk) {
      // Every search failure other than a missing path is reported as file not found. Files added
      // for earlier masks stay in the list.
      ArchiveStatus() = found == kPathNotFound ? kPathNotFound : kFileNotFound;
      return;
    }
    while (found == kOk) {
      if ((rec.attr & dos::kAttrDirectory) == 0) {
        if (!AddFileName(AddBackslash(directory) + rec.name, files)) {
          ArchiveStatus() = kNotEnoughMemory;
          FreeFileMaskList(files);
          return;
        }
      }
      found = dos::FindNext(&rec);
    }
  }
}

void FreeFileMaskList(FileMaskList& list) {
  FileMask* m = list.head;
  while (m != nullptr) {
    // The link is read before DeleteMask destroys the record that holds it.
    FileMask* next = m->next;
    DeleteMask(m);
    m = next;
  }
  list.head = nullptr;
  list.tail = nullptr;
}

Text FileMaskFullName(const FileMask& file) {
  return file.Directory() + file.name_pattern + "." + file.ext_pattern;
}

}  // namespace kelp
