// kelp-archive build-update: an update program with a payload archive
// appended behind its executable image, and the read commands' view of the
// payload inside such a program.
#pragma once

#include <string>

#include "catalogue/json_writer.h"
#include "command.h"
#include "common/text.h"
#include "driver/update_description.h"
#include "driver/update_manifest.h"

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

// After OpenProgramPayload opened a payload: the description of the update
// (not found for any other file, or a program without the record).
UpdateDescription ReadUpdateDescription(const std::string& host_path);
// Its name, month, obsolete list and titles, a line each; nothing when not found.
void PrintUpdateDescription(const UpdateDescription& d);
// The same as the "update" member of a JSON object; nothing when not found.
void UpdateDescriptionJson(const UpdateDescription& d, JsonWriter& j);

}  // namespace kelp::tool
