// Turns a snippet archive into an LHA archive that a general LHA extractor
// reads: each "-kp1-" entry keeps its packed bytes unchanged under an "-lh1-"
// header (the same LZHUF stream), each "-kp0-" entry goes out as "-lh0-".
// Used to run a peer extractor over exactly our packed data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelp::lha_peer {

// Converts the bytes of a snippet archive into the bytes of an LHA archive
// with level-0 headers (name, sizes, time stamp, attribute and CRC-16 kept).
// False with a reason in *error when the archive's entry chain is damaged.
bool ConvertToLha(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>* lha,
                  std::string* error);

}  // namespace kelp::lha_peer
