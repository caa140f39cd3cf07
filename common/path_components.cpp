/*
 * Normalises paths by their text alone, without touching the disk; leading and trailing separators
 * are lost, so a caller must restore a root itself.
 */
#include "common/path_components.h"

namespace kelp {

std::vector<std::string> CleanComponents(std::string_view path, char sep) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(sep, start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view c = path.substr(start, end - start);
    start = end + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // For "/a/../../b", the first ".." removes "a", the second finds nothing, and "b" remains.
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.emplace_back(c);
  }
  return components;
}

std::string JoinComponents(const std::vector<std::string>& components, char sep) {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) out += sep;
    out += components[i];
  }
  return out;
}

}  // namespace kelp
