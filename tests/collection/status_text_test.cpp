/*
 * Checks the wording of status codes: known ones are looked up by their last four digits, and the
 * rest are shown as numbers.
 */
#include "collection/status_text.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(StatusText, GivesTheTextOfEveryKnownCodeModulo10000) {
  struct Case {
    StatusCode code;
    const char* text;
  };
  // 20100 reads as 100 and 10000 as 0, so a code with a higher fifth digit shares the text of its
  // remainder.
  const Case cases[] = {
      {0, "Ok"},
      {2, "File not found"},
      {5, "File access denied"},
      {8, "Insufficient memory"},
      {100, "Attempt to read beyond end of file"},
      {101, "Disk is full"},
      {162, "General failure"},
      {9911, "file already exists"},
      {9963, "Unable to create output file"},
      {9964, "Bad archive file format"},
      {9965, "Not an LZH file"},
      {9966, "Not a ZIP file"},
      {10000, "Ok"},
      {19906, "No files in KELP file"},
      {19960, "Unknown compression method"},
      {19962, "Bad CRC, file is probably corrupted"},
      {20100, "Attempt to read beyond end of file"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.code), c.text) << c.code;
}

// The lookup uses the remainder, but the number shown does not: 19967 finds no text as 9967 and
// still appears as 19967. Shorter codes are filled with zeros, 98 to 0098.
TEST(StatusText, UnknownCodesShowTheWholeCodeInAtLeastFourDigits) {
  struct Case {
    StatusCode code;
    const char* text;
  };
  const Case cases[] = {
      {98, "Unknown error code 0098"},     {1, "Unknown error code 0001"},
      {9967, "Unknown error code 9967"},   {19967, "Unknown error code 19967"},
      {65535, "Unknown error code 65535"}, {107, "Unknown error code 0107"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace kelp
