// Writes the generated seeds of the fuzz corpora with the system's own
// writers: archives made by the add (for fuzz_archive_walk) and packed bytes
// made by the encoder (for fuzz_decoder).
//
//   kelp_fuzz_seeds FUZZ_DIR          writes them into FUZZ_DIR/*/corpus/
//   kelp_fuzz_seeds --check FUZZ_DIR  fails when one differs or is missing
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/encoder.h"
#include "platform/dos_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three snippet texts: a short Pascal routine, lines repeated so that the
// encoder finds long matches, and a single character.
const std::vector<std::pair<std::string, std::string>>& Texts() {
  static const std::vector<std::pair<std::string, std::string>> texts = [] {
    std::string repeated;
    for (int i = 0; i < 40; ++i) repeated += "  WriteLn('line ', " + std::to_string(i % 7) + ");\r\n";
    return std::vector<std::pair<std::string, std::string>>{
        {"SWAP.PAS",
         "procedure Swap(var A, B: Integer);\r\nvar T: Integer;\r\nbegin\r\n"
         "  T := A; A := B; B := T;\r\nend;\r\n\x1A"},
        {"LINES.PAS", repeated},
        {"ONE.TXT", "x"}};
  }();
  return texts;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An archive holding the files named, made in a
// scratch drive C:. Sources get one fixed time stamp so the bytes repeat.
Bytes MakeArchive(const fs::path& scratch, const std::vector<std::string>& names) {
  fs::remove_all(scratch / "SRC");
  fs::remove(scratch / "SEED.KLP");
  fs::create_directories(scratch / "SRC");
  const auto stamp = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{
      std::chrono::sys_days{std::chrono::year{1994} / 6 / 15} + std::chrono::hours{12}});
  for (const auto& [name, text] : Texts()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::ofstream(scratch / "SRC" / name, std::ios::binary) << text;
    fs::last_write_time(scratch / "SRC" / name, stamp);
  }
  kelp::ResetArchiveUnit();
  kelp::ClearArchiveOptions();
  kelp::ClearHeaderFiller();
  kelp::CreateArchive("C:\\SEED.KLP");
  kelp::AddFiles("C:\\SRC\\*.*");
  const bool ok = kelp::ArchiveStatus() == kelp::kOk;
  kelp::CloseArchive();
  kelp::ResetArchiveUnit();
  if (!ok) {
    std::fprintf(stderr, "kelp_fuzz_seeds: the archive could not be made\n");
    std::exit(1);
  }
  return ReadFile(scratch / "SEED.KLP");
}

// Every generated seed by its path below the fuzz folder.
std::map<std::string, Bytes> Seeds(const fs::path& scratch) {
  std::map<std::string, Bytes> seeds;
  // The walk's first byte: even takes the bytes as given, odd repairs the chain.
  auto walk = [&](const std::string& name, std::uint8_t mode, const Bytes& archive) {
    Bytes seed{mode};
    seed.insert(seed.end(), archive.begin(), archive.end());
    seeds["archive/corpus/fuzz_archive_walk/" + name] = seed;
  };
  const Bytes three = MakeArchive(scratch, {"SWAP.PAS", "LINES.PAS", "ONE.TXT"});
  walk("three_entries", 0, three);
  walk("three_entries_repaired", 1, three);
  walk("one_entry", 0, MakeArchive(scratch, {"ONE.TXT"}));
  // The decoder's first three bytes claim the unpacked size.
  for (const auto& [name, text] : Texts()) {
    const Bytes plain(text.begin(), text.end());
    Bytes packed;
    kelp::EncodeBuffer(plain, &packed);
    const auto size = static_cast<std::uint32_t>(plain.size());
    Bytes seed{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
               static_cast<std::uint8_t>(size >> 16)};
    seed.insert(seed.end(), packed.begin(), packed.end());
    std::string base = name.substr(0, name.find('.'));
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    seeds["archive/corpus/fuzz_decoder/" + base] = seed;
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: kelp_fuzz_seeds [--check] FUZZ_DIR\n");
    return 2;
  }
  const fs::path fuzz_dir = fs::absolute(argv[argc - 1]);
  // DOS time stamps are local times: one zone makes them the same everywhere.
  setenv("TZ", "UTC0", 1);
  tzset();
  char tmpl[] = "/tmp/kelp-fuzz-seeds-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path scratch = tmpl;
  kelp::dos::MapDrive('C', scratch.string());
  const std::map<std::string, Bytes> seeds = Seeds(scratch);
  fs::remove_all(scratch);

  int differ = 0;
  for (const auto& [name, bytes] : seeds) {
    const fs::path path = fuzz_dir / name;
    if (check) {
      if (!fs::exists(path) || ReadFile(path) != bytes) {
        std::fprintf(stderr, "%s is not what the writers make now\n", path.c_str());
        ++differ;
      }
      continue;
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return differ == 0 ? 0 : 1;
}
