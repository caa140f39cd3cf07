#include "collection/collection_discovery.h"

#include "collection/reader_settings.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {

Text GetEnvValue(std::string_view name) {
  return dos::GetEnv(name);
}

PathText CurrentDirectory() {
  PathText dir;
  if (dos::GetCurrentDirectory(0, &dir) != kOk) return FullPath(".");
  return dir;
}

namespace {

// AddBackslash of the FullPath of value when it names an existing directory;
// empty for a file, a missing directory or a value that a path cannot hold
// (tested cut to 79 characters it would name another path).
PathText ExistingDirectory(std::string_view value) {
  if (value.size() > kMaxPath || !DirExists(value) || FileExists(value)) return {};
  return AddBackslash(FullPath(value));
}

}  // namespace

PathText KelpVariableDir() {
  return ExistingDirectory(GetEnvValue("KELP"));
}

void FindCollectionDir(PathText& dir, DirectoryOrigin* source) {
  DirectoryOrigin from = DirectoryOrigin::kSearch;
  const PathText& kelp_dir = Settings().kelp_dir;
  const bool from_settings = FileExists(JoinPath(kelp_dir, "CRT.KLP"));
  const PathText candidate = from_settings ? ExistingDirectory(kelp_dir) : KelpVariableDir();
  if (!candidate.empty()) {
    dir = candidate;
    // KELPDIR holds the KELP variable's directory unless READER.INI gave another.
    from = from_settings && candidate != KelpVariableDir() ? DirectoryOrigin::kReaderSettings
                                                           : DirectoryOrigin::kKelpVariable;
  }
  for (const char* name : {"*.KLP", "CRT.KLP", "DOS.KLP"}) {
    if (!dir.empty()) break;
    dir = FindFileAnywhere(name);
  }
  if (dir.empty()) from = DirectoryOrigin::kCurrentDirectory;
  dir = dir.empty() ? CurrentDirectory() : DirPartOf(dir);
  if (source != nullptr) *source = from;
}

}  // namespace kelp
