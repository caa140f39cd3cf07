/*
 * Checks the helpers that take file names apart and build them, the upper-case table and the byte
 * search. Most tests run a table of inputs with expected results, chosen at the borders: empty
 * names, dots in directory names, drive roots and length limits. The name helpers work on the text
 * alone, so no files are needed.
 */
#include "services/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

struct NameCase {
  std::string in;
  std::string out;
};

TEST(FileNamesTest, DefaultExtensionAddsOnlyAMissingExtension) {
  const struct {
    std::string name, ext, out;
  } cases[] = {
      {"SNIPPET", "KLP", "SNIPPET.KLP"},
      {"SNIPPET.TXT", "KLP", "SNIPPET.TXT"},
      {"C:\\A.B\\SNIPPET", "KLP", "C:\\A.B\\SNIPPET.KLP"},
      {"", "KLP", ".KLP"},
      {"NAME.", "KLP", "NAME."},
  };
  // A dot in a directory name is no extension, so C:\A.B\SNIPPET gets one. NAME. counts as having
  // an extension, an empty one, and stays; the empty name becomes just .KLP.
  for (const auto& c : cases) EXPECT_EQ(DefaultExtension(c.name, c.ext), c.out) << c.name;
}

TEST(FileNamesTest, ForceExtensionReplacesOnlyTheLastComponentsExtension) {
  const struct {
    std::string name, ext, out;
  } cases[] = {
      {"SNIPPET.TXT", "KLP", "SNIPPET.KLP"}, {"C:\\A.B\\SNIPPET", "KLP", "C:\\A.B\\SNIPPET.KLP"},
      {"ARC.TAR.GZ", "KLP", "ARC.TAR.KLP"},  {"NAME.", "KLP", "NAME.KLP"},
      {"SNIPPET", "", "SNIPPET."},
  };
  // Unlike DefaultExtension this fills in NAME. as well, and an empty extension still leaves the
  // dot.
  for (const auto& c : cases) EXPECT_EQ(ForceExtension(c.name, c.ext), c.out) << c.name;
}

TEST(FileNamesTest, HasExtensionReportsTheLastDot) {
  // Starts at a value no case yields, so that a position left unset is noticed.
  std::size_t pos = 99;
  EXPECT_TRUE(HasExtension("A.B.C", &pos));
  // Positions count from 1, and 0 means that there is no dot.
  EXPECT_EQ(pos, 4u);
  EXPECT_FALSE(HasExtension("C:\\A.B\\C", &pos));
  // The position is set although the answer is no: the last dot is the fifth character, but a
  // backslash follows it.
  EXPECT_EQ(pos, 5u);
  EXPECT_FALSE(HasExtension("NONE", &pos));
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(HasExtension("", &pos));
  EXPECT_EQ(pos, 0u);
  // Only 64 characters after the dot are looked at for a backslash.
  std::string far = "X." + std::string(64, 'A') + "\\B";
  // Here the backslash is the 65th character after the dot and goes unseen; with 63 letters, as
  // below, it is the 64th and still counts.
  EXPECT_TRUE(HasExtension(far));
  std::string near = "X." + std::string(63, 'A') + "\\B";
  EXPECT_FALSE(HasExtension(near));
}

