// The running program's own file and a spare drive letter for a host
// directory that no drive reaches with a short enough path.
#pragma once

#include <string>

namespace kelp::dos {

// Host path of the running program's file (symbolic links resolved); empty
// when the host cannot tell.
std::string ProgramHostPath();

// Maps host_dir as a drive of its own, taking the first unmapped letter from
// Z: downwards to D:. Returns the letter, or 0 when every letter is taken.
char MapSpareDrive(const std::string& host_dir);

}  // namespace kelp::dos
