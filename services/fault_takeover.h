// The take-over of the run time's fatal errors: the run-time state a fatal
// error leaves (exit code, error address, pending input/output result), the
// one run-time error exit the program's own checks call, and the fault
// signals of the host, all led to one decision: report the error through
// the handler (the error box) or end the program the run time's standard
// way, with the terminal restored, "Runtime error N at SSSS:OOOO." on
// standard error and exit code N.
//
// Reported: checked input/output failures (1-199), range checks (201),
// invalid pointers (204), integer division by zero (200) and floating-point
// errors raised by the run time (205-207). Standard path: stack and heap
// overflow (202, 203), memory access faults (216), every number from 208,
// floating-point unit faults and every error after one, an error with no
// handler or no screen, a fault inside the screen kit or inside the box, and
// every fault after RestoreFaultVectors. The break key and a normal end are
// left alone.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "common/text.h"

namespace kelp {

// A code address as segment and offset of 16 bits each: the offset of the
// code in the program image, high and low word, so it is the same in every run.
struct ErrorAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool operator==(const ErrorAddress&) const = default;
};
// "SSSS:OOOO" in upper-case hexadecimal, for example "0A1F:0032".
Text ErrorAddressText(ErrorAddress address);

// The run time's exit code: the number of the run-time error being handled.
std::uint16_t ExitCode();
void SetExitCode(std::uint16_t code);
// Where the last run-time error happened; 0000:0000 when none did.
ErrorAddress ErrorAddr();
void SetErrorAddr(ErrorAddress address);
// The pending input/output result: set by a failed checked operation, read
// and cleared in one step.
void SetIoResult(StatusCode code);
StatusCode TakeIoResult();

// The handler of reported errors; true resumes the interrupted code.
using RunErrorHandler = bool (*)();

// Prepares the take-over once: fault signals on an alternate stack, the new
// handler, and RestoreFaultVectors as an end-of-run routine. False (and no
// take-over) when the host refuses the signal handlers.
bool InstallRunErrorInterception();
// On: errors of the reported kinds go to handler. Off: every error takes the
// standard path. Nothing when the take-over is not installed.
void SetRunErrorInterception(bool on, RunErrorHandler handler);
// End-of-run routine: from now on every error takes the standard path.
void RestoreFaultVectors();
// Start-up of the take-over (InstallRunErrorInterception).
void InitFaultTakeover();
// True once a floating-point unit fault was signalled; never cleared.
bool FpuFaultFlag();

// The run-time error exit: number with the caller's address. Reported
// numbers go to the handler and return here only when it resumes; the others
// end the program the standard way.
void RunError(std::uint16_t number);
// A checked input/output operation: a non-zero result becomes the pending
// result and run-time error number (for 1..199).
void CheckIo(StatusCode result);
// Ends the program the standard way: the end-of-run routines, the terminal
// restored, the "Runtime error" line and exit code number.
[[noreturn]] void StandardRunErrorExit(std::uint16_t number, ErrorAddress address);

// Forgets every error, the flag and the handler (tests).
void ResetRunErrorState();

}  // namespace kelp
