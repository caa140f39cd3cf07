// The environment in DOS form, and the running program's own path.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace kelp::dos {

// ---------------------------------------------------------------------------
// Environment and own path.

Text GetEnv(std::string_view name) {
  std::string key(name);
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return Text();
  std::string value = v;
  if (key == "PATH") {
    // Host directories become DOS paths; those no drive holds, or that code
    // page 437 cannot name, are left out, and so is any that would not fit
    // whole.
    Text out;
    std::size_t start = 0;
    while (start <= value.size()) {
      auto end = value.find(':', start);
      if (end == std::string::npos) end = value.size();
      std::string element = value.substr(start, end - start);
      start = end + 1;
      if (element.empty()) continue;
      std::optional<PathText> dos;
      if (element[0] == '/') {
        dos = DosPathOf(element);
      } else if (auto cp = Utf8ToCp437(element)) {
        dos = PathText(*cp);
      }
      if (!dos || dos->empty()) continue;
      std::size_t need = dos->size() + (out.empty() ? 0 : 1);
      if (out.size() + need > kMaxText) break;
      if (!out.empty()) out += ';';
      out += dos->view();
    }
    return out;
  }
  if (!value.empty() && value[0] == '/') {
    auto dos = DosPathOf(value);
    return dos ? Text(dos->view()) : Text();
  }
  auto cp = Utf8ToCp437(value);
  return cp ? Text(*cp) : Text();
}

PathText ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return PathText();
  auto dos = DosPathOf(std::string(buf, static_cast<std::size_t>(n)));
  return dos ? *dos : PathText();
}

}  // namespace kelp::dos
