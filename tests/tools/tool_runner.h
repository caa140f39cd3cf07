// Runs the kelp-archive program as a separate process, with its standard
// output and error caught in files of a temporary drive.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_drive.h"

namespace kelp::testing {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The path of the built program.
inline std::string ToolProgram() {
  return KELP_BINARY_DIR "/tools/kelp_archive/kelp-archive";
}

// A text the shell takes as one word, whatever it holds.
inline std::string ShellWord(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a program with the arguments in the drive's root directory.
// Standard output goes to stdout_path when one is given (a device such as
// /dev/full), else it is caught in RunResult::out.
inline RunResult RunProgram(const TempDrive& drive, const std::string& program,
                            const std::vector<std::string>& args,
                            const std::string& stdout_path = "") {
  std::string command = "cd " + ShellWord(drive.root().string()) + " && " + ShellWord(program);
  for (const std::string& a : args) command += " " + ShellWord(a);
  const std::string out_file = drive.Host(".tool-out").string();
  const std::string err_file = drive.Host(".tool-err").string();
  command +=
      " >" + ShellWord(stdout_path.empty() ? out_file : stdout_path) + " 2>" + ShellWord(err_file);
  int status = std::system(command.c_str());
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (stdout_path.empty()) r.out = drive.ReadFile(".tool-out");
  r.err = drive.ReadFile(".tool-err");
  std::error_code ec;
  std::filesystem::remove(out_file, ec);
  std::filesystem::remove(err_file, ec);
  return r;
}

// Runs kelp-archive, as RunProgram does.
inline RunResult RunTool(const TempDrive& drive, const std::vector<std::string>& args,
                         const std::string& stdout_path = "") {
  return RunProgram(drive, ToolProgram(), args, stdout_path);
}

}  // namespace kelp::testing
