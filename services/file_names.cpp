#include "services/file_names.h"

#include <array>
#include <cstring>

namespace kelp {
namespace {

constexpr std::size_t kMaxExtScan = 64;   // characters examined after a dot
constexpr std::size_t kMaxFileName = 64;  // characters JustFilename returns

bool IsDelimiter(char c) {
  return c == ':' || c == '\\';
}

// Upper-case table of the archive's names: a-z and the accented small
// letters of 81h..A7h.
constexpr std::array<std::uint8_t, 256> kUpper = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 32);
  constexpr std::uint8_t pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
  };
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}();

}  // namespace

bool HasExtension(std::string_view name, std::size_t* dot_pos) {
  auto dot = name.rfind('.');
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

char UpperChar(char c) {
  return static_cast<char>(kUpper[static_cast<std::uint8_t>(c)]);
}

Text UpperText(std::string_view s) {
  Text t(s);
  for (auto& c : t) c = UpperChar(c);
  return t;
}

std::size_t FindBytes(const void* buffer, std::size_t length, const void* pattern,
                      std::size_t pattern_length) {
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

}  // namespace kelp
