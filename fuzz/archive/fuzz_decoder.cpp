// Arbitrary packed bytes with a claimed size: the decoder must end, stay in
// its buffers and never deliver more than the claimed size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/decoder.h"
#include "archive/encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first three bytes claim the unpacked size (up to 16 MB).
  const std::uint32_t claimed = data[0] | (data[1] << 8) | (std::uint32_t{data[2]} << 16);
  std::vector<std::uint8_t> out;
  std::uint16_t crc = 0;
  kelp::StatusCode rc = kelp::DecodeBuffer({data + 3, size - 3}, claimed, &out, &crc);
  if (out.size() > claimed) std::abort();
  if (rc == kelp::kOk && out.size() != claimed) std::abort();
  // Whatever came out must survive a round trip through the encoder.
  if (out.size() <= 65536) {
    std::vector<std::uint8_t> packed;
    kelp::EncodeBuffer(out, &packed);
    std::vector<std::uint8_t> again;
    if (kelp::DecodeBuffer(packed, static_cast<std::uint32_t>(out.size()), &again) != kelp::kOk ||
        again != out) {
      std::abort();
    }
  }
  return 0;
}
