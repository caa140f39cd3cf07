// The one rule for the topic file a payload entry names: a DOS file name of
// the form NAME.EXT that stays in the collection directory, as the run, the
// archive tool's add and its build-update all check it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelp {

// Why a topic file name cannot name a topic archive.
enum class TopicNameFault : std::uint8_t {
  kNone,           // a usable name
  kEmpty,          // no name at all
  kNotPlain,       // a directory, a drive, a wildcard or a control character
  kDotsAndSpaces,  // only dots and spaces: the collection directory or its parent
  kNoExtension,    // no extension: the archive would be made under another name
  kRewriteName,    // the extension of an archive rewrite's temporary files
  kNotDosName,     // more than 8.3 characters, a second dot, a space or a character DOS refuses
};

// The first fault of name, or kNone.
TopicNameFault CheckTopicName(std::string_view name);
// The reason, to follow "the topic file 'NAME' "; empty for kNone.
const char* TopicNameFaultText(TopicNameFault fault);
// True when CheckTopicName finds no fault.
bool IsPlainTopicName(std::string_view name);

}  // namespace kelp
