// A check, in debug builds, that state serving one thread is used by one
// thread only: the first thread that uses it owns it, and a use from any
// other stops the program with a message naming the state. Release builds
// check nothing.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelp {

class OneThreadCheck {
 public:
  explicit constexpr OneThreadCheck(const char* what) : what_(what) {}

  void Check() {
#ifndef NDEBUG
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner;  // none yet
    if (owner_.compare_exchange_strong(owner, self, std::memory_order_relaxed) || owner == self)
      return;
    std::fprintf(stderr, "%s serves one thread, and a second thread used it\n", what_);
    std::abort();
#endif
  }

 private:
  const char* what_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace kelp
