// Lexical clean-up of a path: its components without empty ones and ".",
// each ".." taking away the component before it (none above the root).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// The components of path separated by sep, cleaned as above.
std::vector<std::string> CleanComponents(std::string_view path, char sep);
// The components joined with sep between them.
std::string JoinComponents(const std::vector<std::string>& components, char sep);

}  // namespace kelp
