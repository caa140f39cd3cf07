/*
 * Asks the terminal driver for the window size of standard output; a reported width of 0 counts as
 * unknown.
 */
#include "platform/output_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kelp::host {

std::optional<unsigned> OutputTerminalColumns() {
  if (!isatty(STDOUT_FILENO)) return std::nullopt;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace kelp::host
