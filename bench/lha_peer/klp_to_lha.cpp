// klp-to-lha ARCHIVE.KLP OUT.LZH: writes the entries of a snippet archive as
// an LHA archive holding the same packed data, for a peer extractor to read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lha_convert.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: klp-to-lha ARCHIVE.KLP OUT.LZH\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "klp-to-lha: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> archive((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::uint8_t> lha;
  std::string error;
  if (!kelp::lha_peer::ConvertToLha(archive, &lha, &error)) {
    std::fprintf(stderr, "klp-to-lha: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(lha.data()), static_cast<std::streamsize>(lha.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "klp-to-lha: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
