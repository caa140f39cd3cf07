/*
 * Converts text between single-byte code page 437 and UTF-8, and writes either kind out with its
 * controls escaped. One 256-entry table gives the glyph of a code, and a copy of it sorted by code
 * point serves the way back. Outgoing text goes byte by byte through the table and the UTF-8
 * encoder. Incoming text goes through a strict decoder that reports how many bytes each character
 * took, so its callers advance by that length and must handle 0, which means no valid character
 * starts there.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelp {
namespace {

// Glyph of every code page 437 code; 0x01..0x1F and 0x7F are the display
// glyphs (smileys, arrows, the house), not control characters.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// (code point, code) pairs sorted by code point, for the reverse lookup.
const std::array<std::pair<char32_t, std::uint8_t>, 256>& ReverseTable() {
  // Built on first use and constant afterwards; the language makes this initialization happen once
  // even when threads race for it.
  static const auto table = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = {kGlyphs[i], static_cast<std::uint8_t>(i)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

// Chooses the length by the size of c: U+2302 takes the three-byte branch and gives E2 8C 82. It
// does not reject surrogates or values above U+10FFFF, so callers must pass a valid code point.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t Cp437Glyph(std::uint8_t code) {
  return kGlyphs[code];
}

int Cp437FromUnicode(char32_t c) {
  // U+007F is kept out of the shortcut because code 0x7F stands for U+2302. Like U+0001 to U+001F,
  // it is not in the table and ends as -1.
  if (c < 0x80 && c != 0x7F && c >= 0x20) return static_cast<int>(c);
  if (c == 0) return 0;
  const auto& t = ReverseTable();
  // Pairs compare by code point first, so pairing c with the lowest code, 0, makes the search land
  // on the entry for c if there is one. U+00E9 finds code 0x82.
  auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(c, std::uint8_t{0}));
  if (it != t.end() && it->first == c) return it->second;
  return -1;
}

std::string Cp437ToUtf8(std::string_view text, bool control_glyphs) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast, codes from 0x80 up would become negative table
    // indexes.
    auto code = static_cast<std::uint8_t>(ch);
    if (!control_glyphs && (code < 0x20 || code == 0x7F))
      out += ch;
    else
      AppendUtf8(out, kGlyphs[code]);
  }
  return out;
}

namespace {

// A text written out for a log, a script or a JSON document: the ASCII
// controls (and in JSON '"' and '\\') escaped, every other byte as its glyph
// gives it (appended to out).
template <class Glyph>
std::string Escaped(std::string_view text, bool json, Glyph glyph) {
  std::string out = json ? "\"" : "";
  out.reserve(text.size() + 2);
  for (char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    // Tested only for JSON; in the printable form a quote or backslash stands as it is.
    if (json && (ch == '"' || ch == '\\')) {
      out += '\\';
      out += ch;
    } else if (code < 0x20 || code == 0x7F) {
      const char* digits = json ? "0123456789abcdef" : "0123456789ABCDEF";
      out += json ? "\\u00" : "\\x";
      out += digits[code >> 4];
      out += digits[code & 15];
    } else {
      glyph(out, ch);
    }
  }
  if (json) out += '"';
  return out;
}

void AppendGlyph(std::string& out, char ch) {
  AppendUtf8(out, kGlyphs[static_cast<std::uint8_t>(ch)]);
}

}  // namespace

std::string Cp437ToPrintable(std::string_view text) {
  return Escaped(text, false, AppendGlyph);
}

std::string Cp437ToJson(std::string_view text) {
  return Escaped(text, true, AppendGlyph);
}

namespace {

// A host text written out: its characters as they stand, but the C0 and C1
// controls escaped (a terminal takes U+009B as CSI) and every byte that is no
// part of valid UTF-8 as \xNN (printable) or U+FFFD (JSON, which has no bytes).
std::string EscapedUtf8(std::string_view utf8, bool json) {
  std::string out = json ? "\"" : "";
  out.reserve(utf8.size() + 2);
  const char* digits = json ? "0123456789abcdef" : "0123456789ABCDEF";
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t n = DecodeUtf8(utf8.substr(i), &c);
    // Only the one offending byte is consumed, so decoding resumes at the very next byte and a
    // valid character after a broken sequence is kept. A cut-off E2 8C gives \xE2\x8C, or two
    // U+FFFD in JSON.
    if (n == 0) {
      const auto code = static_cast<std::uint8_t>(utf8[i]);
      if (json) {
        out += "\xEF\xBF\xBD";
      } else {
        out += "\\x";
        out += digits[code >> 4];
        out += digits[code & 15];
      }
      ++i;
      continue;
    }
    // These values all fit in two hex digits. U+009B, stored as C2 9B, is written as the single
    // \x9B.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += json ? "\\u00" : "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else if (json && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out.append(utf8.substr(i, n));
    }
    i += n;
  }
  if (json) out += '"';
  return out;
}

}  // namespace

std::string Utf8ToPrintable(std::string_view utf8) {
  return EscapedUtf8(utf8, false);
}

std::string Utf8ToJson(std::string_view utf8) {
  return EscapedUtf8(utf8, true);
}

// On failure *c is left untouched, so callers must look at the length before using it.
std::size_t DecodeUtf8(std::string_view s, char32_t* c) {
  if (s.empty()) return 0;
  auto b0 = static_cast<std::uint8_t>(s[0]);
  std::size_t n;
  char32_t v;
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    v = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    v = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    // Lead bytes F5 to F7 also pass this mask; the U+10FFFF limit below turns them away.
    n = 4;
    v = b0 & 0x07;
  } else
    return 0;
  // Must come before the loop, which reads n bytes without checking the end again.
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // Smallest code point that needs each length, indexed by n. It refuses overlong forms: C0 AF
  // decodes to 0x2F, below the 0x80 required of two bytes.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *c = v;
  return n;
}

// All or nothing: one bad character discards the text converted so far. Control characters other
// than NUL have no code here, so a line feed makes the whole conversion fail, while empty input
// gives an empty string.
std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c;
    std::size_t n = DecodeUtf8(utf8, &c);
    if (n == 0) return std::nullopt;
    int code = Cp437FromUnicode(c);
    if (code < 0) return std::nullopt;
    out += static_cast<char>(code);
    utf8.remove_prefix(n);
  }
  return out;
}

}  // namespace kelp
