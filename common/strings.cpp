/*
 * Folds case, trims, pads and converts numbers on single-byte texts. Two upper-case mappings stand
 * side by side, UpCaseChar over kUpperHigh and UpperChar over kUpper, and they disagree: code 130
 * becomes 69 in the first and 144 in the second. Texts folded by one must therefore not be matched
 * against texts folded by the other. Results are Text values, so they end at 255 characters even
 * when a larger width is asked for.
 */
#include "common/strings.h"

#include <array>
#include <cstdio>

namespace kelp {
namespace {

// Upper-case table for codes 128..165 (index code - 128).
constexpr std::array<std::uint8_t, 38> kUpperHigh = [] {
  std::array<std::uint8_t, 38> t{};
  // Each code starts as its own capital, so only the codes set below change.
  for (int i = 0; i < 38; ++i) t[i] = static_cast<std::uint8_t>(128 + i);
  auto set = [&t](int from, int to) { t[from - 128] = static_cast<std::uint8_t>(to); };
  set(129, 154);
  set(130, 69);
  set(131, 65);
  set(132, 142);
  set(133, 65);
  set(134, 143);
  set(135, 128);
  set(136, 69);
  set(137, 69);
  set(138, 69);
  set(139, 73);
  set(140, 73);
  set(141, 73);
  set(145, 146);
  set(147, 79);
  set(148, 153);
  set(149, 79);
  set(150, 85);
  set(151, 85);
  set(152, 89);
  set(160, 65);
  set(161, 73);
  set(162, 79);
  set(163, 85);
  set(164, 165);
  return t;
}();

// Upper-case table of the archive's names: a-z and the accented small
// letters of 81h..A7h.
constexpr std::array<std::uint8_t, 256> kUpper = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 32);
  // Small letter first, then its capital. 0xA6 and 0xA7 fold only here, as kUpperHigh ends at 165
  // (0xA5).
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

// Where char is signed, codes from 128 up are negative; without this cast TrimTrailing would cut
// accented letters as if they were control codes.
constexpr std::uint8_t U(char c) {
  return static_cast<std::uint8_t>(c);
}

}  // namespace

Text StringOfChar(char ch, int count) {
  return count > 0 ? Text(static_cast<std::size_t>(count), ch) : Text();
}

char UpCaseChar(char c) {
  std::uint8_t u = U(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  if (u >= 128 && u <= 165) return static_cast<char>(kUpperHigh[u - 128]);
  return c;
}

Text UpperCaseText(std::string_view s) {
  Text t(s);
  for (char& c : t) c = UpCaseChar(c);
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

// Does not undo UpCaseChar: 131 goes up to 65 ('A'), which comes down to 97 ('a').
char LowCaseChar(char c) {
  std::uint8_t u = U(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  switch (u) {
    case 128:
      return static_cast<char>(135);
    case 142:
      return static_cast<char>(132);
    case 143:
      return static_cast<char>(134);
    case 144:
      return static_cast<char>(130);
    case 146:
      return static_cast<char>(145);
    case 153:
      return static_cast<char>(148);
    case 154:
      return static_cast<char>(129);
    case 165:
      return static_cast<char>(164);
    default:
      return c;
  }
}

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

Text TrimLeading(std::string_view s) {
  // Stopping one short of the end turns "   " into " "; written as i + 1, the test also holds for
  // an empty s, where size() - 1 would wrap.
  std::size_t i = 0;
  while (i + 1 < s.size() && s[i] == ' ') ++i;
  return Text(s.substr(i));
}

Text TrimTrailing(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && U(s[n - 1]) <= 32) --n;
  return Text(s.substr(0, n));
}

Text TrimText(std::string_view s) {
  // After TrimTrailing the last character is no space, so an all-space text comes out empty
  // despite TrimLeading's rule.
  return TrimLeading(TrimTrailing(s));
}

Text PadRight(std::string_view s, int width) {
  if (width <= 0) return Text();
  Text t(s.substr(0, static_cast<std::size_t>(width)));
  t.resize(static_cast<std::size_t>(width), ' ');
  return t;
}

Text PadLeft(std::string_view s, int width) {
  if (width <= 0) return Text();
  if (s.size() >= static_cast<std::size_t>(width)) return Text(s.substr(0, width));
  Text t(static_cast<std::size_t>(width) - s.size(), ' ');
  t += s;
  return t;
}

Text CentreText(std::string_view s, int width) {
  Text t = TrimText(s);
  int len = static_cast<int>(t.size());
  // For "abc" in width 8, (8 - 3 + 1) / 2 = 3 columns are kept for the right, PadLeft fills to 5
  // and PadRight to 8: two spaces before, three after. A text longer than width ends as its first
  // width characters.
  return PadRight(PadLeft(t, width - (width - len + 1) / 2), width);
}

Text SplitAt(Text& s, char ch) {
  std::size_t p = s.find(ch);
  if (p == Text::npos) {
    // Copied before s is cleared. "a" and "a," both return "a" and leave s empty, so a final ch
    // cannot be told from none.
    Text all = s;
    s.clear();
    return all;
  }
  Text head = s.substr(0, p);
  s.erase(0, p + 1);
  return head;
}

Text RemoveChars(std::string_view s, std::string_view set) {
  Text t;
  for (char c : s)
    if (set.find(c) == std::string_view::npos) t += c;
  return t;
}

Text NumberText(std::int32_t value, int width, bool zero_fill) {
  // The longest text, "-2147483648", takes 11 characters and the terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  Text t;
  std::string_view d(digits);
  if (static_cast<int>(d.size()) < width) t = Text(static_cast<std::size_t>(width) - d.size(), ' ');
  t += d;
  if (zero_fill) {
    // 7 in width 3 becomes "007"; the sign stays beside its digits, so -5 in width 4 becomes
    // "00-5".
    for (std::size_t i = 0; i < t.size() && static_cast<int>(i) < width; ++i)
      if (t[i] == ' ') t[i] = '0';
    return t;
  }
  return Text(d);
}

Text ZeroPad(std::string_view s, int width) {
  // The fill goes on the right: "7" in width 3 gives "700", while " 7" in width 2 gives "07".
  Text t = PadRight(s, width);
  for (char& c : t)
    if (c == ' ') c = '0';
  return t;
}

Text HexText(std::uint32_t value, int digits) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(value));
  if (digits <= 0) return Text();
  if (digits > 8) digits = 8;
  // Counts back from the end: 0x1A2B with 2 digits starts at offset 6 of "00001A2B" and gives
  // "2B". More than 8 digits would start before the buffer.
  return Text(std::string_view(hex + 8 - digits, static_cast<std::size_t>(digits)));
}

bool TextToNumber(std::string_view s, std::int32_t& n) {
  n = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Testing at each digit keeps v far from 64-bit overflow. 2147483648 still passes, since it is
    // valid after a minus sign; the range check below refuses it without one.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  n = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace kelp
