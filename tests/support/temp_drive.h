// Test fixture support: a fresh temporary host directory mapped as drive C:
// (or another letter) and made the current directory, undone when the object
// goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_files.h"

namespace kelp::testing {

class TempDrive {
 public:
  // base: the host directory to make it in.
  explicit TempDrive(char letter = 'C', bool make_current = true, const std::string& base = "/tmp")
      : letter_(letter) {
    std::string tmpl = base + "/kelp-test-XXXXXX";
    root_ = mkdtemp(tmpl.data());
    old_cwd_ = std::filesystem::current_path();
    dos::MapDrive(letter_, root_.string());
    if (make_current) std::filesystem::current_path(root_);
  }
  ~TempDrive() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    dos::ResetDriveMap();
    std::filesystem::remove_all(root_, ec);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Host path of a path relative to the drive root ("kelp/files/crc.klp").
  std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }
  // Writes a host file (creating its directories) with the given bytes.
  void WriteFile(const std::string& relative, const std::string& bytes) const {
    auto p = Host(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  char letter_;
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
};

}  // namespace kelp::testing
