#include "services/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/one_thread.h"
#include "platform/extended_error.h"

namespace kelp {
namespace {

// The heap accounting serves the caller's thread alone: workers are given
// what they work in. Debug builds check it.
std::size_t g_limit = 0;  // 0: only the host's own limit
std::size_t g_in_use = 0;
OneThreadCheck g_one_thread("the heap accounting");

// What the host would still give when no limit is set: a generous figure, as
// a 32-bit program's heap would report.
constexpr std::size_t kUnlimited = std::size_t{1} << 31;

}  // namespace

std::size_t MaxAvail() {
  g_one_thread.Check();
  if (g_limit == 0) return kUnlimited;
  return g_in_use >= g_limit ? 0 : g_limit - g_in_use;
}

void SetHeapLimit(std::size_t bytes) {
  g_limit = bytes;
}
std::size_t HeapInUse() {
  return g_in_use;
}

bool AllocBlock(void** block, std::size_t size) {
  *block = nullptr;
  // Never more than MaxAvail reports, limit or not: a request the heap could
  // never hold is refused here rather than handed to the host.
  void* p = size > MaxAvail() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    RecordFailedOperation(kNotEnoughMemory, HostOperation::kMemory);
    return false;
  }
  g_in_use += size;
  *block = p;
  return true;
}

void FreeBlock(void** block, std::size_t size) {
  if (*block == nullptr) return;
  g_one_thread.Check();
  std::free(*block);
  g_in_use = g_in_use >= size ? g_in_use - size : 0;
  *block = nullptr;
}

HeapText TextToHeap(std::string_view s) {
  if (s.size() > kMaxText) s = s.substr(0, kMaxText);
  void* block = nullptr;
  if (MaxAvail() < s.size() + 1 || !AllocBlock(&block, s.size() + 1)) return nullptr;
  auto* h = static_cast<std::uint8_t*>(block);
  h[0] = static_cast<std::uint8_t>(s.size());
  if (!s.empty()) std::memcpy(h + 1, s.data(), s.size());
  return h;
}

Text HeapTextValue(HeapText h) {
  if (h == nullptr) return Text();
  return Text(std::string_view(reinterpret_cast<const char*>(h + 1), h[0]));
}

void FreeHeapText(HeapText h) {
  if (h == nullptr) return;
  void* block = h;
  FreeBlock(&block, std::size_t{h[0]} + 1);
}

}  // namespace kelp
