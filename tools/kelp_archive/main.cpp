// kelp-archive: the command-line tool for snippet archives.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "command.h"
#include "common/command_line.h"

namespace {

using kelp::tool::Command;

constexpr const char* kProgram = "kelp-archive";

// Serves the help text alone; Run compares the first word with "--version" itself, so a new option
// here needs a branch there as well.
const kelp::cli::OptionSpec kProgramOptions[] = {{"--version", "", "show the version"}};

// For the list command this gives "kelp-archive list ARCHIVE... [OPTIONS]".
std::string UsageLine(const Command& c) {
  return std::string(kProgram) + " " + c.name + " " + c.operands + " [OPTIONS]";
}

void PrintHelp() {
  std::printf("Usage: %s COMMAND ARGUMENTS [OPTIONS]\n"
              "Reads and writes KELP snippet archives (*.KLP); ARCHIVE, FILE and DIR are\n"
              "host paths.\n\nCommands:\n",
              kProgram);
  for (const Command& c : kelp::tool::Commands()) {
    // The 34 is the column where the summary starts: 2 spaces, 12 for the name, 1, 18 for the
    // operands, 1. The widths just fit "build-update" and "ARCHIVE [NAME ...]"; a longer name or
    // operand text needs all of these numbers changed together.
    std::printf("  %-12s %-18s %s\n", c.name.c_str(), c.operands.c_str(),
                kelp::cli::WrappedText(c.summary, 34, kelp::cli::kHelpWidth).c_str());
  }
  std::printf("\nOptions:\n%s", kelp::cli::OptionsHelp(kProgramOptions).c_str());
  std::printf(
      "\nOptions may stand before, between or after the other arguments, as\n"
      "--opt VALUE or --opt=VALUE; -- ends them. '%s COMMAND --help'\n"
      "shows the options of a command.\n"
      "Exit status: 0 on success, 1 on failure (with a message on standard error),\n"
      "2 for a usage error.\n",
      kProgram);
}

void PrintCommandHelp(const Command& c) {
  std::printf("Usage: %s\n%s\n", kelp::cli::WrappedText(UsageLine(c), 4, kelp::cli::kHelpWidth).c_str(),
              kelp::cli::WrappedText(c.summary, 0, kelp::cli::kHelpWidth).c_str());
  if (!c.details.empty()) std::printf("\n%s", c.details.c_str());
  std::printf("\nOptions:\n%s", kelp::cli::OptionsHelp(c.options).c_str());
}

// The command's exit code, or 1 with a message when standard output could
// not take everything written to it (a full disk, /dev/full).
int CheckedOutput(int code) {
  // Cleared so that a value left by some earlier call is not reported as the reason below.
  errno = 0;
  // Both tests are needed: the flush can succeed although an earlier write failed, and the
  // stream's error flag remembers that write.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "%s: standard output: %s\n", kProgram,
               errno != 0 ? std::strerror(errno) : "write error");
  return 1;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kelp::tool::Commands())
    if (c.name == name) return &c;
  return nullptr;
}

// The first word decides: help and version are answered here, anything else has to be a command
// name. Usage errors return before a command has run.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) return kelp::cli::UsageError(kProgram, kProgram, "missing command");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    if (args.size() == 1) {
      PrintHelp();
      return 0;
    }
    const Command* c = args.size() == 2 ? FindCommand(args[1]) : nullptr;
    if (c == nullptr)
      return kelp::cli::UsageError(kProgram, kProgram, "unexpected argument '" + args[1] + "'");
    PrintCommandHelp(*c);
    return 0;
  }
  if (first == "--version") {
    if (args.size() > 1)
      return kelp::cli::UsageError(kProgram, kProgram, "unexpected argument '" + args[1] + "'");
    std::printf("%s\n", kelp::cli::VersionLine(kProgram).c_str());
    return 0;
  }
  const Command* c = FindCommand(first);
  if (c == nullptr) {
    return kelp::cli::UsageError(kProgram, kProgram,
                                 (first.starts_with("-") ? "unknown option '" : "unknown command '") +
                                     first + "'");
  }
  // The parser sees the words behind the command name, so its operand counts leave that name out.
  const kelp::cli::Parsed p =
      kelp::cli::ParseArguments({args.begin() + 1, args.end()}, c->options, c->min_operands,
                                c->max_operands);
  // The error is looked at first, so neither the help flag nor the operands of a failed parse are
  // used.
  if (!p.error.empty()) {
    return kelp::cli::UsageError(kProgram, std::string(kProgram) + " " + c->name,
                                 c->name + ": " + p.error);
  }
  if (p.help) {
    PrintCommandHelp(*c);
    return 0;
  }
  return c->run(p);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Run is the argument of CheckedOutput, so the command has finished writing before the output
    // is checked.
    return CheckedOutput(Run(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const std::bad_alloc&) {
    // Nothing is left half done: every command writes through files that
    // take their names only when complete.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: not enough memory for the command\n", kProgram);
    return 1;
  }
}
