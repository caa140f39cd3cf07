/*
 * Checks the conversions between code page 437 and Unicode from several sides: a round trip over
 * the codes 1 to 255, fixed pairs, input that must be refused, and the writers for terminal and
 * JSON output. The round trip only shows that the two directions agree with each other, so the
 * fixed pairs tie them to the actual glyphs. The tests share no state and may run in any order.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

TEST(Cp437Test, EveryCodeSurvivesTheTripThroughUtf8) {
  for (int code = 1; code < 256; ++code) {
    std::string one(1, static_cast<char>(code));
    std::string utf8 = Cp437ToUtf8(one);
    auto back = Utf8ToCp437(utf8);
    // An assertion, not an expectation: the next line dereferences the optional, which must hold a
    // value.
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, one) << code;
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<std::uint8_t>(code))), code) << code;
  }
}

TEST(Cp437Test, KnownGlyphsMapBothWays) {
  const struct {
    std::uint8_t code;
    char32_t glyph;
    const char* utf8;
  } cases[] = {
      {0x41, U'A', "A"},          {0x01, 0x263A, "\xE2\x98\xBA"}, {0x7F, 0x2302, "\xE2\x8C\x82"},
      {0x82, 0x00E9, "\xC3\xA9"}, {0x8E, 0x00C4, "\xC3\x84"},     {0xB3, 0x2502, "\xE2\x94\x82"},
      {0xE1, 0x00DF, "\xC3\x9F"}, {0xFF, 0x00A0, "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    // The cast to int makes a failure print the code as a number instead of a raw character.
    EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << int(c.code);
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.code))), c.utf8) << int(c.code);
  }
}

TEST(Cp437Test, TextsTheCodePageCannotHoldAreRefused) {
  const char* refused[] = {
      "\xE2\x82\xAC",      // U+20AC euro sign: no code
      "ok\xC3",            // cut sequence
      "\xC0\x80",          // overlong NUL
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // lone continuation byte
      "\x01",              // the control character itself, not its glyph
  };
  for (const char* s : refused) EXPECT_FALSE(Utf8ToCp437(s).has_value()) << s;
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);
  // Empty text converts to an empty string and is not a refusal.
  EXPECT_EQ(*Utf8ToCp437(""), "");
}

TEST(Cp437Test, ControlCodesPassThroughWhenGlyphsAreNotWanted) {
  EXPECT_EQ(Cp437ToUtf8("a\tb\x1B\x7F", false), "a\tb\x1B\x7F");
  EXPECT_EQ(Cp437ToUtf8("\t", true), "\xE2\x97\x8B");
}

TEST(Cp437Test, TextsWrittenOutEscapeTheirControlsAndInJsonTheirQuotes) {
  struct Case {
    std::string (*write)(std::string_view);
    const char* in;
    const char* out;
  };
  // U+009B comes in as C2 9B and leaves as one escape, while a stray FF is escaped by its byte
  // value in printable text but becomes U+FFFD in JSON.
  const Case cases[] = {
      {Cp437ToPrintable, "caf\x82 \"a\\b\"\t\x7F", "caf\xC3\xA9 \"a\\b\"\\x09\\x7F"},
      {Cp437ToJson, "caf\x82 \"a\\b\"\t\x7F", "\"caf\xC3\xA9 \\\"a\\\\b\\\"\\u0009\\u007f\""},
      {Utf8ToPrintable, "caf\xC3\xA9 \"a\"\x1B", "caf\xC3\xA9 \"a\"\\x1B"},
      {Utf8ToJson, "caf\xC3\xA9 \"a\\\"\x1B", "\"caf\xC3\xA9 \\\"a\\\\\\\"\\u001b\""},
      {Cp437ToJson, "", "\"\""},
      {Utf8ToPrintable, "", ""},
      // The C1 CSI and a byte of no UTF-8 character reach no terminal raw.
      {Utf8ToPrintable, "a\xC2\x9B" "2J\x9B\xFF", "a\\x9B2J\\x9B\\xFF"},
      {Utf8ToJson, "a\xC2\x9B\xFF", "\"a\\u009b\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.write(c.in), c.out) << c.in;
}

TEST(Cp437Test, DecodeUtf8ReportsTheSequenceLength) {
  char32_t c = 0;
  EXPECT_EQ(DecodeUtf8("A", &c), 1u);
  EXPECT_EQ(c, U'A');
  EXPECT_EQ(DecodeUtf8("\xC3\xA9x", &c), 2u);
  EXPECT_EQ(c, 0xE9u);
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80", &c), 4u);
  EXPECT_EQ(c, 0x1F600u);
  EXPECT_EQ(DecodeUtf8("", &c), 0u);
  // E2 announces three bytes and only two follow in all, so the length is 0, the same as for empty
  // input.
  EXPECT_EQ(DecodeUtf8("\xE2\x82", &c), 0u);
}

}  // namespace
}  // namespace kelp
