// The worker pool and the ordered hand-back of results.
#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kelp {
namespace {

TEST(OrderedResults, ResultsComeBackInSubmissionOrderWhateverFinishesFirst) {
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    WorkerPool pool(threads);
    OrderedResults<int> results(pool);
    // Earlier tasks take longer, so on several threads they finish last.
    for (int i = 0; i < 12; ++i) {
      results.Submit([i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(12 - i));
        return i * i;
      });
    }
    std::vector<int> taken;
    while (results.Pending() > 0) taken.push_back(results.Take());
    std::vector<int> expected;
    for (int i = 0; i < 12; ++i) expected.push_back(i * i);
    EXPECT_EQ(taken, expected) << threads << " threads";
  }
}

TEST(OrderedResults, TheCallerRunsQueuedTasksWhileItWaits) {
  // One worker held busy: the tasks queued behind it run on the caller's thread.
  WorkerPool pool(1);
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  OrderedResults<std::thread::id> results(pool);
  results.Submit([&started, &release] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::this_thread::get_id();
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  OrderedResults<std::thread::id> later(pool);
  later.Submit([] { return std::this_thread::get_id(); });
  EXPECT_EQ(later.Take(), std::this_thread::get_id());
  release = true;
  EXPECT_NE(results.Take(), std::this_thread::get_id());
}

TEST(OrderedResults, APoolOfNoThreadsRunsEachTaskWhenSubmitted) {
  WorkerPool pool(0);
  OrderedResults<std::thread::id> results(pool);
  results.Submit([] { return std::this_thread::get_id(); });
  EXPECT_EQ(results.Take(), std::this_thread::get_id());
}

TEST(OrderedResults, WorkNotTakenIsWaitedForBeforeItsDataGo) {
  WorkerPool pool(4);
  std::atomic<int> finished{0};
  {
    std::vector<int> data(100, 1);
    OrderedResults<int> results(pool);
    for (int i = 0; i < 8; ++i) {
      results.Submit([&data, &finished, i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++finished;
        return data[static_cast<std::size_t>(i)];
      });
    }
    EXPECT_EQ(results.Take(), 1);
  }  // results, then data, go here: every task must be over
  EXPECT_EQ(finished.load(), 8);
}

TEST(OrderedResults, ADroppedResultIsNotWaitedForAndTheNextComesBackInOrder) {
  // The dropped task is held running: Drop must not wait for it, the results
  // behind it still come back in order, and the destructor waits for it.
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> dropped_finished{false};
    {
      OrderedResults<int> results(pool);
      results.Submit([&] {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dropped_finished = true;
        return -1;
      });
      while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int i = 0; i < 4; ++i) results.Submit([i] { return i; });
      results.Drop();
      EXPECT_EQ(results.Pending(), 4u) << threads << " threads";
      std::vector<int> taken;
      while (results.Pending() > 0) taken.push_back(results.Take());
      EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3})) << threads << " threads";
      EXPECT_FALSE(dropped_finished) << threads << " threads";
      release = true;
    }
    EXPECT_TRUE(dropped_finished) << threads << " threads";
  }
}

TEST(OrderedResults, TakingWithoutHelpingLeavesQueuedTasksToTheWorkers) {
  // One worker held busy by the task awaited, one task queued behind it:
  // waiting for the first must not run the second on the caller's thread.
  WorkerPool pool(1);
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  OrderedResults<std::thread::id> results(pool);
  results.Submit([&started, &release] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::this_thread::get_id();
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  results.Submit([] { return std::this_thread::get_id(); });
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  const std::thread::id first = results.TakeWaiting();
  const std::thread::id second = results.TakeWaiting();
  releaser.join();
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_NE(second, std::this_thread::get_id()) << "the queued task ran on the caller's thread";
}

}  // namespace
}  // namespace kelp
