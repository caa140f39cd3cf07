// kelp-archive build-update: an update program with a payload archive
// appended behind its executable image, and the read commands' view of the
// payload inside such a program.
#pragma once

#include "command.h"
#include "common/text.h"

namespace kelp::tool {

// Checks PAYLOAD (a complete archive, at least one entry, every topic file a
// plain file name) and writes OUT as the update program's image followed by
// PAYLOAD, executable.
int RunBuildUpdate(const Parsed& p);

enum class ProgramPayload { kNotAProgram, kOpened, kRefused };

// After OpenArchive on path: when path is a program file (an MZ or ELF
// image), the archive behind the image is made the open archive (kOpened),
// or the reason it cannot be is printed (kRefused). kNotAProgram for any
// other file, which is left as OpenArchive left it.
ProgramPayload OpenProgramPayload(const PathText& path, const std::string& host_path);

// After OpenProgramPayload opened a payload: the update's name, month,
// obsolete list and titles as the program's record says, a line each, for
// list; nothing for a program without the record.
void PrintUpdateDescription(const std::string& host_path);

}  // namespace kelp::tool
