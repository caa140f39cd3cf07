// Finding the directory of the topic archives (*.KLP).
//
// The search reads the KELPDIR setting, the KELP environment variable, and
// at last the current directory, the PATH and every directory of the
// current drive. Nothing here fails: what is not found leaves the current
// directory as the proposal.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace kelp {

// The value of an environment variable (DOS form, see platform/dos_files.h);
// empty when it is not set.
Text GetEnvValue(std::string_view name);
// The current directory of the current drive ("C:\KELP", "C:\").
PathText CurrentDirectory();
// The directory the KELP variable names, as AddBackslash of its FullPath;
// empty when it is unset, longer than 79 characters, or names a file or no
// existing directory.
PathText KelpVariableDir();
// Where a collection directory came from: typed or named by the user, or
// proposed by FindCollectionDir (the last four).
enum class DirectoryOrigin : std::uint8_t {
  kTyped,             // typed at the prompt
  kNamed,             // named on the command line
  kReaderSettings,    // KELPDIR of READER.INI
  kKelpVariable,      // the KELP environment variable
  kSearch,            // the search for topic archives
  kCurrentDirectory,  // nothing found: the current directory
};

// Proposes the collection directory in dir: KELPDIR when it holds CRT.KLP,
// else the KELP variable's directory, with a trailing backslash; when that
// gives nothing and dir is empty, the directory of the first *.KLP, CRT.KLP
// or DOS.KLP found in the current directory, along PATH or anywhere on the
// current drive; else the current directory.
// *source, when given, tells which of these gave it.
void FindCollectionDir(PathText& dir, DirectoryOrigin* source = nullptr);

}  // namespace kelp
