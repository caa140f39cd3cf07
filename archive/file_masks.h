// File-name masks and file lists: DOS 8.3 patterns with '?' and '*' that
// select files on disk for adding and entries by name for deleting and
// loading, and, once expanded, the list of the files actually found.
//
// Every text is stored in upper case with '\' as the directory separator.
// Records and their directory texts come from AllocBlock and the heap texts,
// so a short heap is refused softly (ArchiveStatus 8), never fatally.
#pragma once

#include "common/text.h"
#include "services/memory.h"

namespace kelp {

inline constexpr std::size_t kMaskNameCapacity = 8;
inline constexpr std::size_t kMaskExtCapacity = 3;

// One pattern or one found file.
struct FileMask {
  HeapText directory = nullptr;  // up to and including the final '\' or ':', possibly empty
  BoundedText<kMaskNameCapacity> name_pattern;  // '?' matches any character or none
  BoundedText<kMaskExtCapacity> ext_pattern;    // without the dot
  FileMask* next = nullptr;

  Text Directory() const { return HeapTextValue(directory); }
};

// A singly linked list of masks; frees its records when it goes.
class FileMaskList {
 public:
  FileMaskList() = default;
  ~FileMaskList();
  FileMaskList(FileMaskList&& other) noexcept;
  FileMaskList& operator=(FileMaskList&& other) noexcept;
  FileMaskList(const FileMaskList&) = delete;
  FileMaskList& operator=(const FileMaskList&) = delete;

  bool empty() const { return head == nullptr; }
  // Number of records (walks the list).
  int size() const;

  FileMask* head = nullptr;
  FileMask* tail = nullptr;
};

// The parts of a path as DOS splits it: directory (at most 67 characters,
// with its final '\' or ':'), name (at most 8), extension with its dot (at most 4).
struct SplitName {
  Text directory;
  Text name;
  Text extension;
};
SplitName SplitPath(std::string_view path);

// Empties the list without freeing anything (for a list that owns nothing yet).
void InitFileMaskList(FileMaskList& list);
// Appends a pattern, completing a missing or starred name or extension with
// '?'; false (ArchiveStatus 8) when memory is short.
bool AddFileMask(std::string_view spec, FileMaskList& list);
// Appends a file name taken literally; false (ArchiveStatus 8) when memory is short.
bool AddFileName(std::string_view name, FileMaskList& list);
// True when name (upper case, '\' separators) matches the mask.
bool MatchFileMask(std::string_view name, const FileMask& mask);
// True when the list is empty or name matches one of its masks (name is
// converted to upper case first).
bool MatchesAnyMask(std::string_view name, const FileMaskList& list);
// Sorts the records in place by directory, name and extension (byte order);
// equal records keep their order.
void SortFileMaskList(FileMaskList& list);
// Fills files (empty on entry) with the existing ordinary files that match
// the masks, in mask and directory order; ArchiveStatus 0, or 2 when a mask
// matches nothing, 3 when its directory does not exist, 8 when memory is
// short (files then freed). The current drive and directories are as before
// on every way out.
void ExpandFileMasks(const FileMaskList& masks, FileMaskList& files);
// Frees every record and its directory text; the list is empty afterwards.
void FreeFileMaskList(FileMaskList& list);

// The file name a found record stands for: directory + name + "." + extension,
// the dot also when the extension is empty (the file README is "README.").
Text FileMaskFullName(const FileMask& file);

}  // namespace kelp
