// A small pool of worker threads, and the ordered hand-back of the results
// of work given to it.
//
// The pool owns its threads from its making to its end; tasks it runs must
// not touch the host layer's names and drives or the heap accounting, which
// serve the caller's thread only (a task may read a file the caller opened
// and handed over, through its own thread's archive unit). OrderedResults hands results back in the order the work was
// submitted, so what the caller makes of them never depends on the number
// of threads. A pool of no threads runs each task on the caller's thread
// when it is submitted. Nothing here fails: a task reports through its result.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelp {

// The threads a command uses when the user names no number: the cores available.
unsigned DefaultJobs();

class WorkerPool {
 public:
  // Starts threads workers (none: tasks run where they are posted).
  explicit WorkerPool(unsigned threads);
  // Waits for the running tasks and the queued ones, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  // Runs task on a worker, or at once on this thread in a pool of none.
  void Post(std::function<void()> task);
  // Runs one queued task on this thread; false when none is queued.
  bool RunOne();

 private:
  void Work();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
};

// Work submitted to a pool whose results are taken back in submission order.
// A task may refer to the caller's data: the destructor waits for every
// task submitted, taken or not.
template <class Result>
class OrderedResults {
 public:
  explicit OrderedResults(WorkerPool& pool) : pool_(pool) {}
  ~OrderedResults() {
    std::unique_lock<std::mutex> lock(mutex_);
    draining_ = true;
    done_.wait(lock, [this] { return running_ == 0; });
  }
  OrderedResults(const OrderedResults&) = delete;
  OrderedResults& operator=(const OrderedResults&) = delete;

  // Submits a task; its result comes back from Take after all submitted before it.
  void Submit(std::function<Result()> task) {
    auto slot = std::make_shared<Slot>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_.push_back(slot);
      ++running_;
    }
    pool_.Post([this, slot, task = std::move(task)]() mutable {
      Result r = task();
      std::lock_guard<std::mutex> lock(mutex_);
      slot->result.emplace(std::move(r));
      --running_;
      // Only the result the caller waits for wakes it: a wake-up for every
      // other one costs a trip through a busy scheduler each time.
      if (slot.get() == awaited_ || (draining_ && running_ == 0)) done_.notify_all();
    });
  }
  // Results submitted and not yet taken.
  std::size_t Pending() const { return slots_.size(); }
  // The oldest result not yet taken, once its task has run; Pending() must be
  // above 0. While it waits, this thread runs queued tasks itself.
  Result Take() { return TakeOldest(true); }
  // As Take, but waiting without running queued tasks: for a caller whose
  // own work between takes is what the others wait for.
  Result TakeWaiting() { return TakeOldest(false); }
  // Gives up the oldest result not yet taken without waiting for its task,
  // which still runs (the destructor waits for it); Pending() must be above 0.
  void Drop() { slots_.pop_front(); }

 private:
  struct Slot {
    std::optional<Result> result;
  };
  Result TakeOldest(bool help) {
    std::shared_ptr<Slot> slot = slots_.front();
    slots_.pop_front();
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (slot->result.has_value()) break;
      }
      if (help && pool_.RunOne()) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      awaited_ = slot.get();
      done_.wait(lock, [&slot] { return slot->result.has_value(); });
      awaited_ = nullptr;
      break;
    }
    return std::move(*slot->result);
  }

  WorkerPool& pool_;
  std::deque<std::shared_ptr<Slot>> slots_;  // the caller's thread alone uses the queue
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t running_ = 0;
  const Slot* awaited_ = nullptr;  // the slot Take waits for
  bool draining_ = false;          // the destructor waits for every task
};

}  // namespace kelp
