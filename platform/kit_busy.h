// Marks the time the screen kit spends inside its own code, so that a fault
// striking there is never answered by drawing on the same kit.
#pragma once

#include <atomic>

namespace kelp {

namespace detail {
inline std::atomic<int> g_kit_depth{0};
}  // namespace detail

// True while some screen kit operation is running.
inline bool KitBusy() {
  return detail::g_kit_depth.load(std::memory_order_relaxed) > 0;
}

// Held by every operation of a screen kit for as long as it runs.
class KitBusyScope {
 public:
  KitBusyScope() { detail::g_kit_depth.fetch_add(1, std::memory_order_relaxed); }
  ~KitBusyScope() { detail::g_kit_depth.fetch_sub(1, std::memory_order_relaxed); }
  KitBusyScope(const KitBusyScope&) = delete;
  KitBusyScope& operator=(const KitBusyScope&) = delete;
};

}  // namespace kelp