TEST(FileNamesTest, JustFilenameTakesWhatFollowsTheLastDelimiter) {
  const NameCase cases[] = {
      {"C:\\DATA\\FILE.TXT", "FILE.TXT"},
      {"C:FILE.TXT", "FILE.TXT"},
      {"FILE.TXT", "FILE.TXT"},
      {"C:\\DATA\\", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JustFilename(c.in), c.out) << c.in;
  std::string longname(100, 'N');
  // The result is cut to 64 characters.
  EXPECT_EQ(JustFilename("C:\\" + longname), std::string(64, 'N'));
}

TEST(FileNamesTest, JustPathnameKeepsDriveRootsAndDropsOtherTrailingBackslashes) {
  const NameCase cases[] = {
      {"C:\\DATA\\FILE.TXT", "C:\\DATA"},
      {"C:\\FILE.TXT", "C:\\"},
      {"C:FILE.TXT", "C:"},
      {"FILE.TXT", ""},
      {"\\FILE.TXT", "\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JustPathname(c.in), c.out) << c.in;
}

TEST(FileNamesTest, AddBackslashLeavesEmptyAndDelimitedTextsAlone) {
  const NameCase cases[] = {
      {"", ""}, {"C:", "C:"}, {"C:\\DATA", "C:\\DATA\\"}, {"C:\\DATA\\", "C:\\DATA\\"}};
  // A colon counts as a delimiter too, so C: gets no backslash.
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(FileNamesTest, PadWithFillsUpToTheLengthOnly) {
  EXPECT_EQ(PadWith("AB", '.', 5), "AB...");
  // A text already longer than the length is not cut.
  EXPECT_EQ(PadWith("ABCDEF", '.', 3), "ABCDEF");
  EXPECT_EQ(PadWith("", '*', 0), "");
  // The result stops at 255 characters, whatever length is asked for.
  EXPECT_EQ(PadWith("A", '-', 400).size(), 255u);
}

TEST(FileNamesTest, UpperTextUsesTheArchiveTable) {
  // ä -> Ä, é -> É, â -> A (no accented capital), ñ -> Ñ, ª -> A; ü -> Ü.
  EXPECT_EQ(UpperText("\x84\x82\x83\xA4\xA6\x81"), "\x8E\x90\x41\xA5\x41\x9A");
  // The signs from 7Bh to 7Eh come right after z and must not be shifted with the letters.
  EXPECT_EQ(UpperText("abc{|}~xyz"), "ABC{|}~XYZ");
  // Bytes 7Bh..80h and above A7h stay.
  for (int c = 0x7B; c <= 0x80; ++c)
    EXPECT_EQ(UpperChar(static_cast<char>(c)), static_cast<char>(c));
  // The counter is an int, since an unsigned char could not go past FFh and the loop would not
  // end.
  for (int c = 0xA8; c <= 0xFF; ++c)
    EXPECT_EQ(UpperChar(static_cast<char>(c)), static_cast<char>(c));
  // Codes that change in the string helpers' table but not here.
  EXPECT_EQ(UpperChar('\x82'), '\x90');
  // A letter that is already a capital stays.
  EXPECT_EQ(UpperChar('\x8E'), '\x8E');
}

TEST(FileNamesTest, DosNameShapeIsABaseOfOneToEightAndAnExtensionOfAtMostThree) {
  struct Case {
    const char* name;
    bool fits;
  };
  const Case cases[] = {
      {"A", true},          {"README", true},     {"ABCDEFGH", true},   {"ABCDEFGHI", false},
      {"A.C", true},        {"ABCDEFGH.TXT", true}, {"ABCDEFGHI.TXT", false},
      {"A.TXTS", false},    {"README.", true},    {"", false},          {".TXT", false},
      {".", false},         {"..", false},        {"A.B.C", false},     {"A..B", false},
      {"AB.C.", false},     {"ABCDEFGH.", true},  {"ABCDEFGHI.", false},
  };
  // One dot at most is allowed, and the extension after it may be empty: README. fits, A.B.C and
  // AB.C. do not. A base is required, so .TXT fails.
  for (const Case& c : cases) EXPECT_EQ(IsDosNameShape(c.name), c.fits) << '"' << c.name << '"';
}

TEST(FileNamesTest, FindBytesFindsTheFirstFullMatch) {
  const std::string buf = "abcabdabd";
  const struct {
    std::string pattern;
    std::size_t offset;
  } cases[] = {
      {"abd", 3},
      {"a", 0},
      {"d", 5},
      {"abdabd", 3},
      {"bda", 4},
      {"abcabdabd", 0},
      {"abe", kBytesNotFound},
      {"", kBytesNotFound},
      {"abcabdabdx", kBytesNotFound},
  };
  // The pattern abd stands at offsets 3 and 6, and the first one counts. An empty pattern is
  // reported as not found, unlike with std::string::find, and so is one longer than the buffer.
  for (const auto& c : cases)
    EXPECT_EQ(FindBytes(buf.data(), buf.size(), c.pattern.data(), c.pattern.size()), c.offset)
        << c.pattern;
  // A match that ends exactly at the buffer's end is found; bytes behind the
  // given length are not searched.
  EXPECT_EQ(FindBytes(buf.data(), 6, "abd", 3), 3u);
  // With a length of 5 the d at offset 5 lies outside, so the match at 3 is incomplete.
  EXPECT_EQ(FindBytes(buf.data(), 5, "abd", 3), kBytesNotFound);
  EXPECT_EQ(FindBytes("", 0, "a", 1), kBytesNotFound);
}

}  // namespace
}  // namespace kelp
