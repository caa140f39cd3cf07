#include "command.h"
#include "read_commands.h"

namespace kelp::tool {

namespace {

const Command kCommands[] = {
    {"list", "ARCHIVE [--json]", "list the title, the count and every entry", RunList},
    {"test", "ARCHIVE", "check every header and the data of every entry", RunTest},
    {"extract", "ARCHIVE [NAME ...] [-C DIR]", "write entries as files into DIR (default: .)",
     RunExtract},
    {"print", "ARCHIVE NAME", "write one entry's bytes to standard output", RunPrint},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

}  // namespace kelp::tool
