// String helpers shared by every subsystem, on code page 437 texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace kelp {

// N copies of Ch (cut to 255).
Text StringOfChar(char ch, int count);
// a-z to A-Z; codes 128..165 through the country upper-case table.
char UpCaseChar(char c);
// Every character through UpCaseChar.
Text UpperCaseText(std::string_view s);
// Upper case of c by the archive's code page 437 table (accented small
// letters to their capitals, or to the plain capital where there is none):
// the case the file masks and the host layer's name matching fold with.
char UpperChar(char c);
// Every character of s through UpperChar.
Text UpperText(std::string_view s);
// A-Z to a-z and the accented capitals of code page 437 to their small letters.
char LowCaseChar(char c);
// True when s is empty or holds only spaces.
bool IsBlank(std::string_view s);
// Removes leading spaces but never the last character.
Text TrimLeading(std::string_view s);
// Removes trailing characters of code 32 or below.
Text TrimTrailing(std::string_view s);
// TrimTrailing, then TrimLeading.
Text TrimText(std::string_view s);
// s followed by spaces up to width; a longer s is cut to width.
Text PadRight(std::string_view s, int width);
// Spaces in front of s up to width; a longer s is cut to its first width characters.
Text PadLeft(std::string_view s, int width);
// The trimmed s centred in width; an odd spare column goes to the right.
Text CentreText(std::string_view s, int width);
// Returns the part of s before the first ch and removes it and the ch from s;
// without a ch returns s and empties it.
Text SplitAt(Text& s, char ch);
// s without any character of set.
Text RemoveChars(std::string_view s, std::string_view set);
// Decimal text of value right-aligned in width; with zero_fill every space
// among the first width characters becomes '0', otherwise leading spaces go.
Text NumberText(std::int32_t value, int width, bool zero_fill);
// PadRight(s, width), then every space becomes '0'.
Text ZeroPad(std::string_view s, int width);
// The last digits characters of the 8-digit upper-case hexadecimal value.
Text HexText(std::uint32_t value, int digits);
// Reads s as a decimal integer; on a format error n = 0 and the result is false.
bool TextToNumber(std::string_view s, std::int32_t& n);

}  // namespace kelp
