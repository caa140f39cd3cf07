// Prints what the running program knows of its own file, one value a line:
// ProgramFile, its host path, ImageSize and the file size.
#include <cstdio>
#include <filesystem>

#include "driver/program_image.h"
#include "platform/dos_files.h"

int main() {
  kelp::PathText self = kelp::ProgramFile();
  auto host = kelp::dos::HostPath(self);
  std::error_code ec;
  auto size = host ? std::filesystem::file_size(*host, ec) : 0;
  std::printf("%s\n%s\n%u\n%llu\n", self.c_str(), host ? host->c_str() : "",
              kelp::ImageSize(self), static_cast<unsigned long long>(size));
  return 0;
}
