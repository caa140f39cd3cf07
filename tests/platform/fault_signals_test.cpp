#include "platform/fault_signals.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>

#include "platform/terminal_restore.h"

namespace kelp {
namespace {

[[gnu::noinline]] int SomeCode(int x) {
  return x * 3 + 1;
}

void NoFault(const FaultSignal&) {}

TEST(CodeOffsetOf, IsTheAddressLessTheLoadAddressOfItsImage) {
  ASSERT_TRUE(InstallFaultSignals(NoFault));
  for (const void* code :
       {reinterpret_cast<const void*>(&SomeCode), reinterpret_cast<const void*>(&dladdr)}) {
    Dl_info info{};
    ASSERT_NE(dladdr(code, &info), 0);
    const auto expected = static_cast<std::uint32_t>(
        reinterpret_cast<std::uintptr_t>(code) - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    EXPECT_EQ(CodeOffsetOf(code), expected) << info.dli_fname;
  }
  RemoveFaultSignals();
}

TEST(FaultSignals, OutliveTheTerminalRestoreInstalledBeforeThem) {
  // The terminal kit opens first at start-up and closes at the end.
  InstallTerminalSignals();
  ASSERT_TRUE(InstallFaultSignals(NoFault));
  RemoveTerminalSignals();
  for (int sig : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_NE(now.sa_flags & SA_SIGINFO, 0) << sig;
    EXPECT_NE(now.sa_flags & SA_ONSTACK, 0) << sig;
  }
  RemoveFaultSignals();
}

TEST(TerminateWithRunError, WritesTheLineAndEndsWithTheNumber) {
  struct Case {
    int number;
    std::uint16_t segment, offset;
    const char* line;
    int exit_code;
  };
  const Case cases[] = {
      {200, 0x0A1F, 0x0032, "^Runtime error 200 at 0A1F:0032\\.\n$", 200},
      {2, 0, 0, "^Runtime error 2 at 0000:0000\\.\n$", 2},
      {1008, 0xFFFF, 0xBEEF, "^Runtime error 1008 at FFFF:BEEF\\.\n$", 1008 & 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(TerminateWithRunError(c.number, c.segment, c.offset),
                ::testing::ExitedWithCode(c.exit_code), c.line);
  }
}

}  // namespace
}  // namespace kelp
