#include "common/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace kelp {

unsigned DefaultJobs() {
  // hardware_concurrency may return 0 when the number is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  // A thread the system cannot start (too little memory, too many tasks)
  // leaves its share to those that started; with none, tasks run where posted.
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back(&WorkerPool::Work, this);
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so a worker about to wait cannot miss it.
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Post(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

bool WorkerPool::RunOne() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
  return true;
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Queued work still runs when the pool ends: its submitters wait for it.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace kelp
