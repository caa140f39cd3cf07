// kelp-archive: the command-line tool for snippet archives.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "command.h"

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: kelp-archive COMMAND ARGUMENTS\n"
               "Reads and writes KELP snippet archives (*.KLP); ARCHIVE and DIR are host paths.\n"
               "Options may stand before or after the other arguments; -- ends the options.\n"
               "\nCommands:\n");
  for (const kelp::tool::Command& c : kelp::tool::Commands()) {
    // A long usage gets a line of its own, the summary below it.
    if (std::strlen(c.usage) > 30) {
      std::fprintf(out, "  %-8s %s\n  %-8s %-30s %s\n", c.name, c.usage, "", "", c.summary);
    } else {
      std::fprintf(out, "  %-8s %-30s %s\n", c.name, c.usage, c.summary);
    }
  }
  std::fprintf(out,
               "\nExit code 0 on success; 1 with a message on standard error on failure.\n"
               "kelp-archive COMMAND --help shows the usage of one command;\n"
               "kelp-archive --version the version.\n");
}

// The command's exit code, or 1 with a message when standard output could
// not take everything written to it (a full disk, /dev/full).
int CheckedOutput(int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "kelp-archive: standard output: %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return 1;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stdout);
    return 0;
  }
  std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("kelp-archive %s\n", KELP_VERSION);
    return 0;
  }
  for (const kelp::tool::Command& c : kelp::tool::Commands()) {
    if (name != c.name) continue;
    kelp::tool::Args args(argv + 2, argv + argc);
    for (const std::string& a : args) {
      if (a == "--") break;
      if (a == "--help" || a == "-h") {
        std::printf("Usage: kelp-archive %s %s\n  %s\n", c.name, c.usage, c.summary);
        return 0;
      }
    }
    return c.run(args);
  }
  std::fprintf(stderr, "kelp-archive: unknown command '%s'\n\n", argv[1]);
  PrintHelp(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  return CheckedOutput(Run(argc, argv));
}
