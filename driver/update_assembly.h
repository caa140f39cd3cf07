// The assembly of an update program: an update program's executable image,
// its record filled in with the update's description, and a payload archive
// behind it, written beside the output file and given its name in one step.
// Owns no state; nothing is printed, failures come back as faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/text.h"
#include "driver/update_manifest.h"

namespace kelp {

// The first size bytes of the program file, its image, into *image; the
// status of the first failed read.
StatusCode ReadProgramImage(const PathText& program, std::uint32_t size,
                            std::vector<std::uint8_t>* image);

// What the assembly takes: the update program (its DOS path and its file's
// size), the payload archive (checked already) and the output file.
struct UpdateParts {
  PathText program;
  std::uintmax_t program_size = 0;
  PathText payload;
  PathText out;
  UpdateManifest manifest;
};

// Why no update program was written: a fault of the program file or of the
// output file; message the words (UTF-8), or empty when status says it.
struct AssemblyFault {
  enum Subject { kProgram, kOut } subject = kProgram;
  std::string message;
  StatusCode status = kOk;
};

// Writes parts.out as the image of parts.program (a payload it carries
// already is left behind) followed by the payload. The image's update
// record takes the manifest; an image without exactly one record is taken
// only for a manifest that describes nothing (the August 1997 update).
// Nothing is left behind when it fails.
std::optional<AssemblyFault> AssembleUpdate(const UpdateParts& parts);

}  // namespace kelp
