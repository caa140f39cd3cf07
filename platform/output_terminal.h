// Whether standard output is a terminal, and how wide it is: a table for
// people is fitted to it, output for scripts is not.
#pragma once

#include <optional>

namespace kelp::host {

// The columns of the terminal standard output is; empty when it is none
// (a file, a pipe) or its width cannot be had.
std::optional<unsigned> OutputTerminalColumns();

}  // namespace kelp::host
