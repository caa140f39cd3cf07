// The commands of kelp-archive: one table, one entry per command, each
// declaring its operands and options there. The program parses a command's
// arguments by its entry (options anywhere, --opt=value, --), shows its
// help from it, and calls run only with arguments that fit it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/command_line.h"

namespace kelp::tool {

// A command's arguments: p.operands in order, p.Has("--json"),
// p.Value("-C", "."), each option under the last of its names.
using Parsed = cli::Parsed;

struct Command {
  std::string name;
  std::string operands;  // "ARCHIVE [NAME ...]", for the usage line
  int min_operands;
  int max_operands;  // -1: any number
  std::string summary;  // one line for the help
  std::vector<cli::OptionSpec> options;
  // Runs the command on its parsed arguments; the exit code.
  int (*run)(const Parsed& p);
  // More on the operands and output for the command's help; may be empty.
  std::string details = "";
};

// Every command of the program, in the order of the help.
std::span<const Command> Commands();

}  // namespace kelp::tool
