// The command-line convention of both programs, over CLI11: options before,
// between or after the operands, "--opt value" and "--opt=value", "--" ends
// the options, -h/--help on every command, one version string, and usage
// errors as one line on standard error, a pointer to --help and exit code 2.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace kelp::cli {

// The exit code of a usage error.
inline constexpr int kUsageExit = 2;

// One option a program or command takes.
struct OptionSpec {
  std::string names;  // "--json", "-C", "-y,--yes": short and long forms, comma-separated
  std::string value;  // the value's name in the help ("DIR"); empty for a flag
  std::string help;   // what it does, one line or more ('\n' between lines)
  // May be given more than once: the values joined by ',', and each one in
  // Parsed::Values.
  bool repeatable = false;
};

// What the arguments gave.
struct Parsed {
  std::vector<std::string> operands;
  // Each option given, under the last of its names ("--yes" for "-y,--yes"),
  // with its value; a flag maps to "".
  std::map<std::string, std::string> options;
  // Every value of a repeatable option, in the order given.
  std::map<std::string, std::vector<std::string>> lists;
  bool help = false;   // -h or --help stood before "--"
  std::string error;   // not empty: a usage error, already in words
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Value(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
  std::vector<std::string> Values(const std::string& name) const {
    auto it = lists.find(name);
    return it == lists.end() ? std::vector<std::string>() : it->second;
  }
};

// Splits args by the options: at most max_operands operands (-1: any
// number) and at least min_operands unless --help is asked for.
Parsed ParseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> options,
                      int min_operands = 0, int max_operands = -1);

// The options' lines of a help text, -h/--help last, aligned.
std::string OptionsHelp(std::span<const OptionSpec> options);
// The width help texts are written in.
inline constexpr std::size_t kHelpWidth = 80;
// text wrapped at spaces to lines of at most width columns, every line after
// the first indented by indent spaces (the first starts where the caller is).
std::string WrappedText(const std::string& text, std::size_t indent, std::size_t width);

// "PROGRAM VERSION", the same version in both programs.
std::string VersionLine(const std::string& program);

// Prints "PROGRAM: MESSAGE" and "Try 'COMMAND --help' for more information."
// on standard error; returns kUsageExit. COMMAND is the program, or the
// program and a command name.
int UsageError(const std::string& program, const std::string& command,
               const std::string& message);

}  // namespace kelp::cli
