// The program's own file and the size of its executable image: every byte
// behind the image is the appended payload.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelp {

// Size of the executable image of a program file. A DOS (MZ) file gives
// pages x 512, less the unused part of the last page when its byte count is
// not 0 (a header that would make it negative gives 0). An ELF file gives the
// end of its image as its headers describe it: the farthest end of the ELF
// header, the program and section header tables, the segments and the
// sections that occupy file bytes. Any other file, or one that cannot be
// read, gives 0.
std::uint32_t ImageSize(const PathText& program_file);

// The running program's own file in DOS form. When no mapped drive reaches it
// within the 79 characters of a path (or at all), its directory is mapped as
// a drive of its own (a spare letter from Z: down) and the path is taken on
// that drive. Empty when the host cannot name the file.
PathText ProgramFile();

}  // namespace kelp
