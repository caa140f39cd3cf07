// Time and bytes of the heavy steps of a run, gathered for the benchmarks:
// decoding, encoding, copying old entries into a rewritten archive, loading
// directories, and the flushes to disk. A step costs two clock readings.
// Steps on worker threads (packing, decoding) add to the same figures.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kelp {

// One figure of the meter, added to from any thread; reads as its value.
class MeterFigure {
 public:
  MeterFigure(std::int64_t value = 0) : value_(value) {}
  MeterFigure(const MeterFigure& other) : value_(other) {}
  MeterFigure& operator=(const MeterFigure& other) {
    value_.store(other, std::memory_order_relaxed);
    return *this;
  }
  MeterFigure& operator+=(std::int64_t n) {
    value_.fetch_add(n, std::memory_order_relaxed);
    return *this;
  }
  MeterFigure& operator++() { return *this += 1; }
  operator std::int64_t() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_;
};

struct WorkMeter {
  MeterFigure decode_ns = 0;
  MeterFigure encode_ns = 0;
  MeterFigure copy_ns = 0;
  MeterFigure copy_bytes = 0;
  MeterFigure reload_ns = 0;  // loading an archive's directory into an entry list
  MeterFigure reloads = 0;    // directories so loaded
  MeterFigure flush_ns = 0;   // forcing files and directories to stable storage
  MeterFigure flushes = 0;
};

// The program's one meter; assign {} to start again.
WorkMeter& Meter();

// Adds the time from its making to its end to one of the meter's figures;
// scopes on several threads (decoding workers) add to it safely.
class MeterScope {
 public:
  explicit MeterScope(MeterFigure& ns) : ns_(ns), start_(std::chrono::steady_clock::now()) {}
  ~MeterScope() {
    ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
               .count();
  }
  MeterScope(const MeterScope&) = delete;
  MeterScope& operator=(const MeterScope&) = delete;

 private:
  MeterFigure& ns_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kelp
