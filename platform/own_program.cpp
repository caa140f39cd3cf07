/*
 * Finds the running executable through /proc and gives a host directory a free drive letter.
 */
#include "platform/own_program.h"

#include <limits.h>
#include <unistd.h>

#include "platform/dos_files.h"

namespace kelp::dos {

std::string ProgramHostPath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned count.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

char MapSpareDrive(const std::string& host_dir) {
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if (!DriveMapped(static_cast<std::uint8_t>(letter - 'A'))) {
      MapDrive(letter, host_dir);
      return letter;
    }
  }
  return 0;
}

}  // namespace kelp::dos
