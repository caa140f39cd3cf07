/*
 * Tests a topic file name for one fault after another and returns the first found, which a second
 * function turns into words for a message. The order decides the reason given: "A*B" has a
 * wildcard and no extension, and is reported as not plain.
 */
#include "driver/topic_name.h"

#include <string_view>

#include "services/file_names.h"

namespace kelp {
namespace {

// Characters no DOS file name holds, besides the path and wildcard ones.
constexpr std::string_view kRefusedByDos = " \"+,;<=>[]|";

}  // namespace

TopicNameFault CheckTopicName(std::string_view name) {
  if (name.empty()) return TopicNameFault::kEmpty;
  for (char c : name) {
    const auto code = static_cast<unsigned char>(c);
    // Where char is signed, a code page 437 letter such as 0x81 would be negative without the cast
    // and pass for a control character.
    if (code < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?')
      return TopicNameFault::kNotPlain;
  }
  // Paths are trimmed of spaces and cleaned of "." and "..": such a name
  // joins the collection directory as the directory itself or its parent.
  if (name.find_first_not_of(". ") == std::string_view::npos) return TopicNameFault::kDotsAndSpaces;
  const std::size_t dot = name.find('.');
  // A dot at the very end counts as no extension: in "CRC." it stands at 3, and 3 + 1 is the size.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return TopicNameFault::kNoExtension;
  const std::string_view extension = name.substr(dot + 1);
  if (!IsDosNameShape(name) || name.find_first_of(kRefusedByDos) != std::string_view::npos)
    return TopicNameFault::kNotDosName;
  // Matches ")1(" and ")2(" exactly; kRefusedByDos holds no parentheses, so it does not catch
  // them.
  if (extension.size() == 3 && extension[0] == ')' && extension[2] == '(' &&
      (extension[1] == '1' || extension[1] == '2'))
    return TopicNameFault::kRewriteName;
  return TopicNameFault::kNone;
}

const char* TopicNameFaultText(TopicNameFault fault) {
  // Without a default, compilers can warn when a new fault has no text here.
  switch (fault) {
    case TopicNameFault::kNone:
      return "";
    case TopicNameFault::kEmpty:
      return "is empty: it names no topic archive";
    case TopicNameFault::kNotPlain:
      return "is not a plain file name: it names a directory, a drive or several files";
    case TopicNameFault::kDotsAndSpaces:
      return "is made of dots and spaces only: it names the collection directory or the one "
             "above it";
    case TopicNameFault::kNoExtension:
      return "has no extension: a topic archive is named like CRC.KLP";
    case TopicNameFault::kRewriteName:
      return "has the extension of an archive rewrite's temporary files";
    case TopicNameFault::kNotDosName:
      return "is not a DOS file name (at most 8 characters, a dot and 3 more, no spaces)";
  }
  return "";
}

bool IsPlainTopicName(std::string_view name) {
  return CheckTopicName(name) == TopicNameFault::kNone;
}

}  // namespace kelp
