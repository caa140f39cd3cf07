// The host's fault signals as run-time errors: SIGFPE, SIGSEGV, SIGBUS and
// SIGILL are caught on an alternate stack (so that a stack overflow is
// caught too) and handed on as a run-time error number with the fault's code
// offset in its program image; and the standard termination that writes
// "Runtime error N at SSSS:OOOO." and ends the process, with async-signal-safe
// calls only. The break key (SIGINT) is left to the terminal restore.
#pragma once

#include <cstdint>

namespace kelp {

// Run-time error numbers of host faults.
inline constexpr int kRunErrorDivisionByZero = 200;
inline constexpr int kRunErrorStackOverflow = 202;
inline constexpr int kRunErrorFloatOverflow = 205;
inline constexpr int kRunErrorFloatUnderflow = 206;
inline constexpr int kRunErrorFloatInvalid = 207;
inline constexpr int kRunErrorAccessFault = 216;

struct FaultSignal {
  int number = 0;  // run-time error number the fault stands for
  // Offset in its image of the faulting instruction, or of the one after it
  // for an integer division.
  std::uint32_t code_offset = 0;
  bool fpu = false;  // a floating-point unit fault
};

// Called inside the signal handler, on the alternate stack. It may end the
// process; when it returns, the fault ends the process the standard way.
using FaultSignalHandler = void (*)(const FaultSignal& fault);

// Installs the handler for the fault signals (each may strike again inside
// it). False when the host refuses the alternate stack or a handler.
bool InstallFaultSignals(FaultSignalHandler handler);
// Puts back the actions found at installation.
void RemoveFaultSignals();

// Offset of a code address in the program image (or shared object) that
// holds it, the same in every run; the low 32 bits of the address when no
// image holds it. Safe inside a signal handler.
std::uint32_t CodeOffsetOf(const void* address);

// Length of the integer division (DIV or IDIV, any operand size) that code
// points at, so that its fault is shown at the instruction after it; 0 when
// code holds another instruction. Knows the x86-64 encoding; 0 elsewhere.
int DivisionLength(const std::uint8_t* code);

// Gives the terminal back, writes "Runtime error N at SSSS:OOOO." on
// standard error and ends the process with exit code N, without running
// anything else. Safe inside a signal handler.
[[noreturn]] void TerminateWithRunError(int number, std::uint16_t segment, std::uint16_t offset);

}  // namespace kelp
