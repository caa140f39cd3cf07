// Code page 437 and Unicode: the glyph table and UTF-8 conversion used at the
// host boundary (file names, environment values, the terminal).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelp {

// The Unicode glyph of a code page 437 code (0x01 -> U+263A, 0x7F -> U+2302, ...).
char32_t Cp437Glyph(std::uint8_t code);
// The code page 437 code of a Unicode character; -1 when the code page has
// none. Printable ASCII maps to itself; the glyphs of the control range map
// back to their codes.
int Cp437FromUnicode(char32_t c);
// UTF-8 of a code page 437 text. With control_glyphs the codes below 0x20 and
// 0x7F become their glyphs; without, they pass through as ASCII controls.
std::string Cp437ToUtf8(std::string_view text, bool control_glyphs = true);
// UTF-8 of a code page 437 text for a log or a script: the codes below 0x20
// and 0x7F written out as \xNN, so that none reaches a terminal as a control.
std::string Cp437ToPrintable(std::string_view text);
// A JSON string (quoted) of a code page 437 text, as UTF-8 with the control
// characters, '"' and '\\' escaped.
std::string Cp437ToJson(std::string_view text);
// A UTF-8 text (a host name) for a terminal, a log or a script: its C0 and
// C1 controls and the bytes that are no valid UTF-8 written out as \xNN,
// every other character as it stands.
std::string Utf8ToPrintable(std::string_view utf8);
// A JSON string (quoted) of a UTF-8 text, its controls, '"' and '\\' escaped;
// a byte that is no valid UTF-8 becomes U+FFFD.
std::string Utf8ToJson(std::string_view utf8);
// Code page 437 of a UTF-8 text; empty optional when it is not valid UTF-8 or
// holds a character the code page cannot express.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);
// Decodes one UTF-8 character at the start of s; returns its length, or 0
// when s does not start with a complete, valid sequence.
std::size_t DecodeUtf8(std::string_view s, char32_t* c);

}  // namespace kelp
