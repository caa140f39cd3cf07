// READER.INI on arbitrary bytes: every line ends its mark deletion, key and
// value keep their limits and hold no marks, the key is upper case without
// '=', and reading the bytes as a whole file keeps every setting in bounds.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "collection/reader_settings.h"
#include "platform/dos_files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckLine(std::string_view line) {
  const kelp::SettingsLine l = kelp::SplitSettingsLine(line);
  Check(l.key.size() + l.value.size() <= kelp::kMaxText);
  for (std::string_view part : {l.key.view(), l.value.view()}) {
    Check(part.find_first_of("{};[]") == std::string_view::npos);
  }
  Check(l.key.view().find('=') == std::string_view::npos);
  for (char c : l.key) Check(c < 'a' || c > 'z');
}

// A scratch drive C: for the whole-file read, made once and removed at the
// end. The working directory stays where the fuzzer keeps its corpus.
char g_root[] = "/tmp/kelp-fuzz-ini-XXXXXX";

const char* Drive() {
  static const bool made = [] {
    if (mkdtemp(g_root) == nullptr) std::abort();
    kelp::dos::MapDrive('C', g_root);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_root, ec);
    });
    return true;
  }();
  (void)made;
  return g_root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  CheckLine(all);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    CheckLine(all.substr(start, end - start));
    start = end + 1;
  }

  std::ofstream(std::string(Drive()) + "/READER.INI", std::ios::binary | std::ios::trunc)
      .write(all.data(), all.size());
  kelp::ResetReaderSettings();
  kelp::SettingsPath() = "C:\\READER.INI";
  kelp::ReadReaderSettings("C:\\READER.EXE");
  const kelp::ReaderSettings& s = kelp::Settings();
  Check(s.text_ext.size() >= 1 && s.text_ext.size() <= 8);
  Check(s.printer.size() >= 1 && s.printer.size() <= 4);
  Check(static_cast<int>(s.sort) <= 3);
  Check(!s.kelp_dir.empty() && !s.extract_dir.empty());
  return 0;
}
