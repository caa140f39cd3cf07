// Faults raised on purpose, for the fault check program and the tests of
// the take-over: each happens at run time, out of the compiler's sight.
#pragma once

#include <cstddef>

namespace kelp::faults {

inline volatile int g_zero = 0;
inline volatile double g_zero_real = 0.0;
inline volatile std::size_t g_huge = std::size_t{1} << 45;
inline int* volatile g_nowhere = nullptr;
// Where results go, so that no fault is optimised away.
inline volatile int g_quotient = 0;
inline volatile double g_real_quotient = 0.0;
inline char* volatile g_kept = nullptr;

// An integer division by zero (SIGFPE). The sanitizer exemptions are written
// as GNU attributes, the spelling g++ and clang both take.
[[gnu::noinline]] __attribute__((no_sanitize("integer-divide-by-zero"))) inline int DivideByZero() {
  g_quotient = 100 / g_zero;
  return g_quotient;
}

// A floating-point division by zero with the unit's trap on (SIGFPE).
[[gnu::noinline]] inline double DivideRealByZero() {
  g_real_quotient = 1.0 / g_zero_real;
  return g_real_quotient;
}

// A request the heap cannot hold.
[[gnu::noinline]] inline void ExhaustTheHeap() {
  g_kept = new char[g_huge];
  g_kept[0] = 1;
  delete[] g_kept;
}

// A write to the null page (SIGSEGV).
[[gnu::noinline]] __attribute__((no_sanitize("null"))) inline void TouchNowhere() {
  *g_nowhere = 1;
}

// Recursion until the stack runs out (SIGSEGV at the guard page).
[[gnu::noinline]] inline int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (g_zero != 0) return pad[0];  // never: the stack runs out first
  g_quotient = Recurse(depth + 1) + pad[0];
  return g_quotient;
}

}  // namespace kelp::faults
