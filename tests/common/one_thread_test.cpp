// The debug check of state that serves one thread: the drive table and the
// heap accounting stop the program when a second thread uses them.
#include "common/one_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/dos_files.h"
#include "services/memory.h"

namespace kelp {
namespace {

#ifdef NDEBUG
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

// Runs use on this thread, then on a second one.
void UseOnTwoThreads(const std::function<void()>& use) {
  use();
  std::thread second(use);
  second.join();
}

TEST(OneThreadCheck, TheOwningThreadMayUseItAgainAndAgain) {
  OneThreadCheck check("the state");
  for (int i = 0; i < 3; ++i) check.Check();
  SUCCEED() << "no stop";
}

TEST(OneThreadCheckDeathTest, ASecondThreadStopsTheProgramNamingTheState) {
  if (!kChecked) GTEST_SKIP() << "release builds check nothing";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* stops_naming;
    std::function<void()> use;
  };
  const Case cases[] = {
      {"the test's state", [] {
         static OneThreadCheck check("the test's state");
         check.Check();
       }},
      {"the drive table", [] { dos::MapDrive('Q', "/tmp"); }},
      {"the heap accounting", [] {
         void* block = nullptr;
         AllocBlock(&block, 16);
         FreeBlock(&block, 16);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(UseOnTwoThreads(c.use), std::string(c.stops_naming) + " serves one thread")
        << c.stops_naming;
  }
}

}  // namespace
}  // namespace kelp
