/*
 * Takes file names apart and puts them together purely as text, without asking the host whether
 * anything exists, and adds a padding routine and a byte search. DefaultExtension and
 * ForceExtension rest on HasExtension, whose 1-based dot position ForceExtension uses as a length.
 * The functions share no state and can be called in any order.
 */
#include "services/file_names.h"

#include <cstring>

namespace kelp {
namespace {

constexpr std::size_t kMaxExtScan = 64;   // characters examined after a dot
constexpr std::size_t kMaxFileName = 64;  // characters JustFilename returns

bool IsDelimiter(char c) {
  return c == ':' || c == '\\';
}

}  // namespace

bool HasExtension(std::string_view name, std::size_t* dot_pos) {
  auto dot = name.rfind('.');
  // The 1-based position doubles as the length up to and including the dot, and it is set even
  // when a later '\' makes the result false.
  if (dot_pos) *dot_pos = dot == std::string_view::npos ? 0 : dot + 1;
  if (dot == std::string_view::npos) return false;
  std::string_view after = name.substr(dot + 1, kMaxExtScan);
  return after.find('\\') == std::string_view::npos;
}

Text DefaultExtension(std::string_view name, std::string_view ext) {
  if (HasExtension(name)) return Text(name);
  Text t(name);
  t += '.';
  t += ext;
  return t;
}

Text ForceExtension(std::string_view name, std::string_view ext) {
  std::size_t dot = 0;
  Text t;
  if (HasExtension(name, &dot)) {
    // For "A.TXT" dot is 2, so the part kept is "A." and needs no second dot.
    t = Text(name.substr(0, dot));
  } else {
    t = Text(name);
    t += '.';
  }
  t += ext;
  return t;
}

Text JustFilename(std::string_view path) {
  auto pos = path.find_last_of(":\\");
  if (pos == std::string_view::npos) return Text(path);
  return Text(path.substr(pos + 1, kMaxFileName));
}

Text JustPathname(std::string_view path) {
  auto pos = path.find_last_of(":\\");
  if (pos == std::string_view::npos) return Text();
  if (pos == 0) return Text(path.substr(0, 1));
  // pos is at least 1 here, so looking one character back is in range: "C:\DIR\F" gives "C:\DIR",
  // while "C:\F" goes on to keep "C:\".
  if (path[pos] == '\\' && path[pos - 1] != ':') return Text(path.substr(0, pos));
  return Text(path.substr(0, pos + 1));
}

Text AddBackslash(std::string_view path) {
  Text t(path);
  if (!t.empty() && !IsDelimiter(t.back())) t += '\\';
  return t;
}

Text PadWith(std::string_view text, char fill, std::size_t length) {
  Text t(text);
  while (t.size() < length && !t.full()) t += fill;
  return t;
}

std::size_t FindBytes(const void* buffer, std::size_t length, const void* pattern,
                      std::size_t pattern_length) {
  // A match then starts at 65534 at the latest, so no real offset equals kBytesNotFound.
  if (length > 0xFFFF) length = 0xFFFF;
  if (pattern_length == 0 || pattern_length > length) return kBytesNotFound;
  const auto* b = static_cast<const std::uint8_t*>(buffer);
  const auto* p = static_cast<const std::uint8_t*>(pattern);
  std::size_t last = length - pattern_length;
  for (std::size_t i = 0; i <= last; ++i) {
    if (b[i] != p[0]) continue;
    if (std::memcmp(b + i + 1, p + 1, pattern_length - 1) == 0) return i;
  }
  return kBytesNotFound;
}

bool IsDosNameShape(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = name.substr(dot + 1);
  // An empty extension passes, so "NAME." has the shape.
  return extension.size() <= 3 && extension.find('.') == std::string_view::npos;
}

}  // namespace kelp
