// Time and bytes of the heavy steps of a run, gathered for the benchmarks:
// decoding, encoding, copying old entries into a rewritten archive, loading
// directories, and the flushes to disk. A step costs two clock readings.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kelp {

struct WorkMeter {
  std::int64_t decode_ns = 0;
  std::int64_t encode_ns = 0;
  std::int64_t copy_ns = 0;
  std::int64_t copy_bytes = 0;
  std::int64_t reload_ns = 0;  // loading an archive's directory into an entry list
  std::int64_t reloads = 0;    // directories so loaded
  std::int64_t flush_ns = 0;   // forcing files and directories to stable storage
  std::int64_t flushes = 0;
};

// The program's one meter; assign {} to start again.
WorkMeter& Meter();

// Adds the time from its making to its end to one of the meter's figures;
// scopes on several threads (decoding workers) add to it safely.
class MeterScope {
 public:
  explicit MeterScope(std::int64_t& ns) : ns_(ns), start_(std::chrono::steady_clock::now()) {}
  ~MeterScope() {
    std::atomic_ref<std::int64_t>(ns_).fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                             start_)
            .count(),
        std::memory_order_relaxed);
  }
  MeterScope(const MeterScope&) = delete;
  MeterScope& operator=(const MeterScope&) = delete;

 private:
  std::int64_t& ns_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kelp
