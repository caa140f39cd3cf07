/*
 * Checks how a processor fault becomes a run-time error report: the offset of the code within its
 * image, the signal handlers that stay installed, the decoding of x86 division instructions and
 * the final line with its exit code. The handler is passed in at installation and receives a
 * FaultSignal. Tests that only need the signals hooked pass an empty handler and unhook them at
 * the end, while the division test prints the fields and ends its child process.
 */
#include "platform/fault_signals.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/terminal_restore.h"

namespace kelp {
namespace {

[[gnu::noinline]] int SomeCode(int x) {
  return x * 3 + 1;
}

void NoFault(const FaultSignal&) {}

TEST(CodeOffsetOf, IsTheAddressLessTheLoadAddressOfItsImage) {
  ASSERT_TRUE(InstallFaultSignals(NoFault));
  // One address lies in the test program and the other normally in a shared library, so
  // subtracting the program's own base from both would fail.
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
    // A null new action makes sigaction only read the current one. A default disposition put back
    // by RemoveTerminalSignals would lack both flags checked below.
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_NE(now.sa_flags & SA_SIGINFO, 0) << sig;
    // An alternate stack lets a handler run even when the fault is an exhausted stack.
    EXPECT_NE(now.sa_flags & SA_ONSTACK, 0) << sig;
  }
  RemoveFaultSignals();
}

#if defined(__x86_64__)
// Declared as an array so that the bare name yields the label's address.
extern "C" char kelp_test_after_division[];

// A division by zero whose following instruction carries a label.
[[gnu::noinline]] void DivideByZeroInPlace(unsigned zero) {
  // divl divides edx:eax, here 1, by the operand, and a zero operand raises SIGFPE. The label is a
  // global symbol, so a second, inlined copy of this body would define it twice.
  asm volatile(
      "xorl %%edx, %%edx\n\t"
      "movl $1, %%eax\n\t"
      "divl %0\n"
      ".globl kelp_test_after_division\n"
      "kelp_test_after_division:\n\t"
      :
      : "r"(zero)
      : "eax", "edx", "cc");
}

// Ends the child with 3, so that an exit code of 9 in the test means the fault never arrived here.
void PrintFault(const FaultSignal& f) {
  std::fprintf(stderr, "fault %d at %08X\n", f.number, f.code_offset);
  std::_Exit(3);
}

TEST(FaultSignals, ADivisionByZeroIsShownAtTheInstructionAfterIt) {
  Dl_info info{};
  ASSERT_NE(dladdr(kelp_test_after_division, &info), 0);
  const auto expected =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(kelp_test_after_division) -
                                 reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  char line[64];
  std::snprintf(line, sizeof line, "^fault 200 at %08X\n$", expected);
  EXPECT_EXIT(
      {
        InstallFaultSignals(PrintFault);
        DivideByZeroInPlace(0);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(3), line);
}

// Opcodes F6 and F7 are shared: three bits of the ModRM byte select div (6) or idiv (7), so F7 D8
// (3, neg) and F7 E1 (4, mul) give 0. The length adds up prefix, opcode, ModRM, SIB and
// displacement: 48 F7 BC 24 plus four bytes makes 8.
TEST(DivisionLength, CoversEveryOperandFormOfDivAndIdiv) {
  struct Case {
    std::vector<std::uint8_t> code;
    int length;
  };
  const Case cases[] = {
      {{0xF7, 0xF1}, 2},                                // div ecx
      {{0xF7, 0xF9}, 2},                                // idiv ecx
      {{0x48, 0xF7, 0xF9}, 3},                          // idiv rcx
      {{0x41, 0xF7, 0xF0}, 3},                          // div r8d
      {{0x66, 0xF7, 0xF3}, 3},                          // div bx
      {{0xF6, 0xF1}, 2},                                // div cl
      {{0xF7, 0x7D, 0xFC}, 3},                          // idiv dword [rbp-4]
      {{0xF7, 0xB5, 0x00, 0x01, 0x00, 0x00}, 6},        // div dword [rbp+256]
      {{0xF7, 0x3D, 0x10, 0x20, 0x00, 0x00}, 6},        // idiv dword [rip+0x2010]
      {{0xF7, 0x34, 0x24}, 3},                          // div dword [rsp]
      {{0xF7, 0x74, 0x24, 0x08}, 4},                    // div dword [rsp+8]
      {{0x48, 0xF7, 0xBC, 0x24, 0, 1, 0, 0}, 8},        // idiv qword [rsp+256]
      {{0xF7, 0x34, 0x25, 0x00, 0x10, 0x00, 0x00}, 7},  // div dword [0x1000]
      {{0xF7, 0x36}, 2},                                // div dword [rsi]
      // Not divisions: kept where they are.
      {{0xF7, 0xD8}, 0},  // neg eax
      {{0xF7, 0xE1}, 0},  // mul ecx
      {{0x0F, 0x0B}, 0},  // ud2
      {{0x89, 0xC8}, 0},  // mov eax, ecx
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> code = c.code;
    // Padding with one-byte nops keeps reads past a short instruction inside the buffer.
    code.resize(16, 0x90);
    EXPECT_EQ(DivisionLength(code.data()), c.length) << testing::PrintToString(c.code);
  }
}
#endif

TEST(TerminateWithRunError, WritesTheLineAndEndsWithTheNumber) {
  struct Case {
    int number;
    std::uint16_t segment, offset;
    const char* line;
    int exit_code;
  };
  // An exit status keeps only the low eight bits, so 1008 ends as 240 while the line still shows
  // the full number.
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
