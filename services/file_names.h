// File-name rules, padding and a byte search.
//
// Names are code page 437 texts; the delimiters of a name are ':' and '\',
// and the end of an empty text counts as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/strings.h"  // UpperChar, UpperText: the archive's upper case
#include "common/text.h"

namespace kelp {

// Offset FindBytes gives when there is no match.
inline constexpr std::size_t kBytesNotFound = 0xFFFF;

// True when name has a '.' that no '\' follows (within the 64 characters
// after it); *dot_pos (optional) receives the 1-based position of the last
// '.', 0 when there is none.
bool HasExtension(std::string_view name, std::size_t* dot_pos = nullptr);
// True when name has the shape of a DOS file name: a base of 1 to 8
// characters, then optionally one dot and an extension of at most 3 (no
// second dot). The characters it may hold are the caller's rule.
bool IsDosNameShape(std::string_view name);
// name, '.', ext when name has no extension; otherwise name unchanged.
Text DefaultExtension(std::string_view name, std::string_view ext);
// name with its extension replaced by ext (or name, '.', ext without one).
Text ForceExtension(std::string_view name, std::string_view ext);
// The characters after the last ':' or '\' (at most 64); the whole path
// when there is none.
Text JustFilename(std::string_view path);
// The directory part of path: without its trailing '\' except for a drive
// root ("C:\"), ending in ':' for "C:NAME"; empty when path has no
// delimiter.
Text JustPathname(std::string_view path);
// path followed by '\' unless it is empty or ends with ':' or '\'.
Text AddBackslash(std::string_view path);
// text followed by fill characters up to length; a longer text unchanged.
Text PadWith(std::string_view text, char fill, std::size_t length);
// 0-based offset of the first occurrence of pattern in buffer; kBytesNotFound
// when pattern is empty, longer than buffer, or absent. Offsets are 16-bit:
// lengths above 65535 count as 65535.
std::size_t FindBytes(const void* buffer, std::size_t length, const void* pattern,
                      std::size_t pattern_length);

}  // namespace kelp
