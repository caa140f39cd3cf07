// The commands of kelp-archive: one table, one entry per command.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kelp::tool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // arguments after the command name
  const char* summary;  // one line for the help
  // Runs the command on its arguments (the command name excluded); the exit code.
  int (*run)(const Args& args);
};

// Every command of the program, in the order of the help.
std::span<const Command> Commands();

}  // namespace kelp::tool
