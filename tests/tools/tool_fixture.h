// Runs kelp-archive as a program for the tests of its write commands: a
// fresh directory, the tool's output, files written and read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_runner.h"

namespace kelp {
namespace tool_testing {

namespace fs = std::filesystem;

struct ToolRun {
  int code;
  std::string out;
};

// The shell command that runs the tool with the arguments.
inline std::string ToolCommand(const std::vector<std::string>& args) {
  std::string command = testing::ShellWord(testing::ToolProgram());
  for (const std::string& a : args) command += " " + testing::ShellWord(a);
  return command;
}

// Runs the tool with the arguments; standard output and error together.
inline ToolRun Tool(const std::vector<std::string>& args) {
  std::string command = ToolCommand(args) + " 2>&1";
  ToolRun r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entry names an archive holds, in archive order, from "list --json".
inline std::vector<std::string> EntryNames(const std::string& archive) {
  ToolRun list = Tool({"list", archive, "--json"});
  std::vector<std::string> names;
  const std::string key = "\"name\":\"";
  for (std::size_t at = list.out.find(key); at != std::string::npos;
       at = list.out.find(key, at + 1)) {
    std::size_t start = at + key.size();
    names.push_back(list.out.substr(start, list.out.find('"', start) - start));
  }
  return names;
}

class ToolWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tool = testing::ToolProgram();
    if (!fs::exists(tool)) GTEST_SKIP() << "kelp-archive is not built at " << tool;
    char tmpl[] = "/tmp/kelp-tool-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "src");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& rel) { return (dir_ / rel).string(); }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

}  // namespace tool_testing
}  // namespace kelp
